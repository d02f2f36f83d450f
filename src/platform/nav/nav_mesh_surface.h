// The stage's walkable surface as a component: gathers the box and mesh colliders of the stage (its own
// hierarchy, or the whole scene) and builds the world's navigation mesh from them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/nav/nav_mesh.h"

namespace rs {

enum class NavMeshCollectObjects { Children, All };
std::span<const char* const> EnumNames(NavMeshCollectObjects*);

/// Counts: enabled, non-trigger BoxColliders and MeshColliders on layers in `layerMask`, static or on a
/// kinematic body. Sphere and capsule colliders and dynamic bodies (vehicles, crates) never shape the mesh.
/// A world has one mesh; each build replaces it.
class NavMeshSurface final : public Component {
  public:
    NavMeshCollectObjects collectObjects = NavMeshCollectObjects::Children;
    int layerMask = -1;
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentClimb = 0.4f;
    float agentSlope = 45.0f;
    /// 0 picks a third of the agent radius.
    float voxelSize = 0.0f;
    float minRegionArea = 2.0f;
    bool buildOnStart = true;
    /// Rebuilds after the surface's object (or a parent: the stage root being placed) has moved.
    bool rebuildWhenMoved = true;

    static void Reflect(TypeBuilder<NavMeshSurface>& t);

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

    /// Builds the world's mesh from the colliders now; false (logged) when nothing walkable comes out.
    bool BuildNavMesh();
    NavMeshSourceGeometry CollectGeometry() const;
    NavMeshBuildSettings BuildSettings() const;
    /// Called by the mesh before it moves agents, so that they walk the rebuilt mesh in the same frame.
    void RebuildIfMoved();

  private:
    std::uint64_t builtStamp_ = 0;
    bool built_ = false;
};

}  // namespace rs
