// Triangle meshes on the CPU: the primitive shapes and models loaded from OBJ files. Triangles wind
// clockwise seen from outside (the engine's left-handed convention); positions are in object units.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/vector2.h"
#include "platform/core/vector3.h"

namespace rs {

struct Bounds {
    Vector3 min;
    Vector3 max;
    Vector3 center() const { return (min + max) * 0.5f; }
    Vector3 size() const { return max - min; }
};

struct Mesh {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;
    std::vector<std::uint32_t> indices;
    Bounds bounds;

    /// Recomputes `bounds` and makes every triangle wind clockwise around its vertex normals.
    void Finish();
};

/// The primitive shapes, sized like the big engines' ones: cube 1 x 1 x 1, sphere of diameter 1,
/// cylinder and capsule 2 high and 1 across, plane 10 x 10 facing up, quad 1 x 1 facing -z, torus 1 across
/// with a 0.3 thick ring, cone 1 high and 1 across (apex up); all centred on the origin.
enum class PrimitiveType { Cube, Sphere, Cylinder, Capsule, Plane, Quad, Torus, Cone };
std::span<const char* const> EnumNames(PrimitiveType*);

Mesh MakePrimitive(PrimitiveType type);
/// Reads a Wavefront OBJ model (all its shapes as one mesh), mirrored in x into the engine's left-handed
/// axes; normals are computed when the file has none. False with `outError` set on a bad file.
bool LoadObjMesh(const std::string& path, Mesh& out, std::string& outError);

}  // namespace rs
