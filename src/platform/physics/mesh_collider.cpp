/*
 * Turns a vertex list and an index list into a Bullet shape: a convex hull, or a triangle mesh
 * with its own search tree. BuildShape checks the data before it indexes or builds with it, and
 * reports a refusal through outError and a null result. Key gathers what the shape depends on,
 * including a counter that SetMesh raises.
 */
#include "platform/physics/mesh_collider.h"

#include <BulletCollision/CollisionShapes/btTriangleMesh.h>

#include <cmath>

#include "platform/core/type_builder.h"
#include "platform/physics/physics_internal.h"

namespace rs {

using namespace physics_detail;

namespace {

// A base listed first is constructed first and destroyed last, so the triangles are there when the
// Bullet shape builds its tree from them, and they outlive that shape.
struct MeshHolder {
    std::unique_ptr<btTriangleMesh> mesh;
};

/// A concave mesh shape that owns its triangles.
class OwnedMeshShape : private MeshHolder, public btBvhTriangleMeshShape {
  public:
    explicit OwnedMeshShape(std::unique_ptr<btTriangleMesh> m)
        : MeshHolder{std::move(m)}, btBvhTriangleMeshShape(mesh.get(), true) {}
};

}  // namespace

void MeshCollider::Reflect(TypeBuilder<MeshCollider>& t) {
    t.Inherit<Collider>()
        .Field("vertices", &MeshCollider::vertices)
        .Field("triangles", &MeshCollider::triangles)
        .Field("convex", &MeshCollider::convex);
}

void MeshCollider::SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles) {
    vertices = std::move(newVertices);
    triangles = std::move(newTriangles);
    ++generation_;
}

std::unique_ptr<btCollisionShape> MeshCollider::BuildShape(Vector3 lossyScale, std::string& outError) const {
    if (triangles.empty() || triangles.size() % 3 != 0) {
        outError =
            "triangles must hold three vertex indices per triangle, got " + std::to_string(triangles.size());
        return nullptr;
    }
    for (int index : triangles) {
        if (index < 0 || static_cast<size_t>(index) >= vertices.size()) {
            outError = "triangle index " + std::to_string(index) + " is outside the " +
                       std::to_string(vertices.size()) + " vertices";
            return nullptr;
        }
    }
    std::vector<btVector3> points;
    points.reserve(vertices.size());
    for (const Vector3& v : vertices) {
        const Vector3 s = Vector3::Scale(v, lossyScale);
        // Checked after scaling, so a finite vertex that overflows under the scale is refused too.
        if (!s.IsFinite()) {
            outError = "vertex " + Describe(v) + " is not a number";
            return nullptr;
        }
        points.push_back(ToBt(s));
    }
    float area = 0.0f;
    for (size_t i = 0; i < triangles.size(); i += 3) {
        const btVector3& a = points[size_t(triangles[i])];
        // Each cross product's length is twice the triangle's area: perpendicular sides of 1 and 1
        // add 1.0, not 0.5. The negated test below also refuses a NaN sum.
        area += (points[size_t(triangles[i + 1])] - a).cross(points[size_t(triangles[i + 2])] - a).length();
    }
    if (!(area > 1e-12f)) {
        outError = "the mesh has no area";
        return nullptr;
    }
    if (convex) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const btVector3& p : points)
            hull->addPoint(p, false);
        hull->recalcLocalAabb();
        btVector3 mn, mx;
        hull->getAabb(btTransform::getIdentity(), mn, mx);
        // A smallest half extent of 0.5 gives a margin of 0.0025; from 1 upward the margin stays
        // at 0.005.
        const btVector3 e = (mx - mn) * 0.5f;
        // A hull grows by its margin, so it is kept thin.
        hull->setMargin(std::min(0.005f, 0.005f * std::max(1e-4f, std::min({e.x(), e.y(), e.z()}))));
        return hull;
    }
    // The points are already scaled, so the shape gets no scaling of its own, and addTriangle
    // copies them, so the local vector may go.
    auto mesh = std::make_unique<btTriangleMesh>();
    for (size_t i = 0; i < triangles.size(); i += 3) {
        mesh->addTriangle(points[size_t(triangles[i])], points[size_t(triangles[i + 1])],
                          points[size_t(triangles[i + 2])]);
    }
    return std::make_unique<OwnedMeshShape>(std::move(mesh));
}

ShapeKey MeshCollider::Key(Vector3 lossyScale) const {
    ShapeKey k = Collider::Key(lossyScale);
    k.v[5] = static_cast<float>(vertices.size());
    k.v[6] = static_cast<float>(triangles.size());
    // Tells apart two meshes with equal counts, which the two slots above cannot.
    k.v[7] = static_cast<float>(generation_);
    k.v[8] = convex ? 1.0f : 0.0f;
    // The scale is baked into the shape's points, so another scale needs another key.
    k.v[9] = lossyScale.x;
    k.v[10] = lossyScale.y;
    k.v[11] = lossyScale.z;
    return k;
}

RS_COMPONENT(MeshCollider)

}  // namespace rs
