/*
 * Awake instantiates the marker and Update drives its pose from the target every frame. Showing
 * and hiding act on the marker's object alone, so this component keeps running meanwhile.
 */
#include "modes/missions/arrow.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Arrow::Reflect(TypeBuilder<Arrow>& b) {
    b.Field("arrow", &Arrow::arrow)
        .Field("rotSpeed", &Arrow::rotSpeed)
        .Field("arrowOffset", &Arrow::arrowOffset)
        .Field("t", &Arrow::t)
        .Method("ShowArrow", &Arrow::ShowArrow)
        .Method("HideArrow", &Arrow::HideArrow);
}
RS_COMPONENT(Arrow)

void Arrow::Awake() {
    CreateMarker();
}

void Arrow::CreateMarker() {
    // A marker that is already assigned is kept, which makes repeated calls harmless.
    if (t || arrow.empty()) return;
    SceneObject* marker = world().Instantiate(arrow.name, transform().position(), Quaternion::identity());
    if (!marker) return;
    marker->transform().SetParent(&transform(), true);
    t = &marker->transform();
}

void Arrow::ShowArrow() {
    if (t) t->gameObject().SetActive(true);
}

void Arrow::HideArrow() {
    if (t) t->gameObject().SetActive(false);
}

void Arrow::Update() {
    if (!t) return;
    t->SetPosition(transform().position() + arrowOffset);
    // Pitch and roll are reset so that a tilting target cannot tip the marker, while the yaw
    // reached so far is kept. At a pitch of 90 degrees the marker's own z axis is vertical, so the
    // turn below adds to the yaw: 4 degrees in a 0.02 second frame at the default speed.
    t->SetEulerAngles({90.0f, t->eulerAngles().y, 0.0f});
    t->Rotate({0.0f, 0.0f, -rotSpeed * world().time().deltaTime()}, Space::Self);
}

}  // namespace rs
