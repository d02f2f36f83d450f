// Scene queries of a world's physics: raycasts against colliders with layer masks and a maximum distance,
// overlap tests, and the layer collision matrix. Every call sees the colliders where their Transforms are
// now, also between physics steps.
#pragma once

#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/vector3.h"

namespace rs {

class Collider;
class Rigidbody;
class SceneObject;
class Transform;
class World;

/// Whether a query reports trigger colliders; UseGlobal follows PhysicsWorld::queriesHitTriggers (true).
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

/// Bit masks of layer indices (bit n = layer n).
struct LayerMask {
    static constexpr int Everything = -1;
    static constexpr int Nothing = 0;
    /// Every layer but "Ignore Raycast" (2).
    static constexpr int DefaultRaycastLayers = ~(1 << 2);
    /// Mask of the named layers of the world's project; unknown names are logged and left out.
    static int GetMask(World& world, std::initializer_list<std::string_view> layerNames);
};

/// Where a ray met a collider.
struct RaycastHit {
    Vector3 point;
    /// Surface normal at the hit, facing the ray's origin side.
    Vector3 normal;
    /// From the ray's origin to `point`.
    float distance = 0.0f;
    /// Reads as null once the collider is destroyed.
    Ref<Collider> collider;

    SceneObject* gameObject() const;
    Transform* transform() const;
    Rigidbody* rigidbody() const;
};

struct Physics {
    static constexpr float Infinity = std::numeric_limits<float>::infinity();

    /// The nearest collider on the ray within `maxDistance` on a layer in `layerMask`. A collider that
    /// contains the origin is not hit. `outHit` is left as it was when nothing is hit.
    static bool Raycast(World& world, Vector3 origin, Vector3 direction, RaycastHit& outHit,
                        float maxDistance = Infinity, int layerMask = LayerMask::DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(World& world, Vector3 origin, Vector3 direction, float maxDistance = Infinity,
                        int layerMask = LayerMask::DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    /// Every collider on the ray, nearest first.
    static std::vector<RaycastHit> RaycastAll(
        World& world, Vector3 origin, Vector3 direction, float maxDistance = Infinity,
        int layerMask = LayerMask::DefaultRaycastLayers,
        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    /// Colliders overlapping the sphere.
    static std::vector<Collider*> OverlapSphere(
        World& world, Vector3 center, float radius, int layerMask = LayerMask::Everything,
        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    /// Layer collision matrix: colliders on layers a and b pass through each other (and report nothing).
    static void IgnoreLayerCollision(World& world, int layerA, int layerB, bool ignore = true);
    static bool GetIgnoreLayerCollision(World& world, int layerA, int layerB);
};

}  // namespace rs
