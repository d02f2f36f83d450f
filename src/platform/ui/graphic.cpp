/*
 * Registers the two fields that derived elements take over through `Inherit<Graphic>`.
 */
#include "platform/ui/graphic.h"
#include "platform/core/type_builder.h"

namespace rs {

void Graphic::Reflect(TypeBuilder<Graphic>& t) {
    t.Field("color", &Graphic::color).Field("raycastTarget", &Graphic::raycastTarget);
}
RS_COMPONENT(Graphic)

}  // namespace rs
