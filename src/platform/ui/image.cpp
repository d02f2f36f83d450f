/*
 * Adds `sprite` to the reflected fields inherited from Graphic.
 */
#include "platform/ui/image.h"

namespace rs {

void Image::Reflect(TypeBuilder<Image>& t) {
    t.Inherit<Graphic>().Field("sprite", &Image::sprite);
}
RS_COMPONENT(Image)

}  // namespace rs
