/*
 * Adds the sprite name to the reflected fields of Graphic.
 */
#include "platform/ui/ui_image.h"
#include "platform/core/type_builder.h"

namespace rs {

void UiImage::Reflect(TypeBuilder<UiImage>& t) {
    t.Inherit<Graphic>().Field("sprite", &UiImage::sprite);
}
RS_COMPONENT(UiImage)

}  // namespace rs
