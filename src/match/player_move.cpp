/*
 * Moves the object from the input axes each frame, provided that the identity Awake found reports
 * authority on this device. Without an identity, Update does nothing beyond logging the problem.
 */
#include "match/player_move.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/enginenet/engine_network_identity.h"
#include "platform/ui/ui_system.h"

namespace rs {

void PlayerMove::Reflect(TypeBuilder<PlayerMove>& t) {
    t.Field("moveSpeed", &PlayerMove::moveSpeed);
}
RS_COMPONENT(PlayerMove)

void PlayerMove::Awake() {
    if (!netIdentity) netIdentity = GetComponent<EngineNetworkIdentity>();
}

void PlayerMove::Update() {
    if (!netIdentity) {
        // Update runs every frame, so the flag keeps this to one log line per component.
        if (!reportedNoIdentity_) {
            reportedNoIdentity_ = true;
            LogError("PlayerMove: '" + gameObject().Path() +
                     "' has no identity of the engine's networking layer; it does not move");
        }
        return;
    }
    if (!netIdentity->HasAuthority()) return;
    const UiSystem& input = world().System<UiSystem>();
    const Vector3 move(input.GetAxis("Horizontal"), input.GetAxis("Vertical"), 0.0f);
    // Scaling by the frame time makes the speed independent of the frame rate: full input at 3
    // units per second moves 0.06 units in a 0.02 second frame.
    transform().Translate(move * (world().time().deltaTime() * moveSpeed));
}

}  // namespace rs
