/*
 * Steers a prop between random points around its starting place. Update turns it towards
 * wanderTarget, and FixedUpdate pushes the body along whatever direction it then faces. A new
 * target comes from the timer set in Awake or, sooner, from Update on arrival.
 */
#include "modes/towerdefence/wander.h"

#include "platform/anim/animator.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"

namespace rs {

void Wander::Reflect(TypeBuilder<Wander>& t) {
    t.Field("wanderRadius", &Wander::wanderRadius)
        .Field("wanderTarget", &Wander::wanderTarget)
        .Field("rBody", &Wander::rBody)
        .Field("moveSpeed", &Wander::moveSpeed)
        .Field("reachDistance", &Wander::reachDistance)
        .Field("currTargetDist", &Wander::currTargetDist)
        .Field("iniPos", &Wander::iniPos)
        .Field("rotOffset", &Wander::rotOffset)
        .Method("UpdateWanderTarget", &Wander::UpdateWanderTarget);
}
RS_COMPONENT(Wander)

float Wander::SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
    const float angle = Vector3::Angle(from, to);
    // Angle has no sign, so the side comes from the cross product: from +z to +x about +y gives
    // +90, the reverse -90.
    return Vector3::Dot(axis, Vector3::Cross(from, to)) < 0.0f ? -angle : angle;
}

void Wander::Awake() {
    iniPos = transform().position();
    iniLocal_ = transform().localPosition();
    if (!rBody) rBody = GetComponent<Rigidbody>();
    anim_ = gameObject().GetComponentInChildren<Animator>(true);
    InvokeRepeating("UpdateWanderTarget", kFirstRetarget, kRetargetInterval);
    if (anim_) anim_->SetFloat("Speed_f", 1.0f);
}

Vector3 Wander::StartingPlace() const {
    const Transform* parent = transform().parent();
    return parent ? parent->TransformPoint(iniLocal_) : iniLocal_;
}

void Wander::UpdateWanderTarget() {
    if (anim_) anim_->SetFloat("Speed_f", 1.0f);
    const Vector2 p = world().random().insideUnitCircle() * wanderRadius;
    wanderTarget = StartingPlace() + Vector3(p.x, 0.0f, p.y);
    targeted_ = true;
    // Levelled to the prop's own height, so that height does not count towards the arrival
    // distance.
    wanderTarget.y = transform().position().y;
}

void Wander::Update() {
    Transform& t = transform();
    // Until its first target the prop heads for its starting place, wherever the stage has put it.
    if (!targeted_) wanderTarget = {StartingPlace().x, t.position().y, StartingPlace().z};
    const Vector3 toTarget = wanderTarget - t.position();
    // Measured from the current facing each frame, so rotOffset stays a fixed deviation from the
    // target direction and does not add up.
    const float turn = SignedAngle(t.forward(), toTarget, t.up()) + rotOffset;
    Vector3 euler = t.localEulerAngles();
    euler.y += turn;
    t.SetLocalEulerAngles(euler);
    currTargetDist = Vector3::Distance(t.position(), wanderTarget);
    if (currTargetDist < reachDistance) UpdateWanderTarget();
}

void Wander::FixedUpdate() {
    // Replaces the whole velocity at each physics step, including any vertical speed gained in
    // between.
    if (rBody) rBody->velocity = transform().forward() * moveSpeed;
}

}  // namespace rs
