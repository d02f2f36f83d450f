/*
 * Keeps the 3D text registered with the world's UiSystem between OnEnable and OnDisable.
 */
#include "platform/ui/text_mesh.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void TextMesh::Reflect(TypeBuilder<TextMesh>& t) {
    t.Field("text", &TextMesh::text)
        .Field("color", &TextMesh::color)
        .Field("fontSize", &TextMesh::fontSize)
        .Field("characterSize", &TextMesh::characterSize)
        .Field("anchor", &TextMesh::anchor);
}
RS_COMPONENT(TextMesh)

void TextMesh::OnEnable() {
    world().System<UiSystem>().AddWorldText(*this);
}

// The system may be absent at this point, in which case there is no list to leave and nothing is
// done.
void TextMesh::OnDisable() {
    if (UiSystem* ui = world().FindSystem<UiSystem>()) ui->RemoveWorldText(*this);
}

}  // namespace rs
