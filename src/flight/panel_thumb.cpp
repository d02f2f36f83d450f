/*
 * Feeds pointer events into calls on the helicopter's script. OnPointerDown restarts the
 * measurement, OnDrag updates it, Update acts on long horizontal drags while they last, and
 * OnPointerUp treats a short one as a tap.
 */
#include "flight/panel_thumb.h"

#include <cmath>

#include "arstage/duel_state.h"
#include "flight/player.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Panel_Thumb::Reflect(TypeBuilder<Panel_Thumb>& t) {
    t.Field("direction", &Panel_Thumb::direction)
        .Field("touchStartPos", &Panel_Thumb::touchStartPos)
        .Field("dragAmount", &Panel_Thumb::dragAmount)
        .Field("player", &Panel_Thumb::player)
        .Field("script", &Panel_Thumb::script);
}
RS_COMPONENT(Panel_Thumb)

// Start rather than Awake: when the scene loads, objects of later roots are not active yet in Awake.
void Panel_Thumb::Start() {
    player = FindOwnVehicle(world());
    script = player ? player->GetComponent<Player>() : nullptr;
}

void Panel_Thumb::Update() {
    // A drag of (60, 20) is about 63 pixels long and mostly horizontal, so it moves right. This
    // repeats each frame while the drag stays that way; a long vertical drag does nothing.
    if (std::fabs(direction.x) > std::fabs(direction.y) && dragAmount > kSwipeThreshold && script) {
        if (direction.x > 0.0f) {
            script->MoveRight();
        } else {
            script->MoveLeft();
        }
    }
}

void Panel_Thumb::OnPointerDown(const PointerEventData& e) {
    dragAmount = 0.0f;
    touchStartPos = e.position;
}

void Panel_Thumb::OnDrag(const PointerEventData& e) {
    direction = e.position - touchStartPos;
    dragAmount = direction.magnitude();
}

void Panel_Thumb::OnPointerUp(const PointerEventData& /*e*/) {
    if (dragAmount <= kSwipeThreshold && script) script->Shoot();
    dragAmount = 0.0f;
}

}  // namespace rs
