// Primitive shapes and OBJ models: sizes, normals and clockwise winding seen from outside.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/render/mesh.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

/// Triangles (with an area) whose left-handed face normal, clockwise from outside, disagrees with their
/// vertex normals.
int InwardTriangles(const Mesh& m) {
    // Stays 0 for an empty mesh, because the loop bound adds 2 to the index instead of subtracting
    // from an unsigned size that could wrap. One or two leftover indices are skipped.
    int bad = 0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vector3 a = m.positions[m.indices[i]], b = m.positions[m.indices[i + 1]],
                c = m.positions[m.indices[i + 2]];
        // The sum is not normalised, since only the sign of its dot product with the face is used.
        Vector3 n = m.normals[m.indices[i]] + m.normals[m.indices[i + 1]] + m.normals[m.indices[i + 2]];
        // For corners (0,0,0), (0,1,0), (1,0,0), which run clockwise when seen from -z, the cross
        // product is (0,0,-1), so it points at the viewer. Swapping two corners would flip it.
        Vector3 face = Vector3::Cross(b - a, c - a);
        // A triangle collapsed to a line or a point has a cross product near zero and no direction
        // to judge, so it is not counted. A dot product of exactly 0 does count as bad.
        if (face.magnitude() > 1e-7f && Vector3::Dot(face, n) <= 0) ++bad;
    }
    return bad;
}

TEST(Mesh, PrimitivesHaveTheirSizesAndFaceOutwards) {
    struct Case {
        PrimitiveType type;
        Vector3 size;
        bool closed;
    };
    // A 0 in a size marks a flat shape. Flat shapes are not closed, so they skip the test of
    // normals against positions.
    const Case cases[] = {
        {PrimitiveType::Cube, {1, 1, 1}, true},     {PrimitiveType::Sphere, {1, 1, 1}, true},
        {PrimitiveType::Cylinder, {1, 2, 1}, true}, {PrimitiveType::Capsule, {1, 2, 1}, true},
        {PrimitiveType::Plane, {10, 0, 10}, false}, {PrimitiveType::Quad, {1, 1, 0}, false},
        {PrimitiveType::Torus, {1, 0.3f, 1}, true}, {PrimitiveType::Cone, {1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EnumNames(static_cast<PrimitiveType*>(nullptr))[static_cast<int>(c.type)]);
        Mesh m = MakePrimitive(c.type);
        ASSERT_GT(m.indices.size(), 0u);
        ASSERT_EQ(m.indices.size() % 3, 0u);
        // InwardTriangles looks up normals by position index, so both arrays need the same length.
        EXPECT_EQ(m.normals.size(), m.positions.size());
        EXPECT_EQ(m.uvs.size(), m.positions.size());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.bounds.size()[k], c.size[k], 1e-3f);
        // With the bounds centred on the origin, a vertex position can also serve as its outward
        // direction in the loop below.
        EXPECT_NEAR(m.bounds.center().magnitude(), 0.0f, 1e-3f);
        EXPECT_EQ(InwardTriangles(m), 0);
        if (c.closed) {
            // Every vertex normal points away from the centre line of a closed convex-ish shape.
            for (std::size_t i = 0; i < m.positions.size(); ++i) {
                // The inner side of the ring has normals that point towards the axis: at (r,0,0)
                // the normal is (-1,0,0), and its dot product with the position is -r.
                if (c.type == PrimitiveType::Torus) break;
                Vector3 p = m.positions[i];
                EXPECT_GE(Vector3::Dot(m.normals[i], p), -1e-4f) << i;
            }
        }
    }
    // Fixes which way the open shapes face. If winding and normals were both reversed,
    // InwardTriangles would still return 0.
    EXPECT_NEAR(MakePrimitive(PrimitiveType::Plane).normals[0].y, 1, 1e-6f);
    EXPECT_NEAR(MakePrimitive(PrimitiveType::Quad).normals[0].z, -1, 1e-6f);
}

TEST(Mesh, ObjModelsAreMirroredIntoLeftHandedAxes) {
    testing::TempDir dir;
    // A right-handed, counter-clockwise triangle at x = 1 facing +z, without normals.
    std::ofstream(dir.path() + "/tri.obj")
        << "v 1 0 0\nv 2 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
    Mesh m;
    std::string error;
    ASSERT_TRUE(LoadObjMesh(dir.path() + "/tri.obj", m, error)) << error;
    ASSERT_EQ(m.indices.size(), 3u);
    EXPECT_NEAR(m.bounds.min.x, -2, 1e-6f);
    EXPECT_NEAR(m.bounds.max.x, -1, 1e-6f);
    // Mirroring keeps the face towards +z; the winding is now clockwise seen from there.
    EXPECT_NEAR(m.normals[0].z, 1, 1e-5f);
    // Mirrored, the corners are (-1,0,0), (-2,0,0), (-1,1,0). In file order their cross product is
    // (0,0,-1), against the +z normal, so the loader has to reverse the order as well as negate x.
    EXPECT_EQ(InwardTriangles(m), 0);

    struct Bad {
        const char* text;
        const char* message;
    };
    // The first text has a face that names vertices 2 and 3 when only one exists; the second has
    // no face at all.
    for (Bad b : {Bad{"v 0 0 0\nf 1 2 3\n", "bad vertex index"}, Bad{"# nothing\n", "has no faces"}}) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it. Opening it again in the next round replaces the
        // old text.
        std::ofstream(dir.path() + "/bad.obj") << b.text;
        EXPECT_FALSE(LoadObjMesh(dir.path() + "/bad.obj", m, error)) << b.text;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
    EXPECT_FALSE(LoadObjMesh(dir.path() + "/missing.obj", m, error));
}

TEST(Mesh, FiltersFindPrimitivesAndRefuseOutsidePaths) {
    auto world = testing::MakeWorld();
    SceneObject& o = world->CreateObject("Box");
    o.transform().SetPosition({1, 2, 3});
    o.transform().SetLocalScale({2, 1, 4});
    auto& filter = o.AddComponent<MeshFilter>();
    auto& renderer = o.AddComponent<MeshRenderer>();
    filter.mesh = "Cube";
    Bounds b = renderer.bounds();
    // The unit cube is scaled and then moved: x is 1 - 2 * 0.5 = 0 and z is 3 + 4 * 0.5 = 5, so
    // the bounds are in world space.
    EXPECT_NEAR(b.min.x, 0, 1e-5f);
    EXPECT_NEAR(b.max.z, 5, 1e-5f);
    EXPECT_EQ(filter.sharedMesh(), world->System<RenderSystem>().GetMesh("Cube"));  // shared, built once
    // Assigning another name is enough for the next sharedMesh call to look it up again. This one
    // is turned down by its form, with a different message from the well-formed path below that
    // has no file.
    filter.mesh = "../../etc/passwd";
    EXPECT_EQ(filter.sharedMesh(), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "is neither a primitive nor a content path"));
    filter.mesh = "models/none.obj";
    EXPECT_EQ(filter.sharedMesh(), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "cannot read the model"));
    Bounds none = renderer.bounds();
    // Without a mesh the bounds still start at the object's position, not at the world origin.
    EXPECT_EQ(none.min, o.transform().position());
}

}  // namespace
}  // namespace rs
