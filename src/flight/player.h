// The helicopter's own behaviour: spins the rotors, fires the launchers while fire is held, releases a
// carried container, runs the water hose that puts out fires, and offers the gun volley, the container drop
// and the two sideways dodge moves of the swipe pad.
#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class AudioSource;
class Launcher;

class Player : public Component {
  public:
    static void Reflect(TypeBuilder<Player>& t);

    /// Main and tail rotor, the two rotors of a coaxial pair, and the rotors of a multi-rotor craft; each
    /// may be absent.
    Ref<Transform> rotor;
    Ref<Transform> rotorBack;
    Ref<Transform> rotorUpper;
    Ref<Transform> rotorLower;
    std::vector<Ref<Transform>> rotorsRight;
    std::vector<Ref<Transform>> rotorsLeft;
    /// Degrees per second before each rotor's factor.
    float rotorSpeed = 360.0f;
    /// Set at creation: the children "Mesh", "Container_Holder" and "Guns_Holder" (or none).
    Ref<Transform> mesh;
    Ref<Transform> cHolder;
    Ref<Transform> gunHolder;
    /// Set at creation: the active transforms below gunHolder, depth first; each is a muzzle.
    std::vector<Ref<Transform>> guns;
    /// Set at creation: the sound source on gunHolder.
    Ref<AudioSource> gunSound;
    /// Parent of the weapon launchers.
    Ref<SceneObject> launcherHolder;
    /// Set at creation: the launchers at or below launcherHolder.
    std::vector<Ref<Launcher>> launcherList;
    /// Fire input, set and cleared by Panel_Controls.
    bool shoot = false;
    /// "TweenHelper/ContainerHolder": a carried container is its child.
    Ref<SceneObject> containerHolder;
    /// Aim point of the water hose; without it the helicopter has no hose.
    Ref<Transform> waterHoseTarget;
    /// The latest water-hose ray.
    RaycastHit hit;
    /// How much one frame of hose contact takes off a fire's start lifetime; set from the difficulty.
    float waterLifeTimeDecrease = 0.01f;
    /// Distance between the dodge lanes at world x = -laneSpacing, 0 and +laneSpacing; the lane
    /// thresholds of the dodge moves scale with it. 40 on a full-size stage.
    float laneSpacing = 40.0f;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    /// Hands a carried container back to the stage.
    void ReleaseContainer();
    /// Drops a new container below the helicopter unless one already exists.
    void DropBomb();
    /// One gun volley: a bullet from every muzzle.
    void Shoot();
    /// Dodges one lane towards +x (banking), or only banks when already in the +x lane.
    void MoveLeft();
    /// Dodges one lane towards -x (banking), or only banks when already in the -x lane.
    void MoveRight();

    /// Start lifetime below which a fire is put out.
    static constexpr float kFireOutLifetime = 0.01f;

  private:
    /// Logs a missing seam once per helicopter, so a scene without it does not flood the log.
    void WarnOnce(bool& warned, const std::string& message);
    void SpinRotors(float dt);
    void RunWaterHose();
    void Dodge(float side);

    bool warnedNoCargo_ = false;
    bool warnedNoFireWatch_ = false;
};

}  // namespace rs
