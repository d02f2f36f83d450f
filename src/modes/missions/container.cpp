#include "modes/missions/container.h"

#include "modes/missions/arrow.h"
#include "modes/missions/gameplay_b.h"
#include "netsync/generic_network_identity.h"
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
        .Method("SetTransportable", &Container::SetTransportable);
}
RS_COMPONENT(Container)

void Container::Awake() {
    if (!rBody) rBody = GetComponent<Rigidbody>();
    if (!collider) collider = GetComponent<Collider>();
    if (!arrow) arrow = gameObject().GetComponentInChildren<Arrow>(true);
}

void Container::OnEnable() {
    Rearm();
}

void Container::Rearm() {
    StopRoutine(rearm_);
    rearm_ = StartRoutine(SetTransportable());
}

TimedRoutine Container::SetTransportable() {
    co_await WaitSeconds{kRearmDelay};
    // A container picked up while the wait ran stays carried until it is dropped again.
    if (!carried_) transportable = true;
}

void Container::Update() {
    if (transportable) TryPickUp();
}

void Container::TryPickUp() {
    if (!Physics::Raycast(world(), transform().position(), Vector3::up(), hit, raycastDist)) return;
    SceneObject* other = hit.gameObject();
    if (!other || !other->CompareTag("Player")) return;
    Rigidbody* body = hit.rigidbody();
    Transform& heli = body ? body->transform() : other->transform();
    Transform* holder = heli.Find("TweenHelper/ContainerHolder");
    if (!holder || holder->childCount() > 0) return;

    if (rBody) {
        rBody->isKinematic = true;
        rBody->velocity = Vector3::zero();
        rBody->angularVelocity = Vector3::zero();
    }
    if (int layer = world().NameToLayer("Container"); layer >= 0) gameObject().layer = layer;
    transform().SetParent(holder, true);
    transportable = false;
    carried_ = true;
    StopRoutine(rearm_);
    transform().SetLocalPosition(Vector3::zero());
    transform().SetLocalRotation(Quaternion::identity());
    if (arrow) arrow->HideArrow();
}

void Container::DetachFromHelicopter() {
    if (rBody) rBody->isKinematic = false;
    gameObject().layer = 0;
    const GameplayB* controller = world().Instance<GameplayB>();
    SceneObject* mission = controller ? controller->CurrentMissionObject() : nullptr;
    transform().SetParent(mission ? &mission->transform() : nullptr, true);
    carried_ = false;
    if (arrow) arrow->ShowArrow();
    // A container let go while its carrier is hidden or torn down re-arms when it is enabled again.
    if (gameObject().ActiveInHierarchy()) Rearm();
}

}  // namespace rs
