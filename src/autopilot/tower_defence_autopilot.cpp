// The autopilot steers by holding buttons: each frame it works out the climb rate, turn rate and forward
// speed it wants, and holds the button that brings the measured rate towards it. Presses go through the
// interface's widget injection, so they arrive in the next frame like a player's.
#include "autopilot/tower_defence_autopilot.h"

#include <cmath>

#include "arstage/check_gyroscope.h"
#include "arstage/spawn_script.h"
#include "arstage/spawn_target.h"
#include "flight/player.h"
#include "modes/towerdefence/enemy_soldier.h"
#include "modes/towerdefence/enemy_vehicle.h"
#include "modes/towerdefence/gameplay.h"
#include "modes/towerdefence/health_bar.h"
#include "modes/towerdefence/tower.h"
#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/ui_system.h"
#include "platform/weapons/launcher.h"

namespace rs {

namespace {

// A control's enum value is its slot in FlightButtons::Set, so reordering the enum changes which
// button each slot means.
int Index(TowerDefenceAutopilot::Control c) {
    return static_cast<int>(c);
}

Vector3 Flat(Vector3 v) {
    return {v.x, 0.0f, v.z};
}

float HorizontalDistance(Vector3 a, Vector3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

/// Horizontal distance from `point` to the segment from `a` to `b`.
float DistanceToSegment(Vector3 point, Vector3 a, Vector3 b) {
    // Projects the point onto the segment and clamps to its ends. For a segment from (0, 0) to (2,
    // 0) and the point (3, 1), t is 6 / 4 = 1.5, clamped to 1, and the result is the distance to
    // the end, about 1.41. `length` holds the squared length; a segment of almost no length is
    // treated as the point `a`, which avoids dividing by zero.
    const Vector3 ab = Flat(b - a);
    const Vector3 ap = Flat(point - a);
    const float length = ab.sqrMagnitude();
    const float t = length > 1e-8f ? Mathf::Clamp01(Vector3::Dot(ap, ab) / length) : 0.0f;
    return (ap - ab * t).magnitude();
}

// An enemy without a health bar counts as alive, which leaves the decision to IsDying().
bool Alive(const HealthBar* hb) {
    return !hb || hb->currHealth > 0.0f;
}

/// The enemy an object belongs to, if it is one that is still alive.
SceneObject* LivingEnemyAt(SceneObject* object) {
    // A ray may hit a collider on a child, so the search climbs the parents. The first enemy
    // component found decides: a dying enemy gives null, and the climb does not go on past it.
    for (Transform* t = object ? &object->transform() : nullptr; t; t = t->parent()) {
        SceneObject& o = t->gameObject();
        if (const auto* s = o.GetComponent<Enemy_Soldier>())
            return !s->IsDying() && Alive(s->hb.get()) ? &o : nullptr;
        if (const auto* v = o.GetComponent<Enemy_Vehicle>())
            return !v->IsDying() && Alive(v->hb.get()) ? &o : nullptr;
    }
    return nullptr;
}

}  // namespace

void TowerDefenceAutopilot::Reflect(TypeBuilder<TowerDefenceAutopilot>& t) {
    t.Field("timeLimit", &TowerDefenceAutopilot::timeLimit)
        .Field("quitWhenDone", &TowerDefenceAutopilot::quitWhenDone)
        .Field("cruiseHeight", &TowerDefenceAutopilot::cruiseHeight)
        .Field("standoff", &TowerDefenceAutopilot::standoff)
        .Field("aimHeight", &TowerDefenceAutopilot::aimHeight)
        .Field("fireRange", &TowerDefenceAutopilot::fireRange);
}
RS_COMPONENT(TowerDefenceAutopilot)

TowerDefenceAutopilot& TowerDefenceAutopilot::Attach(World& world) {
    return AttachOnce<TowerDefenceAutopilot>(world, "TowerDefenceAutopilot");
}

void TowerDefenceAutopilot::Start() {
    startTime_ = phaseTime_ = world().time().timeAsDouble();
    gameScene_ = world().activeSceneName();
}

void TowerDefenceAutopilot::Update() {
    if (IsDone()) return;
    const double now = world().time().timeAsDouble();
    Gameplay* game = world().Instance<Gameplay>();
    // Runs before the time limit and the phases, so that leaving the scene counts as the end of
    // the game and not as an error. It also guarantees that `game` is not null in the Hunt case
    // below.
    if (phase_ == Phase::Hunt || phase_ == Phase::Finish) {
        // Kept for the closing message, which may be written when the Gameplay object no longer
        // exists.
        if (game) lastLevel_ = game->currLevel;
        if (world().activeSceneName() != gameScene_ || !game) {
            LogInfo("Autopilot: the tower-defence game ended at level " + std::to_string(lastLevel_) +
                    (towerFell_ ? " with the tower fallen"
                     : cleared_ ? " with every level cleared"
                                : "") +
                    " after " + std::to_string(static_cast<int>(now - startTime_)) + " s, now in '" +
                    world().activeSceneName() + "'");
            Finish();
            return;
        }
    }
    if (now - startTime_ > timeLimit) {
        Fail("the tower-defence game has not ended after " + std::to_string(static_cast<int>(timeLimit)) +
             " s (level " + std::to_string(lastLevel_) + ")");
        return;
    }
    switch (phase_) {
        case Phase::FindControls: {
            if (!game) {
                Fail("scene '" + world().activeSceneName() + "' is not a tower-defence scene");
                return;
            }
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            if (!spawn) {
                Fail("the tower-defence scene has no spawn button");
                return;
            }
            spawnPath_ = spawn->gameObject().Path();
            if (!FindControls(true)) return;
            LogInfo("Autopilot: hunting enemies in '" + gameScene_ + "'");
            phase_ = Phase::AwaitReticle;
            phaseTime_ = now;
            return;
        }
        case Phase::AwaitReticle: {
            const SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            const bool aimed = spawn && spawn->st && spawn->st->hit.collider;
            // The stage hides a helicopter placed in the scene for its first half second, and would hide
            // one spawned that early too; a person never presses that fast.
            if (now - phaseTime_ < kSettleTime || (!aimed && now - phaseTime_ < 2.0)) return;
            world().System<UiSystem>().ClickWidget(spawnPath_);
            phase_ = Phase::Spawn;
            phaseTime_ = now;
            return;
        }
        case Phase::Spawn: {
            SpawnScript* spawn = world().FindObjectOfType<SpawnScript>();
            // All three must hold, since the lines below use spawn->player directly. The 3 s run
            // from the press.
            if (!spawn || !spawn->trackingOn || !spawn->player) {
                if (now - phaseTime_ > 3.0) Fail("pressing the spawn button did not spawn the helicopter");
                return;
            }
            heli_ = spawn->player.get();
            // May be null; Steer then takes the velocity and turn rate as zero.
            body_ = heli_->GetComponent<Rigidbody>();
            player_ = heli_->GetComponent<Player>();
            if (!player_ || player_->launcherList.empty()) {
                Fail("the spawned helicopter has no launcher to fire with");
                return;
            }
            const CheckGyroscope* cg = world().Instance<CheckGyroscope>();
            stageOrigin_ = cg && cg->arPlane ? cg->arPlane->transform().position() : Vector3::zero();
            phase_ = Phase::Hunt;
            return;
        }
        case Phase::Hunt:
            // If the tower object is gone, towerFell_ keeps its last value.
            if (const Tower* tower = game->tower ? game->tower->GetComponent<Tower>() : nullptr)
                towerFell_ = tower->gameOver;
            cleared_ = game->AllLevelsCleared();
            if (towerFell_ || cleared_) {
                // Finish presses nothing and releases nothing, so the buttons have to be let go
                // here.
                ReleaseAll();
                phase_ = Phase::Finish;
                return;
            }
            if (!heli_) {
                Fail("the helicopter went away");
                return;
            }
            Hunt();
            return;
        // Only waits: the check at the top of Update ends the run once the scene has changed.
        case Phase::Finish:
            return;
    }
}

// Chooses the living, active enemy nearest on the ground, with a preference for the one already
// hunted. The choice is stored in target_ for the next frame, and null is stored when nobody is
// left.
SceneObject* TowerDefenceAutopilot::PickTarget(Vector3 from) {
    const Gameplay* game = world().Instance<Gameplay>();
    if (!game || !game->enemyHolder) return nullptr;
    // The previous target may have died since the last frame, in which case it loses its
    // preference.
    SceneObject* current = target_ ? LivingEnemyAt(target_.get()) : nullptr;
    SceneObject* nearest = nullptr;
    float best = 1e9f;
    for (Transform* child : game->enemyHolder->transform().children()) {
        SceneObject* enemy = LivingEnemyAt(&child->gameObject());
        if (!enemy || !enemy->ActiveInHierarchy()) continue;
        const float d = HorizontalDistance(from, enemy->transform().position());
        if (d < best) {
            best = d;
            nearest = enemy;
        }
    }
    // Keep after the current one unless another is much closer, so that the helicopter does not dither.
    if (current && nearest && HorizontalDistance(from, current->transform().position()) < 2.0f * best + 0.1f)
        nearest = current;
    target_ = nearest;
    return nearest;
}

// Only the first launcher is considered, and its own transform stands in when it has no muzzle.
// Callers must handle null.
Transform* TowerDefenceAutopilot::Muzzle() const {
    if (!player_ || player_->launcherList.empty() || !player_->launcherList.front()) return nullptr;
    Launcher* launcher = player_->launcherList.front().get();
    return launcher->muzzle ? launcher->muzzle.get() : &launcher->transform();
}

// Only the first thing the ray hits counts, so a tower or other obstacle in front of an enemy
// holds the fire. Trigger volumes do not block the ray, and enemies beyond fireRange are not seen.
bool TowerDefenceAutopilot::EnemyInLineOfFire() const {
    const Transform* muzzle = Muzzle();
    if (!muzzle) return false;
    RaycastHit hit;
    if (!Physics::Raycast(world(), muzzle->position(), muzzle->forward(), hit, fireRange,
                          LayerMask::DefaultRaycastLayers, QueryTriggerInteraction::Ignore))
        return false;
    return LivingEnemyAt(hit.gameObject()) != nullptr;
}

// Runs once per frame: picks a target, works out a firing spot at `standoff` from it, flies there
// with Steer and fires whenever the guns bear. It needs heli_ to be set, which Update checks
// first.
void TowerDefenceAutopilot::Hunt() {
    const Gameplay* game = world().Instance<Gameplay>();
    const Vector3 p = heli_->transform().position();
    const Vector3 towerAt = game && game->tower ? game->tower->transform().position() : stageOrigin_;
    const float cruiseY = stageOrigin_.y + cruiseHeight;
    SceneObject* target = PickTarget(p);
    if (!target) {
        // Between waves: wait above the tower's side of the stage.
        Press(Control::Fire, false);
        // 0.4 from the tower, on the side where the helicopter already is, so that it need not
        // cross over the tower to wait.
        const Vector3 wait = towerAt + Flat(p - towerAt).normalized() * 0.4f;
        Steer({wait.x, cruiseY, wait.z}, towerAt, 0.3f);
        return;
    }
    const Vector3 t = target->transform().position();
    // Fire outwards, from between the tower and the enemy, so that a miss never hits the tower; an enemy
    // close to the tower is taken from the side.
    Vector3 away = Flat(towerAt - t);
    // With the enemy this close, a spot on the line to the tower would lie at the tower or just
    // short of it. The line is turned by 90 degrees instead: (0.3, 0.1) becomes (-0.1, 0.3), and
    // the sign is chosen so that the spot lies on the helicopter's side of the enemy.
    if (away.magnitude() < standoff + 0.2f) {
        const Vector3 side{-away.z, 0.0f, away.x};
        away = Vector3::Dot(side, Flat(p - t)) >= 0.0f ? side : side * -1.0f;
    }
    // An enemy exactly at the tower's position gives no direction either way; the helicopter's own
    // bearing from the enemy is used then.
    away = away.sqrMagnitude() > 1e-8f ? away.normalized() : Flat(p - t).normalized();
    const Vector3 spot = t + away * standoff;
    const Transform* muzzle = Muzzle();
    const float muzzleDrop = muzzle ? p.y - muzzle->position().y : 0.0f;
    // Aligns the muzzle, not the helicopter's origin, with the aiming height: a muzzle 0.03 below
    // the origin raises the helicopter by 0.03.
    const float fireY = t.y + aimHeight + muzzleDrop;
    // Low between targets unless the way passes the tower.
    const bool pastTower = DistanceToSegment(towerAt, p, spot) < 0.3f;
    const bool near = HorizontalDistance(p, spot) < 0.2f;
    // Being near the spot outranks passing the tower, or the helicopter could stay at the cruise
    // height and never come down to fire.
    const float y = near || !pastTower ? fireY : cruiseY;
    // Facing the point that is to the enemy as the helicopter is to its guns puts the guns' line of fire,
    // not the helicopter's nose, on the enemy.
    const Vector3 aimAt = muzzle ? t + Flat(p - muzzle->position()) : t;
    // Far away it faces the spot, because Steer can only drive along the nose. Once near, it turns
    // to the enemy and slows down, making the remaining corrections forwards or backwards.
    Steer({spot.x, y, spot.z}, near ? aimAt : spot, near ? 0.15f : 0.35f);
    // Tested on every frame with a target, so an enemy that crosses the line of fire on the way is
    // shot at too.
    Press(Control::Fire, EnemyInLineOfFire());
}

// Moves towards `goal` while turning to `face`, which may be different points. For climb, turn and
// speed alike, a wanted rate is derived from the remaining error and compared with the measured
// rate. Inside a small band around the wanted rate neither button of the pair is held, which
// avoids flicking between opposites.
void TowerDefenceAutopilot::Steer(Vector3 goal, Vector3 face, float maxSpeed) {
    const Transform& h = heli_->transform();
    const Vector3 p = h.position();
    const Vector3 v = body_ ? body_->velocity : Vector3::zero();
    Vector3 heading = Flat(h.forward());
    // When the nose points straight up or down, its flat part vanishes and a fixed direction is
    // used instead.
    heading = heading.sqrMagnitude() > 1e-6f ? heading.normalized() : Vector3::forward();
    // Measured from +z towards +x, so (0, 1) is 0 degrees and (1, 0) is 90. toFace below has to
    // use the same argument order.
    const float yaw = std::atan2(heading.x, heading.z) * Mathf::Rad2Deg;
    const float yawRate = body_ ? body_->angularVelocity.y * Mathf::Rad2Deg : 0.0f;

    // Starts from the buttons already held, so that fire, which is not decided here, keeps its
    // state.
    FlightButtons::Set want = held();
    // 0.05 below the goal asks for a climb of 0.15; from about 0.083 on, the limit of 0.25
    // applies. The wanted rate shrinks near the goal, so the climb is braked before it gets there.
    const float climbWanted = Mathf::Clamp((goal.y - p.y) * 3.0f, -0.25f, 0.25f);
    want[Index(Control::Up)] = climbWanted - v.y > 0.015f;
    want[Index(Control::Down)] = climbWanted - v.y < -0.015f;

    const Vector3 toFace = Flat(face - p);
    // Almost on top of the point its direction swings wildly, so the error is taken as zero and
    // the buttons only stop any turn still under way.
    const float yawError = toFace.magnitude() > 0.02f
                               ? Mathf::DeltaAngle(yaw, std::atan2(toFace.x, toFace.z) * Mathf::Rad2Deg)
                               : 0.0f;
    // An error of 20 degrees asks for 80 degrees per second, and from 30 degrees on the limit of
    // 120 applies.
    const float turnWanted = Mathf::Clamp(yawError * 4.0f, -120.0f, 120.0f);
    want[Index(Control::TurnRight)] = turnWanted - yawRate > 6.0f;
    want[Index(Control::TurnLeft)] = turnWanted - yawRate < -6.0f;

    const Vector3 toGoal = Flat(goal - p);
    // Negative when the goal lies behind the nose; the helicopter then backs up instead of turning
    // round for it.
    const float along = Vector3::Dot(toGoal, heading);
    const float speedAlong = Vector3::Dot(v, heading);
    const float aim = std::fabs(yawError);
    // Forward speed fades with the aiming error: at 30 degrees off, half of maxSpeed is allowed,
    // and at 60 or more none, so it turns before it sets off. The limit for flying backwards is
    // not reduced.
    const float cap = aim > 60.0f ? 0.0f : maxSpeed * (1.0f - aim / 60.0f);
    const float speedWanted = Mathf::Clamp(along * 2.0f, -maxSpeed, cap);
    want[Index(Control::Forward)] = speedWanted - speedAlong > 0.02f;
    want[Index(Control::Back)] = speedWanted - speedAlong < -0.02f;

    Apply(want);
}

}  // namespace rs
