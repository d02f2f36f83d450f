/*
 * Turns button presses into motion of the player's own helicopter in two stages. The Move and Turn
 * handlers only record a direction and raise a held flag, and FixedUpdate reads those flags on
 * each physics step and applies the forces. The cached references to the helicopter are shared by
 * the handlers and the physics step, and FindPlayer fills them on demand, so a press made before a
 * helicopter exists is remembered and takes effect once one is found. Firing bypasses the flags
 * and is written straight to the Player component.
 */
#include "flight/panel_controls.h"

#include <string>

#include "arstage/duel_state.h"
#include "flight/player.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/device/markerless_tracking.h"
#include "platform/physics/rigidbody.h"
#include "platform/tween/tween.h"
#include "platform/ui/text.h"

namespace rs {

// Members are registered under string names, so renaming one in C++ leaves its registered name as
// it was until the string is edited too.
void Panel_Controls::Reflect(TypeBuilder<Panel_Controls>& t) {
    t.Field("player", &Panel_Controls::player)
        .Field("spawnPoint", &Panel_Controls::spawnPoint)
        .Field("rBody", &Panel_Controls::rBody)
        .Field("moveForwardBackward", &Panel_Controls::moveForwardBackward)
        .Field("moveUpDown", &Panel_Controls::moveUpDown)
        .Field("turnLeftRight", &Panel_Controls::turnLeftRight)
        .Field("moveForce", &Panel_Controls::moveForce)
        .Field("turnForce", &Panel_Controls::turnForce)
        .Field("dirForward", &Panel_Controls::dirForward)
        .Field("dirUp", &Panel_Controls::dirUp)
        .Field("dirLeft", &Panel_Controls::dirLeft)
        .Field("tweenHelper", &Panel_Controls::tweenHelper)
        .Field("playerScript", &Panel_Controls::playerScript)
        .Field("trackingOn", &Panel_Controls::trackingOn)
        .Field("spawnButtonText", &Panel_Controls::spawnButtonText)
        .Field("arPlane", &Panel_Controls::arPlane)
        .Method("MoveForwardBackward", &Panel_Controls::MoveForwardBackward)
        .Method("StopForwardBackward", &Panel_Controls::StopForwardBackward)
        .Method("MoveUpDown", &Panel_Controls::MoveUpDown)
        .Method("StopUpDown", &Panel_Controls::StopUpDown)
        .Method("TurnLeftRight", &Panel_Controls::TurnLeftRight)
        .Method("StopLeftRight", &Panel_Controls::StopLeftRight)
        .Method("ShootStart", &Panel_Controls::ShootStart)
        .Method("ShootStop", &Panel_Controls::ShootStop)
        .Method("ResetPlayerPos", &Panel_Controls::ResetPlayerPos)
        .Method("ToggleMarkerlessTracking", &Panel_Controls::ToggleMarkerlessTracking)
        .Method("FindPlayer", &Panel_Controls::FindPlayer);
}
RS_COMPONENT(Panel_Controls)

void Panel_Controls::Awake() {
    if (spawnButtonText) spawnButtonText->text = "SPAWN PLAYER";
    FindPlayer();
}

void Panel_Controls::FindPlayer() {
    // The search is skipped only while all three references hold; a vehicle without a
    // "TweenHelper" child is therefore looked up again on every call. playerScript is not part of
    // the test, since it is only ever refreshed together with the others.
    if (player && rBody && tweenHelper) return;
    SceneObject* found = FindOwnVehicle(world());
    // With no vehicle in the world the references keep their previous state, so callers must still
    // test the one they use.
    if (!found) return;
    player = &found->transform();
    rBody = found->GetComponent<Rigidbody>();
    tweenHelper = found->transform().Find("TweenHelper");
    playerScript = found->GetComponent<Player>();
}

void Panel_Controls::FixedUpdate() {
    DuelState duel = DuelState::Read(world());
    // In a duel the helicopter gets no push until the match starts. The held flags are left alone
    // here, so a button pressed early begins to act on the first step after the start.
    if (duel.multiplayer && !duel.matchStarted) return;
    // A held button keeps pushing whichever helicopter is current, also one that replaced the one it was
    // pressed for (respawn, hangar change).
    if (moveForwardBackward || moveUpDown || turnLeftRight) FindPlayer();
    // Still empty when no vehicle was found or the one found has no rigid body.
    if (!rBody) return;
    // ForceMode::Force divides by the mass, so multiplying by it first makes the linear
    // acceleration independent of the body's weight: with moveForce 3 and mass 2 the force is 6
    // and the acceleration 3.
    const float mass = rBody->mass;
    if (moveForwardBackward) {
        rBody->AddRelativeForce(Vector3::forward() * moveForce * mass * static_cast<float>(dirForward),
                                ForceMode::Force);
    }
    if (moveUpDown) {
        rBody->AddRelativeForce(Vector3::up() * moveForce * mass * static_cast<float>(dirUp),
                                ForceMode::Force);
    }
    if (turnLeftRight) {
        // The sign is flipped because dirLeft counts left as positive: a left press (+1) gives a
        // torque factor of -1 about the body's up axis, a right press (-1) gives +1.
        rBody->AddRelativeTorque(Vector3::up() * turnForce * mass * static_cast<float>(-dirLeft),
                                 ForceMode::Force);
    }
}

void Panel_Controls::MoveForwardBackward(int dir) {
    FindPlayer();
    dirForward = dir;
    moveForwardBackward = true;
    if (tweenHelper) {
        // Only exactly 1 tilts to +8 degrees; other values tilt to -8. The push in FixedUpdate
        // uses dir as a multiplier instead, so callers should pass 1 or -1 to keep tilt and force
        // in agreement.
        Tween::RotateTo(tweenHelper->gameObject(),
                        {{"x", dir == 1 ? kTiltAngle : -kTiltAngle}, {"islocal", true}, {"time", kTiltTime}});
    }
}

void Panel_Controls::StopForwardBackward() {
    // dirForward keeps its old value, which has no effect while the flag is down.
    moveForwardBackward = false;
    if (tweenHelper) {
        Tween::RotateTo(tweenHelper->gameObject(), {{"x", 0.0f}, {"islocal", true}, {"time", kTiltTime}});
    }
}

void Panel_Controls::MoveUpDown(int dir) {
    FindPlayer();
    dirUp = dir;
    moveUpDown = true;
}

void Panel_Controls::StopUpDown() {
    moveUpDown = false;
}

void Panel_Controls::TurnLeftRight(int dir) {
    FindPlayer();
    dirLeft = dir;
    turnLeftRight = true;
}

void Panel_Controls::StopLeftRight() {
    turnLeftRight = false;
}

// Sets a state rather than firing once: shoot stays true on the Player until ShootStop clears it.
void Panel_Controls::ShootStart() {
    FindPlayer();
    if (playerScript) playerScript->shoot = true;
}

void Panel_Controls::ShootStop() {
    FindPlayer();
    if (playerScript) playerScript->shoot = false;
}

void Panel_Controls::ResetPlayerPos() {
    FindPlayer();
    if (!player || !spawnPoint) return;
    player->SetPositionAndRotation(spawnPoint->position(), spawnPoint->rotation());
}

void Panel_Controls::ToggleMarkerlessTracking() {
    FindPlayer();
    MarkerlessTracking* kit = world().FindObjectOfType<MarkerlessTracking>();
    // The flag, not the kit, decides which way the toggle goes. It flips even when no kit is
    // found, so label, stage root and flag change together.
    if (trackingOn) {
        if (kit) kit->ResetMarkerlessTracking();
        if (spawnButtonText) spawnButtonText->text = "SPAWN PLAYER";
        trackingOn = false;
        if (arPlane) arPlane->SetActive(false);
    } else {
        if (kit) kit->StartMarkerlessTracking();
        if (spawnButtonText) spawnButtonText->text = "DESPAWN PLAYER";
        trackingOn = true;
        if (arPlane) arPlane->SetActive(true);
    }
}

}  // namespace rs
