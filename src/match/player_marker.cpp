/*
 * Awake fills in the references and builds the ray mask. Update then does two independent jobs
 * each frame: it switches the sprite by comparing the identity's object name with the session's
 * player id, and it casts a ray down from the parent to place and tilt the marker.
 */
#include "match/player_marker.h"

#include <string>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/sprite_renderer.h"

namespace rs {

void PlayerMarker::Reflect(TypeBuilder<PlayerMarker>& t) {
    t.Field("heightOffset", &PlayerMarker::heightOffset)
        .Field("spr", &PlayerMarker::spr)
        .Field("identity", &PlayerMarker::identity);
}
RS_COMPONENT(PlayerMarker)

void PlayerMarker::Awake() {
    if (!identity) identity = gameObject().GetComponentInParent<GenericNetworkIdentity>();
    if (!spr) spr = GetComponent<SpriteRenderer>();
    // The vehicles (and what they carry) are skipped, so that the ray lands on the stage below them.
    rayMask_ = LayerMask::DefaultRaycastLayers;
    for (const char* skipped : {"Player", "Container"}) {
        // Clears one bit per named layer, so layer 8 would remove bit 8. A negative result must
        // not reach the shift, which would be undefined.
        if (const int layer = world().NameToLayer(skipped); layer >= 0) rayMask_ &= ~(1 << layer);
    }
}

void PlayerMarker::Update() {
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (spr) {
        const bool own =
            session && identity && identity->gameObject().name == std::to_string(session->playerNetworkId);
        if (spr->Enabled() != own) spr->SetEnabled(own);
    }
    const Transform* parent = transform().parent();
    if (!parent) return;
    // The ray starts at the parent, since the marker itself already sits at the surface. On a miss
    // it keeps its last pose.
    if (!Physics::Raycast(world(), parent->position(), Vector3::down(), hit, kRayReach, rayMask_,
                          QueryTriggerInteraction::Ignore)) {
        return;
    }
    transform().SetPosition(hit.point + Vector3(0.0f, heightOffset, 0.0f));
    // Turns the marker's forward axis onto the surface normal, so the sprite follows slopes too.
    transform().SetEulerAngles(Quaternion::FromToRotation(Vector3::forward(), hit.normal).eulerAngles());
}

}  // namespace rs
