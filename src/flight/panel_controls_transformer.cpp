#include "flight/panel_controls_transformer.h"

#include "arstage/duel_state.h"
#include "flight/movement_transformer.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Panel_Controls_Transformer::Reflect(TypeBuilder<Panel_Controls_Transformer>& t) {
    t.Field("player", &Panel_Controls_Transformer::player)
        .Field("moveScript", &Panel_Controls_Transformer::moveScript)
        .Method("FindPlayer", &Panel_Controls_Transformer::FindPlayer)
        .Method("TurnLeft", &Panel_Controls_Transformer::TurnLeft)
        .Method("TurnRight", &Panel_Controls_Transformer::TurnRight)
        .Method("StopTurn", &Panel_Controls_Transformer::StopTurn);
}
RS_COMPONENT(Panel_Controls_Transformer)

void Panel_Controls_Transformer::FindPlayer() {
    if (player) return;
    player = FindOwnVehicle(world());
    moveScript = player ? player->GetComponent<Movement_Transformer>() : nullptr;
}

void Panel_Controls_Transformer::TurnLeft() {
    FindPlayer();
    if (moveScript) moveScript->TurnLeft();
}

void Panel_Controls_Transformer::TurnRight() {
    FindPlayer();
    if (moveScript) moveScript->TurnRight();
}

void Panel_Controls_Transformer::StopTurn() {
    FindPlayer();
    if (moveScript) moveScript->StopTurn();
}

}  // namespace rs
