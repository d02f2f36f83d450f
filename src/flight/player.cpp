/*
 * Drives the parts of the helicopter that react to input. Awake reads the difficulty and gathers
 * launchers and muzzles once, so parts switched on later are not picked up. Update spins the
 * rotors, then fires and releases cargo while `shoot` is set, then runs the hose. Shoot, DropBomb
 * and the two moves run on request, and both moves share Dodge, which leaves the motion to tweens.
 */
#include "flight/player.h"
#include "economy/settings_keys.h"

#include <string>

#include "flight/flight_seams.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/media/audio_source.h"
#include "platform/particles/particle_system.h"
#include "platform/physics/collider.h"
#include "platform/tween/tween.h"
#include "platform/weapons/launcher.h"

namespace rs {

void Player::Reflect(TypeBuilder<Player>& t) {
    t.Field("rotor", &Player::rotor)
        .Field("rotorBack", &Player::rotorBack)
        .Field("rotorUpper", &Player::rotorUpper)
        .Field("rotorLower", &Player::rotorLower)
        .Field("rotorsRight", &Player::rotorsRight)
        .Field("rotorsLeft", &Player::rotorsLeft)
        .Field("rotorSpeed", &Player::rotorSpeed)
        .Field("launcherHolder", &Player::launcherHolder)
        .Field("shoot", &Player::shoot)
        .Field("containerHolder", &Player::containerHolder)
        .Field("waterHoseTarget", &Player::waterHoseTarget)
        .Field("waterLifeTimeDecrease", &Player::waterLifeTimeDecrease)
        .Field("laneSpacing", &Player::laneSpacing)
        .Method("ReleaseContainer", &Player::ReleaseContainer)
        .Method("DropBomb", &Player::DropBomb)
        .Method("Shoot", &Player::Shoot)
        .Method("MoveLeft", &Player::MoveLeft)
        .Method("MoveRight", &Player::MoveRight);
}
RS_COMPONENT(Player)

namespace {

// An unknown or unset difficulty gives `fallback`, for which Awake passes the field's present
// value.
float DecreaseForDifficulty(const std::string& difficulty, float fallback) {
    if (difficulty == "Easy") return 0.04f;
    if (difficulty == "Medium") return 0.02f;
    if (difficulty == "Hard") return 0.01f;
    return fallback;
}

// While the helicopter awakes its children are not yet marked active in the hierarchy, so "active" is
// read from the objects' own flags along the parent chain.
bool ActiveAlongChain(const Transform& t) {
    for (const Transform* p = &t; p; p = p->parent()) {
        if (!p->gameObject().ActiveSelf()) return false;
    }
    return true;
}

/// The active transforms below `root` (not `root` itself), depth first.
void CollectActiveDescendants(Transform& root, std::vector<Ref<Transform>>& out) {
    for (Transform* child : root.children()) {
        // An inactive child hides its whole subtree, even descendants whose own flag is set.
        if (!child->gameObject().ActiveSelf()) continue;
        out.emplace_back(child);
        CollectActiveDescendants(*child, out);
    }
}

/// The launchers on `root` and its active descendants, depth first.
void CollectLaunchers(Transform& root, std::vector<Ref<Launcher>>& out) {
    // The flag of `root` itself is not tested here: Awake checks the holder and its parents first,
    // and the recursion checks each child.
    for (Launcher* launcher : root.gameObject().GetComponents<Launcher>())
        out.emplace_back(launcher);
    for (Transform* child : root.children()) {
        if (child->gameObject().ActiveSelf()) CollectLaunchers(*child, out);
    }
}

}  // namespace

void Player::Awake() {
    waterLifeTimeDecrease =
        DecreaseForDifficulty(world().settings().Get(keys::Difficulty), waterLifeTimeDecrease);
    mesh = transform().Find("Mesh");
    launcherList.clear();
    if (launcherHolder && ActiveAlongChain(launcherHolder->transform())) {
        CollectLaunchers(launcherHolder->transform(), launcherList);
    }
    cHolder = transform().Find("Container_Holder");
    gunHolder = transform().Find("Guns_Holder");
    guns.clear();
    if (!gunHolder) return;
    CollectActiveDescendants(*gunHolder, guns);
    gunSound = gunHolder->gameObject().GetComponent<AudioSource>();
}

void Player::Update() {
    SpinRotors(world().time().deltaTime());
    if (shoot) {
        for (const Ref<Launcher>& launcher : launcherList) {
            if (launcher) launcher->Fire();
        }
        ReleaseContainer();
    }
    if (waterHoseTarget) RunWaterHose();
}

void Player::OnDisable() {
    ReleaseContainer();
}

void Player::SpinRotors(float dt) {
    const float step = rotorSpeed * dt;
    if (rotor) rotor->Rotate(Vector3::up(), step * 2.0f, Space::Self);
    if (rotorBack) rotorBack->Rotate(Vector3::right(), step * 2.0f, Space::Self);
    if (rotorUpper) rotorUpper->Rotate(Vector3::up(), step * 2.0f, Space::Self);
    // Turns against rotorUpper: with rotorSpeed 360 the pair runs at -720 and +720 degrees per
    // second.
    if (rotorLower) rotorLower->Rotate(Vector3::up(), step * -2.0f, Space::Self);
    for (const Ref<Transform>& r : rotorsLeft) {
        if (r) r->Rotate(Vector3::up(), step * 40.0f, Space::Self);
    }
    for (const Ref<Transform>& r : rotorsRight) {
        if (r) r->Rotate(Vector3::up(), step * -40.0f, Space::Self);
    }
}

void Player::ReleaseContainer() {
    if (!containerHolder || containerHolder->transform().childCount() == 0) return;
    // Only the first child is looked at, so one call detaches at most one container.
    SceneObject& carried = containerHolder->transform().GetChild(0)->gameObject();
    if (auto* cargo = carried.GetComponent<CarriedCargo>()) {
        cargo->DetachFromHelicopter();
        return;
    }
    WarnOnce(warnedNoCargo_, "'" + carried.Path() + "' hangs from the container holder but is no container");
}

// Takes the caller's own flag by reference, so each kind of warning is silenced separately.
void Player::WarnOnce(bool& warned, const std::string& message) {
    if (warned) return;
    warned = true;
    LogWarning("Player: " + message);
}

void Player::RunWaterHose() {
    const Vector3 origin = transform().position();
    const Vector3 direction = waterHoseTarget->position() - origin;
    // Cleared first, so a frame that hits nothing does not keep the previous frame's hit.
    hit = RaycastHit{};
    // A target on the root itself aims nowhere.
    if (direction.sqrMagnitude() < 1e-12f || !Physics::Raycast(world(), origin, direction, hit)) return;
    Transform* spot = hit.transform();
    // The tag is read from the collider's object, while the fire is the first child of the hit
    // transform; both must fit.
    if (!spot || !hit.collider->gameObject().CompareTag("FireBox") || spot->childCount() == 0) return;
    SceneObject& fire = spot->GetChild(0)->gameObject();
    auto* effect = fire.GetComponent<ParticleSystem>();
    if (!effect) return;
    // The amount comes off per frame of contact, without deltaTime. Once the lifetime is below the
    // limit, a later frame of contact gets past this branch and counts and destroys the fire.
    if (effect->main.startLifetime.constant >= kFireOutLifetime) {
        effect->main.SetStartLifetimeMultiplier(effect->main.startLifetimeMultiplier() -
                                                waterLifeTimeDecrease);
        return;
    }
    // Counted before the fire goes, so a spot without a counter never loses a fire uncounted.
    auto* counter = spot->parent() ? spot->parent()->gameObject().GetComponent<FireWatch>() : nullptr;
    if (!counter) {
        WarnOnce(warnedNoFireWatch_, "the fire spot '" + spot->gameObject().Path() + "' has no fire counter");
        return;
    }
    counter->FireExtinguished();
    world().Destroy(&fire);
}

void Player::DropBomb() {
    // The tag search covers the world, not just this helicopter, so a container found anywhere
    // blocks a new one.
    if (!cHolder || world().FindWithTag("Container")) return;
    SceneObject* container = world().Instantiate("Prefabs/Container", static_cast<Transform*>(nullptr));
    if (container) container->transform().SetPosition(cHolder->position());
}

void Player::Shoot() {
    if (gunSound) gunSound->Play();
    for (const Ref<Transform>& muzzle : guns) {
        if (muzzle) world().Instantiate("Prefabs/Bullet", muzzle->position(), muzzle->rotation());
    }
}

void Player::MoveLeft() {
    Dodge(1.0f);
}

void Player::MoveRight() {
    Dodge(-1.0f);
}

// MoveRight is MoveLeft mirrored in x, so both are worked out on `side` × x (side +1 towards +x).
void Player::Dodge(float side) {
    // The limits below are written for lanes 40 apart and scaled by k: a spacing of 20 gives k =
    // 0.5, so the outer limit 35 becomes 17.5.
    const float k = laneSpacing / 40.0f;
    const Vector3 position = transform().position();
    const float x = side * position.x;
    const float pitch = transform().eulerAngles().x;

    // At or beyond 35k the craft counts as already in the outer lane, and only the banking below
    // runs.
    const bool move = x < 35.0f * k;
    Vector3 base;
    if (move) {
        // `base` takes the centre of the lane the craft counts as being in, not its exact x, so a
        // dodge begun between lanes still ends on one. With k = 1, MoveLeft at x = 12 has base 0
        // and target 40; MoveRight at x = 40 gives side × x = -40, so base is 40 and the target 0.
        if (x >= -20.0f * k && x < 39.0f * k) {
            base = {0.0f, position.y, position.z};
        } else if (x > -100.0f * k && x < -20.0f * k) {
            base = {side * -40.0f * k, position.y, position.z};
        } else {
            base = Vector3::zero();
        }
    }

    if (mesh) {
        // RotateFrom ends at the rotation the mesh has when it is called, so the level pose is set
        // first; otherwise a second dodge during the tween would settle at a tilt.
        mesh->SetEulerAngles({pitch, 0.0f, 0.0f});
        Tween::RotateFrom(mesh->gameObject(), {{"rotation", Vector3(pitch, 0.0f, side * -30.0f)},
                                               {"time", 0.3f},
                                               {"easetype", EaseType::Linear}});
    }
    if (move) {
        Tween::MoveTo(gameObject(),
                      {{"position", base + Vector3(side * 40.0f * k, 0.0f, 0.0f)}, {"time", 1.0f}});
    }
}

}  // namespace rs
