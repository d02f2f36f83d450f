/*
 * Forwards button presses to the player's own robot and holds no movement state itself. Each
 * button method hands PassOn a pointer to the Movement_Transformer method of the same name; PassOn
 * makes sure a robot is known and then calls that method on it. A held button is not remembered
 * here, so a robot that replaces another does not learn of a press made before it was found.
 */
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
        .Method("StopTurn", &Panel_Controls_Transformer::StopTurn)
        .Method("MoveForward", &Panel_Controls_Transformer::MoveForward)
        .Method("MoveBackward", &Panel_Controls_Transformer::MoveBackward)
        .Method("StopForwardBackward", &Panel_Controls_Transformer::StopForwardBackward)
        .Method("StrafeLeft", &Panel_Controls_Transformer::StrafeLeft)
        .Method("StrafeRight", &Panel_Controls_Transformer::StrafeRight)
        .Method("StopStrafe", &Panel_Controls_Transformer::StopStrafe)
        .Method("Transform", &Panel_Controls_Transformer::Transform);
}
RS_COMPONENT(Panel_Controls_Transformer)

void Panel_Controls_Transformer::FindPlayer() {
    // Only player is tested. A vehicle without a Movement_Transformer is thus kept with an empty
    // moveScript, and it is not searched again until that vehicle is gone.
    if (player) return;
    player = FindOwnVehicle(world());
    // Clearing moveScript when nothing is found keeps the two references in step.
    moveScript = player ? player->GetComponent<Movement_Transformer>() : nullptr;
}

// One place for the lookup and the null check; it accepts only operations that take no arguments
// and return nothing.
void Panel_Controls_Transformer::PassOn(void (Movement_Transformer::*operation)()) {
    FindPlayer();
    if (moveScript) (moveScript.get()->*operation)();
}

void Panel_Controls_Transformer::TurnLeft() {
    PassOn(&Movement_Transformer::TurnLeft);
}
void Panel_Controls_Transformer::TurnRight() {
    PassOn(&Movement_Transformer::TurnRight);
}
// The robot is looked up again on a stop as well, so the release goes to the current robot even if
// the press went to an earlier one.
void Panel_Controls_Transformer::StopTurn() {
    PassOn(&Movement_Transformer::StopTurn);
}
void Panel_Controls_Transformer::MoveForward() {
    PassOn(&Movement_Transformer::MoveForward);
}
void Panel_Controls_Transformer::MoveBackward() {
    PassOn(&Movement_Transformer::MoveBackward);
}
void Panel_Controls_Transformer::StopForwardBackward() {
    PassOn(&Movement_Transformer::StopForwardBackward);
}
void Panel_Controls_Transformer::StrafeLeft() {
    PassOn(&Movement_Transformer::StrafeLeft);
}
void Panel_Controls_Transformer::StrafeRight() {
    PassOn(&Movement_Transformer::StrafeRight);
}
void Panel_Controls_Transformer::StopStrafe() {
    PassOn(&Movement_Transformer::StopStrafe);
}
void Panel_Controls_Transformer::Transform() {
    PassOn(&Movement_Transformer::Transform);
}

}  // namespace rs
