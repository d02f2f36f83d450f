#include "platform/ui/graphic.h"

namespace rs {

void Graphic::Reflect(TypeBuilder<Graphic>& t) {
    t.Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
}
RS_COMPONENT(Graphic)

}  // namespace rs
