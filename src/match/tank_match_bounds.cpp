/*
 * Reacts to a collision by shifting the player's vehicle along this wall's own right axis and
 * sending the resulting pose through the vehicle's network transform, if it has one.
 */
#include "match/tank_match_bounds.h"

#include "netsync/generic_network_transform.h"
#include "platform/core/type_builder.h"
#include "platform/physics/collider.h"

namespace rs {

void TankMatch_Bounds::Reflect(TypeBuilder<TankMatch_Bounds>& t) {
    t.Field("offset", &TankMatch_Bounds::offset);
}
RS_COMPONENT(TankMatch_Bounds)

void TankMatch_Bounds::OnCollisionEnter(const Collision& collision) {
    if (!collision.collider) return;
    SceneObject& vehicle = collision.collider->gameObject();
    if (!vehicle.CompareTag("Player")) return;
    Transform& pose = vehicle.transform();
    // With the right axis at (1, 0, 0) and the default offset, a vehicle at x = 4 lands at x =
    // 5.5; its rotation is untouched.
    pose.SetPosition(pose.position() + transform().right() * offset);
    if (auto* sync = vehicle.GetComponent<GenericNetworkTransform>())
        sync->Send_RPC_Teleport(pose.localPosition(), pose.localEulerAngles());
}

}  // namespace rs
