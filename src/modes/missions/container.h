// A container of the container missions: a box with a rigid body that a helicopter picks up by hovering
// just above it, carries under its "TweenHelper/ContainerHolder" and drops with the fire button. A dropped
// container can be picked up again 1.5 seconds later.
//
// In the container duel only the helicopter named by `transportPlayerNetworkID` picks it up, and only on
// the peer that owns (spawned) it; the owner tells the other peers of each pick-up and drop
// ("RPC_PickUp", "RPC_Drop"), and their copies, which follow the owner's stream, hang under the same
// carrier or go back to the container parent.
#pragma once

#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/method_arg.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/physics/physics.h"

namespace rs {

class Arrow;
class Collider;
class ContainerBox;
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

    /// Drops a carried container: it falls again, joins the current mission object (the container parent
    /// in the duel), shows its marker and is re-armed after 1.5 seconds.
    void DetachFromHelicopter() override;
    /// Waits 1.5 seconds, then allows pick-up.
    TimedRoutine SetTransportable();
    /// True while a helicopter carries it.
    bool IsCarried() const { return carried_; }

    /// Container duel: this peer spawned the container and streams it.
    bool OwnedHere() const;
    /// Container duel: the goal box has counted it (it is about to go).
    bool Delivered() const { return delivered_; }
    void MarkDelivered() { delivered_ = true; }
    /// Container duel, on the other peers: the owner's helicopter `args[0]` picked the container up.
    void RPC_PickUp(const StringArray& args);
    /// Container duel, on the other peers: player `args[0]` dropped the container.
    void RPC_Drop(const StringArray& args);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;

  private:
    bool Duel() const;
    void TryPickUp();
    void AttachTo(Transform& holder);
    void Rearm();
    /// The duel's box (it checks and logs the duel's messages); null outside a duel.
    ContainerBox* Box();
    /// The carrier `args[0]` named by a message from the owner, checked against what it may name.
    SceneObject* AcceptCarrier(const StringArray& args, const char* method);

    bool carried_ = false;
    bool delivered_ = false;
    RoutineHandle rearm_;
    Ref<ContainerBox> box_;
};

}  // namespace rs
