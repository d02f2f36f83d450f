#include "match/player_move.h"

#include "match/match_seams.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void PlayerMove::Reflect(TypeBuilder<PlayerMove>& t) {
    t.Field("moveSpeed", &PlayerMove::moveSpeed);
}
RS_COMPONENT(PlayerMove)

void PlayerMove::Awake() {
    netIdentity_ = dynamic_cast<Component*>(gameObject().GetComponent<EngineNetAuthority>());
}

void PlayerMove::Update() {
    const auto* authority = dynamic_cast<const EngineNetAuthority*>(netIdentity_.get());
    if (!authority) {
        if (!reportedNoIdentity_) {
            reportedNoIdentity_ = true;
            LogError("PlayerMove: '" + gameObject().Path() +
                     "' has no identity of the engine's networking layer; it does not move");
        }
        return;
    }
    if (!authority->HasAuthority()) return;
    const UiSystem& input = world().System<UiSystem>();
    const Vector3 move(input.GetAxis("Horizontal"), input.GetAxis("Vertical"), 0.0f);
    transform().Translate(move * (world().time().deltaTime() * moveSpeed));
}

}  // namespace rs
