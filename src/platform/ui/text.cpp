/*
 * Reflects the label's string, font size and alignment on top of the fields inherited from
 * Graphic.
 */
#include "platform/ui/text.h"
#include "platform/core/type_builder.h"

namespace rs {

void Text::Reflect(TypeBuilder<Text>& t) {
    t.Inherit<Graphic>()
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment);
}
RS_COMPONENT(Text)

}  // namespace rs
