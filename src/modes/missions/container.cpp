/*
 * Update casts a ray upward and, on finding a suitable helicopter, hands over to AttachTo;
 * DetachFromHelicopter undoes this and starts the wait that allows the next pick-up. In a duel the
 * owning peer runs this path and reports both ends of it, and the copies repeat the change of
 * parent in RPC_PickUp and RPC_Drop once AcceptCarrier has checked the message. The fields
 * transportable and carried_ are separate on purpose: between a drop and the end of the wait, both
 * are false.
 */
#include "modes/missions/container.h"

#include "arstage/duel_state.h"
#include "modes/missions/arrow.h"
#include "modes/missions/container_box.h"
#include "modes/missions/gameplay_b.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace rs {

void Container::Reflect(TypeBuilder<Container>& t) {
    t.Field("transportable", &Container::transportable)
        .Field("raycastDist", &Container::raycastDist)
        .Field("rBody", &Container::rBody)
        .Field("collider", &Container::collider)
        .Field("arrow", &Container::arrow)
        .Field("transportPlayerNetworkID", &Container::transportPlayerNetworkID)
        .Field("containerParent", &Container::containerParent)
        .Field("nIdentity", &Container::nIdentity)
        .Method("DetachFromHelicopter", &Container::DetachFromHelicopter)
        .Method("SetTransportable", &Container::SetTransportable)
        .Remote("RPC_PickUp", &Container::RPC_PickUp)
        .Remote("RPC_Drop", &Container::RPC_Drop);
}
RS_COMPONENT(Container)

void Container::Awake() {
    if (!rBody) rBody = GetComponent<Rigidbody>();
    if (!collider) collider = GetComponent<Collider>();
    if (!arrow) arrow = gameObject().GetComponentInChildren<Arrow>(true);
    if (!nIdentity) nIdentity = GetComponent<GenericNetworkIdentity>();
}

bool Container::Duel() const {
    return DuelState::Read(world()).multiplayer;
}

bool Container::OwnedHere() const {
    return nIdentity && nIdentity->isLocalAuthority;
}

ContainerBox* Container::Box() {
    // The box is searched for once and then cached. Outside a duel no search is made, so callers
    // must handle null.
    if (!box_ && Duel()) box_ = world().FindObjectOfType<ContainerBox>();
    return box_.get();
}

void Container::Start() {
    if (!Duel() || OwnedHere()) return;
    // A copy of another peer's container: the spawn pose it came with is its pose under the container
    // parent, as it is on the owner, wherever this device placed its stage.
    if (ContainerBox* box = Box(); box && !containerParent) containerParent = box->containerParent;
    // The false argument keeps the local pose and lets the world pose change, which is what places
    // the copy correctly on this device's stage.
    if (containerParent && transform().parent() != containerParent.get())
        transform().SetParent(containerParent.get(), false);
}

void Container::OnEnable() {
    Rearm();
}

void Container::Rearm() {
    // Ends an older wait first. Otherwise a wait begun a second earlier would re-arm the container
    // only half a second after this call.
    StopRoutine(rearm_);
    rearm_ = StartRoutine(SetTransportable());
}

TimedRoutine Container::SetTransportable() {
    co_await WaitSeconds{kRearmDelay};
    // A container picked up while the wait ran stays carried until it is dropped again.
    if (!carried_) transportable = true;
}

void Container::Update() {
    if (Duel() && !OwnedHere()) {
        // A copy of another peer's container only follows the owner's stream and messages.
        if (arrow) arrow->HideArrow();
        // Repeated every frame, so physics cannot pull a copy away from the streamed pose even if
        // something made its body dynamic in between.
        if (rBody) {
            rBody->isKinematic = true;
            rBody->velocity = Vector3::zero();
            rBody->angularVelocity = Vector3::zero();
        }
        return;
    }
    if (transportable) TryPickUp();
}

void Container::TryPickUp() {
    if (!Physics::Raycast(world(), transform().position(), Vector3::up(), hit, raycastDist)) return;
    SceneObject* other = hit.gameObject();
    if (!other || !other->CompareTag("Player")) return;
    Rigidbody* body = hit.rigidbody();
    // The ray may hit a collider on a child object, while the holder path is relative to the
    // object that carries the rigid body.
    Transform& heli = body ? body->transform() : other->transform();
    Transform* holder = heli.Find("TweenHelper/ContainerHolder");
    // A holder that has a child is already loaded; a helicopter carries one container at a time.
    if (!holder || holder->childCount() > 0) return;
    // Compared as text, because player objects are named by their id: a container set to 1
    // attaches to the object named "1".
    const bool duel = Duel();
    // In the duel each helicopter carries only its own player's kind.
    if (duel && other->name != std::to_string(transportPlayerNetworkID)) return;
    AttachTo(*holder);
    if (!duel) return;
    // Sent after the local attach. The component and method names are plain strings here, so they
    // must match the ones registered in Reflect.
    if (GenericNetworkManager* session = world().Instance<GenericNetworkManager>())
        session->SendRPCArgsSimple(gameObject().name, "Container", "RPC_PickUp", {other->name}, false);
}

// Used by the local pick-up and by RPC_PickUp alike, so both leave the container in the same
// state.
void Container::AttachTo(Transform& holder) {
    if (rBody) {
        // The body stops simulating while carried; otherwise gravity would drag it out of the
        // holder.
        rBody->isKinematic = true;
        rBody->velocity = Vector3::zero();
        rBody->angularVelocity = Vector3::zero();
    }
    // PlayerMarker leaves this layer out of its downward ray, so carried cargo does not catch the
    // marker.
    if (int layer = world().NameToLayer("Container"); layer >= 0) gameObject().layer = layer;
    transform().SetParent(&holder, true);
    transportable = false;
    carried_ = true;
    // A wait still running from the last drop has no further purpose once the container is
    // carried.
    StopRoutine(rearm_);
    // Parenting kept the world pose, so the container is now snapped to the holder's origin and
    // orientation.
    transform().SetLocalPosition(Vector3::zero());
    transform().SetLocalRotation(Quaternion::identity());
    if (arrow) arrow->HideArrow();
}

void Container::DetachFromHelicopter() {
    const bool duel = Duel();
    Transform* dropTo = nullptr;
    if (duel) {
        dropTo = containerParent.get();
    } else {
        const GameplayB* controller = world().Instance<GameplayB>();
        SceneObject* mission = controller ? controller->CurrentMissionObject() : nullptr;
        dropTo = mission ? &mission->transform() : nullptr;
    }
    // Cleared ahead of the early return and of Rearm, since the wait allows a pick-up only for a
    // container that is not carried.
    carried_ = false;
    // Torn down together with where it would fall to (a match or a scene ending, the app quitting): it goes
    // with its carrier, and nothing is dropped.
    if (dropTo && dropTo->InTreeBeingDestroyed()) return;
    if (rBody) rBody->isKinematic = false;
    gameObject().layer = 0;
    // The world pose is kept, so the container falls from where it was released.
    transform().SetParent(dropTo, true);
    if (arrow) arrow->ShowArrow();
    // A container let go while its carrier is hidden or torn down re-arms when it is enabled again.
    if (gameObject().ActiveInHierarchy()) Rearm();
    // A copy can be detached locally too, but reporting the drop is left to the owner.
    if (!duel || !OwnedHere()) return;
    if (GenericNetworkManager* session = world().Instance<GenericNetworkManager>()) {
        session->SendRPCArgsSimple(gameObject().name, "Container", "RPC_Drop",
                                   {std::to_string(session->playerNetworkId)}, false);
    }
}

// Returns the carrier's object, or null when the message must not be acted on. The box first
// confirms that args[0] names another player in the session; after that args[0] may be read, and
// the container's own rule is applied.
SceneObject* Container::AcceptCarrier(const StringArray& args, const char* method) {
    ContainerBox* box = Box();
    if (!box) {
        LogError(std::string("Container: ignored ") + method + " outside a container duel");
        return nullptr;
    }
    int carrier = -1;
    if (!box->AcceptActingPlayer(args, method, carrier)) return nullptr;
    // A message may not move a container this peer owns, nor one assigned to somebody else: with
    // transportPlayerNetworkID at 1, a message naming player 2 is refused.
    if (OwnedHere() || carrier != transportPlayerNetworkID) {
        box->RefuseMessage(
            args[0], method,
            "player " + std::to_string(carrier) + " does not own container '" + gameObject().name + "'");
        return nullptr;
    }
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    GenericNetworkIdentity* player = session ? session->FindIdentity(std::to_string(carrier)) : nullptr;
    return player ? &player->gameObject() : nullptr;
}

void Container::RPC_PickUp(const StringArray& args) {
    SceneObject* carrier = AcceptCarrier(args, "RPC_PickUp");
    if (!carrier) return;
    Transform* holder = carrier->transform().Find("TweenHelper/ContainerHolder");
    if (!holder) {
        // Box() cannot be null here, because AcceptCarrier returns a carrier only after finding
        // the box.
        Box()->RefuseMessage(args[0], "RPC_PickUp", "player " + carrier->name + " has no container holder");
        return;
    }
    AttachTo(*holder);
}

void Container::RPC_Drop(const StringArray& args) {
    if (!AcceptCarrier(args, "RPC_Drop")) return;
    // The body is left kinematic and no wait is started, unlike in the owner's drop: the copy
    // takes its fall from the stream, and Update does not let copies pick anything up.
    gameObject().layer = 0;
    transform().SetParent(containerParent.get(), true);
    carried_ = false;
}

}  // namespace rs
