// A prop that wanders about its starting place on the stage: it heads for a random point within
// `wanderRadius`, picks a new one on arrival or every 10 seconds, and its rigid body carries it forward.
// The starting place moves with the stage, so a prop keeps wandering where the stage has been put down.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Animator;
class Rigidbody;

class Wander : public Component {
  public:
    static void Reflect(TypeBuilder<Wander>& t);

    static constexpr float kRetargetInterval = 10.0f;
    static constexpr float kFirstRetarget = 1.0f;

    float wanderRadius = 15.0f;
    Vector3 wanderTarget;
    Ref<Rigidbody> rBody;
    /// Units per second along its forward axis.
    float moveSpeed = 3.0f;
    /// Closer than this to its target it picks a new one.
    float reachDistance = 3.0f;
    float currTargetDist = 0.0f;
    /// Its position at creation.
    Vector3 iniPos;
    /// Degrees added to the heading every frame (a model whose front is not its forward axis).
    float rotOffset = 0.0f;

    void Awake() override;
    void Update() override;
    void FixedUpdate() override;

    /// Picks a new target within `wanderRadius` of the starting place, at the prop's current height.
    void UpdateWanderTarget();

    /// Angle in degrees from `from` to `to` seen about `axis` (positive clockwise looking along it).
    static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);

  private:
    Vector3 StartingPlace() const;

    /// The starting place in the parent's space, so that it moves with the stage.
    Vector3 iniLocal_;
    bool targeted_ = false;
    Ref<Animator> anim_;
};

}  // namespace rs
