// NavMeshSurface: stage colliders to navigation-mesh source triangles, built on start and after moves.
#include "platform/nav/nav_mesh_surface.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/rigidbody.h"

namespace rs {

// The pointer parameter only selects the overload and is never read. The names stand in the order
// of the enumerators, Children = 0 and All = 1, so a new enumerator needs its name at the same
// place. The array is static because the returned span refers to it.
std::span<const char* const> EnumNames(NavMeshCollectObjects*) {
    static constexpr const char* names[] = {"Children", "All"};
    return names;
}

void NavMeshSurface::Reflect(TypeBuilder<NavMeshSurface>& t) {
    t.Field("collectObjects", &NavMeshSurface::collectObjects)
        .Field("layerMask", &NavMeshSurface::layerMask)
        .Field("agentRadius", &NavMeshSurface::agentRadius)
        .Field("agentHeight", &NavMeshSurface::agentHeight)
        .Field("agentClimb", &NavMeshSurface::agentClimb)
        .Field("agentSlope", &NavMeshSurface::agentSlope)
        .Field("voxelSize", &NavMeshSurface::voxelSize)
        .Field("minRegionArea", &NavMeshSurface::minRegionArea)
        .Field("buildOnStart", &NavMeshSurface::buildOnStart)
        .Field("rebuildWhenMoved", &NavMeshSurface::rebuildWhenMoved)
        .Method("BuildNavMesh", &NavMeshSurface::BuildNavMesh);
}
RS_COMPONENT(NavMeshSurface)

void NavMeshSurface::Start() {
    if (buildOnStart) BuildNavMesh();
}

void NavMeshSurface::OnEnable() {
    world().System<NavMesh>().AddSurface(*this);
}

void NavMeshSurface::OnDisable() {
    world().System<NavMesh>().RemoveSurface(*this);
}

void NavMeshSurface::RebuildIfMoved() {
    // built_ keeps a surface that was never built from being built by a mere move; with
    // buildOnStart off, the first build has to come from a call to BuildNavMesh.
    if (rebuildWhenMoved && built_ && transform().HierarchyStamp() != builtStamp_) BuildNavMesh();
}

NavMeshBuildSettings NavMeshSurface::BuildSettings() const {
    NavMeshBuildSettings s;
    s.agentRadius = agentRadius;
    s.agentHeight = agentHeight;
    s.agentClimb = agentClimb;
    s.agentSlope = agentSlope;
    s.voxelSize = voxelSize;
    s.minRegionArea = minRegionArea;
    return s;
}

NavMeshSourceGeometry NavMeshSurface::CollectGeometry() const {
    // Children stays within this object's hierarchy, while All takes colliders from the whole
    // world, whichever object they belong to.
    const std::vector<Collider*> colliders = collectObjects == NavMeshCollectObjects::Children
                                                 ? gameObject().GetComponentsInChildren<Collider>()
                                                 : world().FindObjectsOfType<Collider>();
    NavMeshSourceGeometry g;
    for (Collider* c : colliders) {
        const SceneObject& o = c->gameObject();
        // Bit n of the mask stands for layer n: layer 3 tests 1 << 3 = 8, so a mask of 8 admits
        // only that layer, and the default -1 has every bit set.
        if (!c->IsActiveAndEnabled() || c->isTrigger || !(layerMask & (1 << o.layer))) continue;
        // The body the collider moves with (the physics world links it only at its next step).
        if (const auto* rb = o.GetComponentInParent<Rigidbody>(); rb && !rb->isKinematic) continue;
        // The matrix carries the collider's local shape into world space, so surfaces and
        // colliders may sit anywhere in the hierarchy.
        const Matrix4x4 m = o.transform().localToWorldMatrix();
        if (const auto* box = dynamic_cast<const BoxCollider*>(c)) {
            // Other collider types match neither cast and add nothing.
            g.AddBox(m, box->center, box->size);
        } else if (const auto* mesh = dynamic_cast<const MeshCollider*>(c)) {
            g.AddMesh(m, mesh->vertices, mesh->triangles);
        }
    }
    return g;
}

bool NavMeshSurface::BuildNavMesh() {
    // Remembered even on failure, so a stage that cannot be walked is not rebuilt every frame.
    built_ = true;
    // Recorded before the build, so RebuildIfMoved compares later moves with the placement this
    // mesh was made from.
    builtStamp_ = transform().HierarchyStamp();
    return world().System<NavMesh>().Build(CollectGeometry(), BuildSettings());
}

}  // namespace rs
