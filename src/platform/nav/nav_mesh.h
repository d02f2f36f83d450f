// The walkable surface of a world as a navigation mesh (Recast builds it, Detour answers queries):
// nearest-point sampling, paths, and the crowd that moves every enabled NavMeshAgent once per frame.
// Reached with `world.System<NavMesh>()`; one mesh per world, rebuilt whenever the stage changes.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/matrix4x4.h"
#include "platform/core/vector3.h"
#include "platform/core/world.h"

class dtNavMesh;

namespace rs {

class NavMeshAgent;
class NavMeshSurface;

/// Walkable-candidate triangles in world space. A face is walkable when it faces up: its corners wind
/// clockwise seen from above, as the engine's front faces do. Steep faces and faces without head room
/// become obstacles. Boxes are also solid: nothing inside them is walkable, however tall they are.
struct NavMeshSourceGeometry {
    struct Solid {
        Matrix4x4 localToWorld;
        Vector3 center, size;
    };
    std::vector<Vector3> vertices;
    std::vector<int> indices;  // three per triangle
    std::vector<Solid> solids;

    void AddTriangle(Vector3 a, Vector3 b, Vector3 c);
    /// The six faces of a box of `size` around `center`, both in the space of `localToWorld`.
    void AddBox(const Matrix4x4& localToWorld, Vector3 center, Vector3 size);
    /// A triangle mesh in the space of `localToWorld`; indices outside `meshVertices` are skipped.
    void AddMesh(const Matrix4x4& localToWorld, const std::vector<Vector3>& meshVertices,
                 const std::vector<int>& meshIndices);
    int triangleCount() const { return static_cast<int>(indices.size() / 3); }
};

/// How the mesh is carved for one kind of agent. Distances in stage units, the slope in degrees.
struct NavMeshBuildSettings {
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    /// Highest step an agent walks up.
    float agentClimb = 0.4f;
    float agentSlope = 45.0f;
    /// Horizontal voxel size; 0 picks a third of the agent radius.
    float voxelSize = 0.0f;
    /// Walkable islands smaller than this area (square units) are dropped.
    float minRegionArea = 2.0f;
};

/// The answer of a nearest-point query.
struct NavMeshHit {
    Vector3 position;
    float distance = std::numeric_limits<float>::infinity();
    bool hit = false;
};

enum class NavMeshPathStatus { Complete, Partial, Invalid };

struct NavMeshPath {
    NavMeshPathStatus status = NavMeshPathStatus::Invalid;
    /// Start, turning points, end (the nearest reachable point for a partial path).
    std::vector<Vector3> corners;
    float Length() const;
};

class NavMesh final : public WorldSystem {
  public:
    /// Every area; the mesh has one walkable area (0), so masks matter only for `1 << 0`.
    static constexpr int AllAreas = -1;

    explicit NavMesh(World& world);
    ~NavMesh() override;

    /// Replaces the mesh with one built from `geometry`; false (logged, old mesh kept) when nothing walkable
    /// comes out or the geometry is unusable. Agents are placed again on the new mesh.
    bool Build(const NavMeshSourceGeometry& geometry, const NavMeshBuildSettings& settings = {});
    /// Drops the mesh; agents leave it.
    void Clear();
    bool HasMesh() const;
    int PolygonCount() const;
    const NavMeshBuildSettings& settings() const { return settings_; }

    /// The nearest mesh point within `maxDistance` of `source`; false (and `outHit.hit` false) when none.
    bool SamplePosition(Vector3 source, NavMeshHit& outHit, float maxDistance, int areaMask = AllAreas) const;
    /// Path between the mesh points nearest to `from` and `to` (within `searchExtent` each).
    bool CalculatePath(Vector3 from, Vector3 to, NavMeshPath& outPath, int areaMask = AllAreas,
                       float searchExtent = 2.0f) const;

    /// The Detour mesh itself, for tools and comparisons; null without a mesh.
    const dtNavMesh* DetourMesh() const;

    // ---- used by NavMeshSurface and NavMeshAgent
    void AddSurface(NavMeshSurface& surface);
    void RemoveSurface(NavMeshSurface& surface);
    void AddAgent(NavMeshAgent& agent);
    void RemoveAgent(NavMeshAgent& agent);
    /// Moves a registered agent to the mesh point near `position`, keeping its destination; false (nothing
    /// changes) when no mesh point is within the agent's reach.
    bool WarpAgent(NavMeshAgent& agent, Vector3 position);
    /// The mesh point an agent at `position` would stand on.
    bool NearestAgentPoint(const NavMeshAgent& agent, Vector3 position, Vector3& outPoint) const;
    bool RequestDestination(NavMeshAgent& agent, Vector3 target);
    void StopAgent(NavMeshAgent& agent);
    bool IsOnMesh(const NavMeshAgent& agent) const;
    float RemainingDistance(const NavMeshAgent& agent) const;
    bool IsPathPending(const NavMeshAgent& agent) const;
    bool IsPathPartial(const NavMeshAgent& agent) const;
    Vector3 AgentVelocity(const NavMeshAgent& agent) const;
    /// The agent's path from its position to the end of its current path.
    bool AgentPath(const NavMeshAgent& agent, NavMeshPath& outPath) const;

    void BeforeUpdate() override;

  private:
    struct Impl;
    struct AgentSlot;
    void RebuildCrowd(int capacity);
    bool PlaceAgent(AgentSlot& slot, Vector3 position);
    void SyncParams(AgentSlot& slot);
    AgentSlot* SlotOf(const NavMeshAgent& agent);
    const AgentSlot* SlotOf(const NavMeshAgent& agent) const;

    World& world_;
    NavMeshBuildSettings settings_;
    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<AgentSlot>> agents_;
    std::vector<Ref<NavMeshSurface>> surfaces_;
};

}  // namespace rs
