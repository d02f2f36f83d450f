/*
 * Drives a robot with a spider and a roller form. The movement methods set the signed speeds
 * `currMoveSpeed` and `currRotSpeed`; Update turns them into motion for the roller and re-started
 * clips for the spider, FixedUpdate picks the clips for moving and turning at once, and
 * OnAnimatorMove applies the animation's own motion. In a duel only the local player's copy is
 * driven here, while hits, damage and health travel between the peers as text arguments of remote
 * procedures. Health is kept by the component on the object `s_hb` names, not here.
 */
#include "flight/movement_transformer.h"

#include <cmath>

#include "arstage/duel_state.h"
#include "economy/settings_keys.h"
#include "flight/flight_seams.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/anim/animator.h"
#include "platform/core/stored_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/weapons/launcher.h"

namespace rs {

namespace {

constexpr const char* kTypeName = "Movement_Transformer";

}  // namespace

void Movement_Transformer::Reflect(TypeBuilder<Movement_Transformer>& t) {
    t.Field("moveSpeed", &Movement_Transformer::moveSpeed)
        .Field("currMoveSpeed", &Movement_Transformer::currMoveSpeed)
        .Field("rotSpeed", &Movement_Transformer::rotSpeed)
        .Field("currRotSpeed", &Movement_Transformer::currRotSpeed)
        .Field("rBody", &Movement_Transformer::rBody)
        .Field("anim", &Movement_Transformer::anim)
        .Field("spiderOn", &Movement_Transformer::spiderOn)
        .Field("animTrigger", &Movement_Transformer::animTrigger)
        .Field("doubleAnimTrigger", &Movement_Transformer::doubleAnimTrigger)
        .Field("strafe", &Movement_Transformer::strafe)
        .Field("isTransforming", &Movement_Transformer::isTransforming)
        .Field("autoMoveForward", &Movement_Transformer::autoMoveForward)
        .Field("launcherHolder", &Movement_Transformer::launcherHolder)
        .Field("launcherList", &Movement_Transformer::launcherList)
        .Field("shoot", &Movement_Transformer::shoot)
        .Field("s_hb", &Movement_Transformer::s_hb)
        .Field("nIdentity", &Movement_Transformer::nIdentity)
        .Field("minBulletDamage", &Movement_Transformer::minBulletDamage)
        .Field("maxBulletDamage", &Movement_Transformer::maxBulletDamage)
        .Field("multiplayerDistDeltaForApplyDamage",
               &Movement_Transformer::multiplayerDistDeltaForApplyDamage)
        .Field("spawnedOnAllNodes", &Movement_Transformer::spawnedOnAllNodes)
        .Method("MoveForward", &Movement_Transformer::MoveForward)
        .Method("MoveBackward", &Movement_Transformer::MoveBackward)
        .Method("StopForwardBackward", &Movement_Transformer::StopForwardBackward)
        .Method("TurnRight", &Movement_Transformer::TurnRight)
        .Method("TurnLeft", &Movement_Transformer::TurnLeft)
        .Method("StopTurn", &Movement_Transformer::StopTurn)
        .Method("StrafeLeft", &Movement_Transformer::StrafeLeft)
        .Method("StrafeRight", &Movement_Transformer::StrafeRight)
        .Method("StopStrafe", &Movement_Transformer::StopStrafe)
        .Method("Transform", &Movement_Transformer::Transform)
        .Remote("RPC_SpawnedOnAllNodesOn", &Movement_Transformer::RPC_SpawnedOnAllNodesOn)
        .Remote("RPC_SpawnedOnAllNodesOff", &Movement_Transformer::RPC_SpawnedOnAllNodesOff)
        .Remote("RPC_RequestHealth", &Movement_Transformer::RPC_RequestHealth)
        .Remote("RPC_ReceivedHealth", &Movement_Transformer::RPC_ReceivedHealth)
        .Remote("RPC_BulletCollided", &Movement_Transformer::RPC_BulletCollided)
        .Remote("RPC_ApplyDamage", &Movement_Transformer::RPC_ApplyDamage);
}
RS_COMPONENT(Movement_Transformer)

// ---- lookups

GenericNetworkManager* Movement_Transformer::Session() const {
    return world().Instance<GenericNetworkManager>();
}

bool Movement_Transformer::Multiplayer() const {
    return DuelState::Read(world()).multiplayer;
}

// In a duel a robot without an identity counts as not driven here, so it stays still rather than
// following local input.
bool Movement_Transformer::DrivenHere() const {
    return !Multiplayer() || (nIdentity && nIdentity->IsLocalPlayer());
}

const std::string& Movement_Transformer::IdentityName() const {
    return gameObject().name;
}

// The object's name makes the key, and it also addresses the remote calls, so robots in one duel
// need distinct names.
std::string Movement_Transformer::StoredHealthKey() const {
    return std::string(keys::MatchBCurrHealthPlayerPrefix.name) + IdentityName();
}

VehicleHealth* Movement_Transformer::HealthStore() const {
    return s_hb ? s_hb->GetComponent<VehicleHealth>() : nullptr;
}

// 0 also stands for a missing store, so a caller cannot tell that from health that has run out.
float Movement_Transformer::Health() const {
    const VehicleHealth* store = HealthStore();
    return store ? store->CurrentHealth() : 0.0f;
}

void Movement_Transformer::SetHealth(float health) {
    if (VehicleHealth* store = HealthStore()) store->SetCurrentHealth(health);
}

// ---- life cycle

void Movement_Transformer::Start() {
    if (!rBody) rBody = gameObject().GetComponent<Rigidbody>();
    if (rBody) rBody->maxAngularVelocity = kMaxAngularVelocity;
    if (!anim) anim = gameObject().GetComponent<Animator>();
    if (launcherHolder) {
        // With a holder the list set in the scene is replaced; without one it is kept.
        launcherList.clear();
        for (Launcher* launcher : launcherHolder->GetComponentsInChildren<Launcher>(false))
            launcherList.emplace_back(launcher);
    }
    if (!Multiplayer()) return;
    nIdentity = gameObject().GetComponent<GenericNetworkIdentity>();
    const GenericNetworkManager* session = Session();
    // A robot that starts while the match is running takes up the health OnDisable stored under
    // its name, or the prefix's default when there is none.
    if (session && session->matchStarted)
        SetHealth(
            world().settings().GetFloat(StoredHealthKey(), keys::MatchBCurrHealthPlayerPrefix.defaultValue));
    StartRoutine(AnnounceSpawn());
}

TimedRoutine Movement_Transformer::AnnounceSpawn() {
    // Lets the rest of this frame's work run before the identity is asked whether it is the local
    // player's.
    co_await EndOfFrame{};
    if (!nIdentity || !nIdentity->IsLocalPlayer()) co_return;
    // The announcement is delivered here too, but the health request is not: the answer has to
    // come from the other peers' copies, through RPC_ReceivedHealth.
    SendToOthers("RPC_SpawnedOnAllNodesOn", {}, true);
    SendToOthers("RPC_RequestHealth", {}, false);
}

void Movement_Transformer::OnDisable() {
    if (!Multiplayer()) return;
    world().settings().SetFloat(StoredHealthKey(), Health());
    // A disabled object answers no named call, so the own copy is told directly.
    if (nIdentity && nIdentity->IsLocalPlayer()) {
        spawnedOnAllNodes = false;
        SendToOthers("RPC_SpawnedOnAllNodesOff", {}, false);
    }
}

// ---- every frame

void Movement_Transformer::Update() {
    if (Multiplayer()) {
        const GenericNetworkManager* session = Session();
        // In a duel nothing below runs before the match has started or while the end panel shows;
        // a missing session counts as not started.
        const bool endShown = session && session->matchEndPanel && session->matchEndPanel->ActiveSelf();
        if (!session || !session->matchStarted || endShown) {
            if (anim) anim->StopPlayback();
            return;
        }
    }
    // Comes before the DrivenHere test, so another player's robot also fires here while its
    // `shoot` is set.
    if (shoot) {
        for (const Ref<Launcher>& launcher : launcherList) {
            if (launcher) launcher->Shoot();
        }
    }
    // Another player's robot here follows that player's stream of poses and animation states.
    if (!DrivenHere()) return;
    // Issued again every frame, so with this flag on a stop lasts only until the next Update.
    if (autoMoveForward) MoveForward();

    if (spiderOn) {
        // The spider is moved by its animations: re-start the one that matches the motion when it has
        // stopped.
        if (currMoveSpeed == 0.0f) {
            // A false `animTrigger` means the clip needs starting. The call sets it to true only
            // after a delay, so it is repeated every frame until then.
            if (currRotSpeed > 0.0f && !animTrigger) {
                TurnRight();
            } else if (currRotSpeed < 0.0f && !animTrigger) {
                TurnLeft();
            } else if (currRotSpeed == 0.0f && !strafe && !isTransforming) {
                // Runs every frame while the spider stands still, which is why a strafe or a
                // transformation is excluded: idle would cut off its clip.
                StopTurn();
            }
        } else if (currRotSpeed == 0.0f) {
            // Reached only when going straight; with both speeds non-zero the clip is
            // FixedUpdate's choice.
            if (currMoveSpeed > 0.0f && !animTrigger) {
                MoveForward();
            } else if (currMoveSpeed < 0.0f && !animTrigger) {
                MoveBackward();
            }
        }
        // The spider's displacement comes through OnAnimatorMove, so the roller's motion below
        // must not be added to it.
        return;
    }
    // The roller moves itself in its own frame; reversing reverses the steering.
    const float dt = world().time().deltaTime();
    rs::Transform& body = transform();
    // With `currRotSpeed` 90 and a frame of 0.02 seconds the body turns by 1.8 going forward and
    // by -1.8 in reverse.
    const float turn = currMoveSpeed < 0.0f ? -currRotSpeed : currRotSpeed;
    // Turning first makes the step below follow the new heading, since both are in the body's own
    // frame.
    body.Rotate(Vector3::up(), turn * dt, Space::Self);
    if (currMoveSpeed != 0.0f) body.Translate(Vector3::forward() * (currMoveSpeed * dt), Space::Self);
}

// Handles only moving and turning at once. The four sign tests exclude each other, and when either
// speed is 0 `state` stays null.
void Movement_Transformer::FixedUpdate() {
    if (!anim || !DrivenHere()) return;
    const char* state = nullptr;
    if (currMoveSpeed > 0.0f && currRotSpeed > 0.0f) state = spiderOn ? "Walk_Turn_R" : "Roller_Roll_Turn_R";
    if (currMoveSpeed > 0.0f && currRotSpeed < 0.0f) state = spiderOn ? "Walk_Turn_L" : "Roller_Roll_Turn_L";
    if (currMoveSpeed < 0.0f && currRotSpeed > 0.0f)
        state = spiderOn ? "Walk_Turn_R_Back" : "Roller_Roll_Turn_R_Back";
    if (currMoveSpeed < 0.0f && currRotSpeed < 0.0f)
        state = spiderOn ? "Walk_Turn_L_Back" : "Roller_Roll_Turn_L_Back";
    if (!state) {
        // Re-arms the spider's cross-fade for the next time it moves and turns together.
        doubleAnimTrigger = false;
        return;
    }
    if (!spiderOn) {
        // The roller asks for its clip at every physics step, the spider only at the first one of
        // a combined motion.
        CrossFade(state, 0.1f);
    } else if (!doubleAnimTrigger) {
        CrossFade(state, 0.1f);
        doubleAnimTrigger = true;
    } else {
        anim->StopPlayback();
    }
}

void Movement_Transformer::OnAnimatorMove() {
    if (!anim || !DrivenHere()) return;
    rs::Transform& body = transform();
    body.SetPosition(body.position() + anim->deltaPosition());
    // Only the forward direction is turned, so a roll about that axis in the animation does not
    // reach the body.
    body.SetForward(anim->deltaRotation() * body.forward());
}

// ---- operations

void Movement_Transformer::CrossFade(const char* state, float normalizedDuration) {
    if (anim) anim->CrossFade(state, normalizedDuration);
}

// Earlier routines are not cancelled: each call's value lands in its turn, one delay after the
// call.
void Movement_Transformer::SetAnimTriggerLater(bool value) {
    StartRoutine(SetAnimTriggerAfterDelay(value));
}

TimedRoutine Movement_Transformer::SetAnimTriggerAfterDelay(bool value) {
    co_await WaitSeconds{kAnimTriggerDelay};
    animTrigger = value;
}

void Movement_Transformer::MoveForward() {
    currMoveSpeed = moveSpeed;
    // While turning, the clip is left to FixedUpdate, which has one for both motions together.
    if (currRotSpeed == 0.0f) CrossFade(spiderOn ? "Walk" : "Roller_Roll", 0.001f);
    SetAnimTriggerLater(true);
}

void Movement_Transformer::MoveBackward() {
    currMoveSpeed = -moveSpeed;
    CrossFade(spiderOn && currRotSpeed == 0.0f ? "Walk_Back" : "Roller_Roll_Back", 0.1f);
    SetAnimTriggerLater(true);
}

void Movement_Transformer::StopForwardBackward() {
    // A turn in progress keeps its speed; once `animTrigger` has dropped to false, Update starts
    // the spider's turn clip again.
    currMoveSpeed = 0.0f;
    if (spiderOn) {
        CrossFade(kIdle, 0.1f);
    } else {
        CrossFade("Roller_Idle", 0.01f);
    }
    SetAnimTriggerLater(false);
}

void Movement_Transformer::TurnRight() {
    // MoveForward and FixedUpdate do not wait for the match, so a turn speed set too early would
    // let a moving-and-turning clip play before the start.
    if (Multiplayer() && !DuelState::Read(world()).matchStarted) return;
    currRotSpeed = rotSpeed;
    // A walking spider gets its clip from FixedUpdate, and a roller turning on the spot is simply
    // rotated by Update.
    if (spiderOn && currMoveSpeed == 0.0f) CrossFade("Turn_45deg_R", 0.1f);
    SetAnimTriggerLater(true);
}

void Movement_Transformer::TurnLeft() {
    if (Multiplayer() && !DuelState::Read(world()).matchStarted) return;
    currRotSpeed = -rotSpeed;
    if (spiderOn && currMoveSpeed == 0.0f) CrossFade("Turn_45deg_L", 0.1f);
    SetAnimTriggerLater(true);
}

void Movement_Transformer::StopTurn() {
    currRotSpeed = 0.0f;
    // Idle is asked for even when the robot is still moving; for the spider, Update brings the
    // walk clip back once `animTrigger` is false.
    CrossFade(spiderOn ? kIdle : "Roller_Idle", 0.01f);
    SetAnimTriggerLater(false);
}

void Movement_Transformer::StrafeLeft() {
    strafe = true;
    CrossFade("Strafe_L", 0.1f);
}

void Movement_Transformer::StrafeRight() {
    strafe = true;
    CrossFade("Strafe_R", 0.1f);
}

void Movement_Transformer::StopStrafe() {
    strafe = false;
    CrossFade(kIdle, 0.1f);
}

void Movement_Transformer::Transform() {
    isTransforming = true;
    CrossFade(spiderOn ? "Transform_to_Roller" : "Transform_to_Spider", 0.1f);
    // Until this routine clears the flag, Update does not put a standing spider back to idle.
    StartRoutine(EndTransformation());
}

TimedRoutine Movement_Transformer::EndTransformation() {
    co_await WaitSeconds{kTransformSeconds};
    isTransforming = false;
}

// ---- hits, damage and health

float Movement_Transformer::RandomDamage() {
    return world().random().Range(minBulletDamage, maxBulletDamage);
}

// Calls `procedure` on the robots of the same name. Without a session nothing happens at all, not
// even here when `alsoHere` is set. Procedures that take no arguments have their own send call.
void Movement_Transformer::SendToOthers(const char* procedure, const StringArray& args, bool alsoHere) {
    GenericNetworkManager* session = Session();
    if (!session) return;
    if (args.empty()) {
        session->SendRPCSimple(IdentityName(), kTypeName, procedure, alsoHere);
    } else {
        session->SendRPCArgsSimple(IdentityName(), kTypeName, procedure, args, alsoHere);
    }
}

void Movement_Transformer::LogBadArgument(const char* procedure, const StringArray& args) {
    // One warning per procedure and robot name, so a peer that keeps sending unusable text does
    // not flood the log.
    const std::string key = std::string(procedure) + "|" + IdentityName();
    if (!badArgumentsLogged_.insert(key).second) return;
    std::string given;
    // The arguments "x" and "2" are listed as 'x', '2'.
    for (const std::string& a : args)
        given += (given.empty() ? "" : ", ") + ("'" + a + "'");
    world().log().Warning(std::string(procedure) + " on robot " + IdentityName() +
                          ": ignored, the arguments are not the numbers it needs: [" + given + "]");
}

void Movement_Transformer::OnCollisionEnter(const Collision& collision) {
    if (!collision.gameObject || !collision.gameObject->CompareTag("Bullet") || collision.contacts.empty())
        return;
    const Vector3 bulletDirection = collision.gameObject->transform().forward();
    // The normal has to point along the bullet's flight to within 90 degrees: an angle of 30
    // counts as a hit, one of 180 is dropped.
    if (Vector3::Angle(collision.contacts.front().normal, bulletDirection) > 90.0f) return;
    if (!Multiplayer()) return;
    // Once the flag is set a hit is only reported. The other peers compare the position with their
    // own copy's and send the damage back through RPC_ApplyDamage, so nothing is taken off yet.
    if (spawnedOnAllNodes) {
        const NetNumberFormat format = Session() ? Session()->numberFormat : NetNumberFormat{};
        const Vector3 at = transform().localPosition();
        SendToOthers("RPC_BulletCollided",
                     {RealText(at.x, format), RealText(at.y, format), RealText(at.z, format)}, false);
        return;
    }
    // While the flag is off, the damage is drawn and taken off on this device alone.
    ApplyDamage(RandomDamage());
}

namespace {

/// Every argument as a finite real number of the sender's convention, or false.
bool ParseReals(const StringArray& args, std::size_t count, const NetNumberFormat& format, float* out) {
    // Surplus arguments are ignored; too few fail before anything is written to `out`.
    if (args.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        // A NaN must stop here: comparisons with it are false, so it would slip through the
        // callers' distance and `< 0` tests and end up in the health.
        if (!ParseReal(args[i], out[i], format) || !std::isfinite(out[i])) return false;
    }
    return true;
}

}  // namespace

void Movement_Transformer::RPC_BulletCollided(const StringArray& args) {
    const NetNumberFormat format = Session() ? Session()->numberFormat : NetNumberFormat{};
    float at[3];
    if (!ParseReals(args, 3, format, at)) {
        LogBadArgument("RPC_BulletCollided", args);
        return;
    }
    // The copies must be strictly nearer than the limit. With a limit of 2, positions (0, 0, 0)
    // and (1, 0, 1) are about 1.41 apart and the hit stands; at exactly 2 it is dropped.
    if (Vector3::Distance(Vector3(at[0], at[1], at[2]), transform().localPosition()) >=
        multiplayerDistDeltaForApplyDamage)
        return;
    // The damage is drawn once and sent to everyone, this copy included, so that all take off the
    // same amount; separate draws would let the healths drift apart.
    SendToOthers("RPC_ApplyDamage", {RealText(RandomDamage(), format)}, true);
}

void Movement_Transformer::RPC_ApplyDamage(const StringArray& args) {
    const NetNumberFormat format = Session() ? Session()->numberFormat : NetNumberFormat{};
    float damage = 0.0f;
    // A negative damage would add health, so it is refused like unreadable text; 0 is accepted.
    if (!ParseReals(args, 1, format, &damage) || damage < 0.0f) {
        LogBadArgument("RPC_ApplyDamage", args);
        return;
    }
    ApplyDamage(damage);
}

void Movement_Transformer::ApplyDamage(float damage) {
    // Not held at 0 here: 10 left and a damage of 15 hand -5 to the store, which is why the test
    // below is `<=`.
    SetHealth(Health() - damage);
    // The `matchEnded` test below keeps later hits on a fallen robot from announcing its defeat
    // again.
    GenericNetworkManager* session = Session();
    // Only the host announces a defeat: every peer takes off the same damages, but not always in the same
    // order, so two robots falling in one exchange would otherwise end the match with each device's own
    // first loser, and both devices could show a win.
    if (Health() <= 0.0f && session && session->IsServer() && !session->matchEnded)
        session->SendRPCArgsSimple("Multiplayer", kTypeName, "RPC_EndMatch_B", {IdentityName()}, true);
}

void Movement_Transformer::RPC_RequestHealth() {
    const NetNumberFormat format = Session() ? Session()->numberFormat : NetNumberFormat{};
    // Sent under this robot's own name, so the value reaches the copy that asked; this copy keeps
    // what it has.
    SendToOthers("RPC_ReceivedHealth", {RealText(Health(), format)}, false);
}

void Movement_Transformer::RPC_ReceivedHealth(const StringArray& args) {
    const NetNumberFormat format = Session() ? Session()->numberFormat : NetNumberFormat{};
    float health = 0.0f;
    // A refused value leaves the present health untouched. 0 is accepted, as a robot may already
    // have lost everything.
    if (!ParseReals(args, 1, format, &health) || health < 0.0f) {
        LogBadArgument("RPC_ReceivedHealth", args);
        return;
    }
    SetHealth(health);
}

}  // namespace rs
