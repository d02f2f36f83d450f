/*
 * Makes triangle meshes, either from formulas for the built-in shapes or from an OBJ file. The
 * shapes are put together in a Builder from grids, discs and single quads, without care for the
 * winding of their triangles. The loader turns OBJ corners into single-index vertices and mirrors
 * them into the engine's left-handed axes. Both paths end in Finish, which needs complete
 * positions, normals and indices, since it computes the bounds and turns triangles to agree with
 * their normals.
 */
#include "platform/render/mesh.h"

#include <tiny_obj_loader.h>

#include <array>
#include <cmath>
#include <map>

#include "platform/core/mathf.h"

namespace rs {

std::span<const char* const> EnumNames(PrimitiveType*) {
    static constexpr const char* names[] = {"Cube",  "Sphere", "Cylinder", "Capsule",
                                            "Plane", "Quad",   "Torus",    "Cone"};
    return names;
}

// Expects one normal per position and indices within range. An empty mesh gets default bounds and
// returns early, because positions[0] would not exist.
void Mesh::Finish() {
    if (positions.empty()) {
        bounds = {};
        return;
    }
    bounds.min = bounds.max = positions[0];
    for (Vector3 p : positions) {
        bounds.min = Vector3::Min(bounds.min, p);
        bounds.max = Vector3::Max(bounds.max, p);
    }
    // Writing the test as i + 2 < size keeps it right for an empty list, where size - 2 would wrap
    // around, and skips an incomplete last triple.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vector3 a = positions[indices[i]], b = positions[indices[i + 1]], c = positions[indices[i + 2]];
        // The sum of the three corner normals stands for the outside. A degenerate triangle gives
        // a dot product of 0 and keeps its order.
        Vector3 n = normals[indices[i]] + normals[indices[i + 1]] + normals[indices[i + 2]];
        // With left-handed axes, Cross(b - a, c - a) points out of a triangle that is clockwise from outside.
        if (Vector3::Dot(Vector3::Cross(b - a, c - a), n) < 0.0f) std::swap(indices[i + 1], indices[i + 2]);
    }
}

namespace {

constexpr float kPi = Mathf::PI;

struct Builder {
    Mesh m;
    // Normalizes the normal, so callers may pass one of any non-zero length, as the cone does. The
    // returned index is what Tri and Quad take.
    std::uint32_t Add(Vector3 p, Vector3 n, Vector2 uv) {
        m.positions.push_back(p);
        m.normals.push_back(n.normalized());
        m.uvs.push_back(uv);
        return static_cast<std::uint32_t>(m.positions.size() - 1);
    }
    void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        m.indices.insert(m.indices.end(), {a, b, c});
    }
    // Corners go around the edge, and the cut runs from a to c. Either direction will do, since
    // Finish corrects the winding.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Tri(a, b, c);
        Tri(a, c, d);
    }
    /// A grid of (rows + 1) x (cols + 1) vertices from f(u, v) -> (position, normal), u and v in [0, 1].
    template <class F>
    void Grid(int cols, int rows, F&& f) {
        // Indices start after the vertices already present, so several grids and discs can share
        // one mesh. Both cols and rows must be at least 1, as they are divisors below.
        std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
        for (int r = 0; r <= rows; ++r) {
            for (int c = 0; c <= cols; ++c) {
                float u = static_cast<float>(c) / static_cast<float>(cols);
                float v = static_cast<float>(r) / static_cast<float>(rows);
                auto [p, n] = f(u, v);
                Add(p, n, {u, v});
            }
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // A row is cols + 1 vertices long, because a closed shape repeats its first column
                // at u = 1 to let the texture wrap. With 32 columns, the last cell of row 0 has i
                // = 31 and takes corners 31, 32, 65 and 64.
                std::uint32_t i = base + static_cast<std::uint32_t>(r * (cols + 1) + c);
                Quad(i, i + 1, i + static_cast<std::uint32_t>(cols) + 2,
                     i + static_cast<std::uint32_t>(cols) + 1);
            }
        }
    }
    // A fan around a centre vertex, with the first rim point repeated at the end: 32 segments make
    // 34 vertices and 32 triangles. The rim has its own vertices, so its flat normal stays apart
    // from the side wall's and the edge looks sharp.
    void Disc(float y, float radius, bool up, int segments) {
        Vector3 n = up ? Vector3::up() : Vector3::down();
        std::uint32_t centre = Add({0, y, 0}, n, {0.5f, 0.5f});
        std::uint32_t first = static_cast<std::uint32_t>(m.positions.size());
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            Add({std::cos(a) * radius, y, std::sin(a) * radius}, n,
                {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        }
        for (int i = 0; i < segments; ++i)
            Tri(centre, first + static_cast<std::uint32_t>(i), first + static_cast<std::uint32_t>(i) + 1);
    }
};

// Returns the position and unit normal. v runs from the bottom pole (0) through the equator (0.5)
// to the top pole (1), so half of its range gives a hemisphere.
std::pair<Vector3, Vector3> SpherePoint(float u, float v, float radius, float yOffset) {
    float theta = u * 2 * kPi, phi = v * kPi;
    Vector3 n{std::sin(phi) * std::cos(theta), -std::cos(phi), std::sin(phi) * std::sin(theta)};
    return {n * radius + Vector3{0, yOffset, 0}, n};
}

}  // namespace

Mesh MakePrimitive(PrimitiveType type) {
    Builder b;
    switch (type) {
        case PrimitiveType::Cube: {
            const std::array<Vector3, 6> normals = {Vector3::right(), Vector3::left(),    Vector3::up(),
                                                    Vector3::down(),  Vector3::forward(), Vector3::back()};
            for (Vector3 n : normals) {
                // The helper axis must not be parallel to n, or the cross product would be zero;
                // the top and bottom faces therefore use right instead of up.
                Vector3 t = std::fabs(n.y) > 0.5f ? Vector3::right() : Vector3::up();
                Vector3 s = Vector3::Cross(n, t);
                Vector3 c = n * 0.5f;
                std::uint32_t i0 = b.Add(c - s * 0.5f - t * 0.5f, n, {0, 0});
                std::uint32_t i1 = b.Add(c + s * 0.5f - t * 0.5f, n, {1, 0});
                std::uint32_t i2 = b.Add(c + s * 0.5f + t * 0.5f, n, {1, 1});
                std::uint32_t i3 = b.Add(c - s * 0.5f + t * 0.5f, n, {0, 1});
                // Each face has its own four vertices, 24 in all, to keep its normal flat. Since
                // Cross(s, t) is -n, this order faces inwards and Finish turns it.
                b.Quad(i0, i1, i2, i3);
            }
            break;
        }
        case PrimitiveType::Sphere:
            b.Grid(32, 16, [](float u, float v) { return SpherePoint(u, v, 0.5f, 0.0f); });
            break;
        case PrimitiveType::Cylinder:
            b.Grid(32, 1, [](float u, float v) {
                float a = u * 2 * kPi;
                Vector3 n{std::cos(a), 0, std::sin(a)};
                // y runs from -1 to 1, making the cylinder 2 high; the discs below close it at
                // those same heights.
                return std::pair{Vector3{n.x * 0.5f, v * 2 - 1, n.z * 0.5f}, n};
            });
            b.Disc(1, 0.5f, true, 32);
            b.Disc(-1, 0.5f, false, 32);
            break;
        case PrimitiveType::Capsule:
            // Lower hemisphere centred at y = -0.5, wall from -0.5 to 0.5, upper hemisphere
            // centred at 0.5: 2 high in total. The parts repeat the rings where they meet, but the
            // normals there are horizontal on both sides, so no edge shows in the shading.
            b.Grid(32, 8, [](float u, float v) { return SpherePoint(u, v * 0.5f, 0.5f, -0.5f); });
            b.Grid(32, 1, [](float u, float v) {
                float a = u * 2 * kPi;
                Vector3 n{std::cos(a), 0, std::sin(a)};
                return std::pair{Vector3{n.x * 0.5f, v - 0.5f, n.z * 0.5f}, n};
            });
            b.Grid(32, 8, [](float u, float v) { return SpherePoint(u, 0.5f + v * 0.5f, 0.5f, 0.5f); });
            break;
        case PrimitiveType::Plane:
            b.Grid(10, 10, [](float u, float v) {
                return std::pair{Vector3{u * 10 - 5, 0, v * 10 - 5}, Vector3::up()};
            });
            break;
        case PrimitiveType::Quad: {
            Vector3 n = Vector3::back();
            std::uint32_t i0 = b.Add({-0.5f, -0.5f, 0}, n, {0, 0});
            std::uint32_t i1 = b.Add({0.5f, -0.5f, 0}, n, {1, 0});
            std::uint32_t i2 = b.Add({0.5f, 0.5f, 0}, n, {1, 1});
            std::uint32_t i3 = b.Add({-0.5f, 0.5f, 0}, n, {0, 1});
            b.Quad(i0, i1, i2, i3);
            break;
        }
        case PrimitiveType::Torus:
            b.Grid(32, 16, [](float u, float v) {
                float a = u * 2 * kPi, t = v * 2 * kPi;
                Vector3 ring{std::cos(a), 0, std::sin(a)};
                Vector3 n = ring * std::cos(t) + Vector3::up() * std::sin(t);
                // The tube's centre circle has radius 0.35 and the tube 0.15, so the torus reaches
                // out to 0.5 and leaves a hole of radius 0.2.
                return std::pair{ring * 0.35f + n * 0.15f, n};
            });
            break;
        case PrimitiveType::Cone: {
            // The side normal leans up by the slope: the cone is 1 high with radius 0.5.
            const float lean = 0.5f;
            b.Grid(32, 1, [lean](float u, float v) {
                float a = u * 2 * kPi;
                Vector3 out{std::cos(a), 0, std::sin(a)};
                // The radius shrinks to 0 at v = 1, where the top row meets in one point but each
                // vertex keeps the normal of its own direction.
                float r = 0.5f * (1 - v);
                return std::pair{Vector3{out.x * r, v - 0.5f, out.z * r}, out + Vector3::up() * lean};
            });
            b.Disc(-0.5f, 0.5f, false, 32);
            break;
        }
    }
    b.m.Finish();
    // A member of a local is not moved implicitly on return, so without std::move the vertex
    // arrays would be copied.
    return std::move(b.m);
}

// Fills `out` only on success; on failure it stays as it was and outError tells the reason.
bool LoadObjMesh(const std::string& path, Mesh& out, std::string& outError) {
    tinyobj::ObjReaderConfig config;
    // The code below reads the indices in threes, so larger polygons must be split first.
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config)) {
        outError =
            "cannot read the model '" + path + "'" + (reader.Error().empty() ? "" : ": " + reader.Error());
        return false;
    }
    const auto& attrib = reader.GetAttrib();
    Mesh m;
    std::map<std::array<int, 3>, std::uint32_t> seen;
    bool missingNormals = false;
    for (const auto& shape : reader.GetShapes()) {
        for (const auto& idx : shape.mesh.indices) {
            std::array<int, 3> key{idx.vertex_index, idx.normal_index, idx.texcoord_index};
            // OBJ indexes position, normal and uv separately, so each distinct triple becomes one
            // vertex. Corners (0, 0, 0) and (0, 1, 0) share a position but get two vertices. The
            // stored number is the position count before the push, so an insertion must add
            // exactly one entry to each of the three arrays.
            auto [it, inserted] = seen.try_emplace(key, static_cast<std::uint32_t>(m.positions.size()));
            if (inserted) {
                if (idx.vertex_index < 0 ||
                    static_cast<std::size_t>(idx.vertex_index) * 3 + 2 >= attrib.vertices.size()) {
                    outError = "the model '" + path + "' has a face with a bad vertex index";
                    return false;
                }
                std::size_t v = static_cast<std::size_t>(idx.vertex_index) * 3;
                m.positions.push_back({-attrib.vertices[v], attrib.vertices[v + 1], attrib.vertices[v + 2]});
                if (idx.normal_index >= 0 &&
                    static_cast<std::size_t>(idx.normal_index) * 3 + 2 < attrib.normals.size()) {
                    std::size_t n = static_cast<std::size_t>(idx.normal_index) * 3;
                    m.normals.push_back(
                        Vector3{-attrib.normals[n], attrib.normals[n + 1], attrib.normals[n + 2]}
                            .normalized());
                } else {
                    // A placeholder keeps the arrays the same length; an index out of range counts
                    // as missing too.
                    m.normals.push_back({});
                    missingNormals = true;
                }
                if (idx.texcoord_index >= 0 &&
                    static_cast<std::size_t>(idx.texcoord_index) * 2 + 1 < attrib.texcoords.size()) {
                    std::size_t t = static_cast<std::size_t>(idx.texcoord_index) * 2;
                    m.uvs.push_back({attrib.texcoords[t], attrib.texcoords[t + 1]});
                } else {
                    m.uvs.push_back({});
                }
            }
            m.indices.push_back(it->second);
        }
    }
    if (m.indices.empty()) {
        outError = "the model '" + path + "' has no faces";
        return false;
    }
    // Mirroring x turned every face around; put the OBJ's counter-clockwise faces back to clockwise.
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
        std::swap(m.indices[i + 1], m.indices[i + 2]);
    // One missing normal is enough to recompute them all, including those the file did supply.
    if (missingNormals) {
        // Face normals summed per vertex; the faces already wind the engine's way.
        for (auto& n : m.normals)
            n = Vector3::zero();
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            Vector3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                    c = m.positions[m.indices[i + 2]];
            // Left unnormalized, its length is twice the triangle's area, so larger faces weigh
            // more in the sum.
            Vector3 n = Vector3::Cross(b - a, c - a);
            for (int k = 0; k < 3; ++k)
                m.normals[m.indices[i + k]] += n;
        }
        for (auto& n : m.normals)
            n = n.normalized();
    }
    m.Finish();
    out = std::move(m);
    return true;
}

}  // namespace rs
