// A triangle-mesh collider in the object's local space. A concave mesh (`convex` false) is for static and
// kinematic objects only; a dynamic body needs `convex`, which uses the convex hull of the vertices.
// Triangles face the side from which their corners run clockwise (the engine's winding); raycasts hit only
// front faces.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics/collider.h"

namespace rs {

class MeshCollider : public Collider {
  public:
    std::vector<Vector3> vertices;
    /// Three vertex indices per triangle.
    std::vector<int> triangles;
    bool convex = false;

    static void Reflect(TypeBuilder<MeshCollider>& t);

    /// Replaces the mesh; the shape is rebuilt at the next physics step or query.
    void SetMesh(std::vector<Vector3> newVertices, std::vector<int> newTriangles);

    std::unique_ptr<btCollisionShape> BuildShape(Vector3 lossyScale, std::string& outError) const override;
    ShapeKey Key(Vector3 lossyScale) const override;

  private:
    std::uint32_t generation_ = 0;
};

}  // namespace rs
