// A container of the container missions: a box with a rigid body that a helicopter picks up by hovering
// just above it, carries under its "TweenHelper/ContainerHolder" and drops with the fire button. A dropped
// container can be picked up again 1.5 seconds later.
#pragma once

#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class Arrow;
class Collider;
class GenericNetworkIdentity;
class Rigidbody;

class Container : public Component, public CarriedCargo {
  public:
    static void Reflect(TypeBuilder<Container>& t);

    /// Seconds after a drop (or an enable) before the container can be picked up.
    static constexpr float kRearmDelay = 1.5f;

    /// Whether a helicopter may pick it up now.
    bool transportable = true;
    /// Length of the pick-up ray, straight up from the container's position.
    float raycastDist = 0.05f;
    /// The result of the last pick-up ray.
    RaycastHit hit;
    Ref<Rigidbody> rBody;
    Ref<Collider> collider;
    /// The marker found among the container's children.
    Ref<Arrow> arrow;
    /// Container duel: the player id of the carrying helicopter.
    int transportPlayerNetworkID = -1;
    /// Container duel: where dropped containers are kept.
    Ref<Transform> containerParent;
    /// Container duel: the container's network identity.
    Ref<GenericNetworkIdentity> nIdentity;

    /// Drops a carried container: it falls again, joins the current mission object, shows its marker and
    /// is re-armed after 1.5 seconds.
    void DetachFromHelicopter() override;
    /// Waits 1.5 seconds, then allows pick-up.
    TimedRoutine SetTransportable();
    /// True while a helicopter carries it.
    bool IsCarried() const { return carried_; }

    void Awake() override;
    void OnEnable() override;
    void Update() override;

  private:
    void TryPickUp();
    void Rearm();

    bool carried_ = false;
    RoutineHandle rearm_;
};

}  // namespace rs
