/*
 * Polls the parent's name each frame, so the label follows a rename that happens after the object
 * was created.
 */
#include "match/text_name.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/text_mesh.h"

namespace rs {

void Text_Name::Reflect(TypeBuilder<Text_Name>& t) {
    t.Field("nameText", &Text_Name::nameText);
}
RS_COMPONENT(Text_Name)

void Text_Name::Awake() {
    if (!nameText) nameText = GetComponent<TextMesh>();
}

void Text_Name::Update() {
    const Transform* parent = transform().parent();
    // The comparison avoids rewriting the text while the name is unchanged.
    if (nameText && parent && nameText->text != parent->gameObject().name)
        nameText->text = parent->gameObject().name;
}

}  // namespace rs
