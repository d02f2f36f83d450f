// Materials from scene data and code, and the shared post-processing profiles.
#include <gtest/gtest.h>

#include "platform/render/mesh_renderer.h"
#include "platform/render/post_process_layer.h"
#include "platform/render/render_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Materials and post-processing profiles both start as JSON in a content library, which is filled
// before the world is made from it. The material test reads scene values through shader property
// names and checks that named setters and plain fields reach the same data. The profile test looks
// profiles up by name from camera components and covers sharing, defaults and refusals. The two
// differ in ownership: a material belongs to one renderer, a profile to every layer that names it.
TEST(Material, SceneDataAndNamedProperties) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddScene("S", nlohmann::json::parse(R"({"objects": [{"name": "Pane", "components": [
        {"type": "MeshRenderer", "material": {"shader": "Transparent", "color": [1, 0, 0, 0.5],
         "mainTexture": "builtin/checker", "mainTextureOffset": [0.25, 0], "mainTextureScale": [2, 2],
         "normalTextureScale": [3, 3], "floats": [{"name": "_Glossiness", "value": 0.7}]}}]}]})"));
    auto world = testing::MakeWorld(content);
    ASSERT_TRUE(world->LoadSceneNow("S"));
    // This is a reference into the component, so the later checks see the renderer's own material
    // and not a copy.
    Material& m = world->Find("Pane")->GetComponent<MeshRenderer>()->material;
    EXPECT_EQ(m.shader, ShaderKind::Transparent);
    EXPECT_EQ(m.color.a, 0.5f);
    EXPECT_EQ(m.GetTextureOffset("_MainTex"), (Vector2{0.25f, 0}));
    EXPECT_EQ(m.GetTextureScale("_BumpMap"), (Vector2{3, 3}));
    EXPECT_FLOAT_EQ(m.GetFloat("_Glossiness"), 0.7f);
    EXPECT_FALSE(m.ZWrite());  // transparent by default
    // An explicit _ZWrite value overrides the default that comes from the shader kind.
    m.SetFloat("_ZWrite", 1);
    EXPECT_TRUE(m.ZWrite());
    m.SetTextureOffset("_MainTex", {0, 0.5f});
    m.SetTextureScale("_BumpMap", {1, 1});
    EXPECT_EQ(m.mainTextureOffset, (Vector2{0, 0.5f}));
    EXPECT_EQ(m.normalTextureScale, (Vector2{1, 1}));
    m.SetColor("_Color", Color::green());
    EXPECT_EQ(m.color, Color::green());
    // The second argument is returned when the material has no float of that name.
    EXPECT_EQ(m.GetFloat("_Missing", 3.0f), 3.0f);

    // Each renderer keeps its own material: copying the object copies it.
    SceneObject* copy = world->Instantiate(*world->Find("Pane"));
    copy->GetComponent<MeshRenderer>()->material.color = Color::blue();
    EXPECT_EQ(m.color, Color::green());

    auto image = world->System<RenderSystem>().GetImage("builtin/checker");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(world->System<RenderSystem>().GetImage("builtin/none"), nullptr);
    // A file path is treated like an unknown image name: the result is null and nothing is read
    // from disk.
    EXPECT_EQ(world->System<RenderSystem>().GetImage("/etc/hosts"), nullptr);
    // The count covers the whole test, so the two failed lookups are the only errors and loading
    // the scene logged none.
    EXPECT_EQ(world->log().Count(LogLevel::Error), 2u);
}

TEST(PostProcessing, ProfilesAreSharedAndCheckedWhenLoaded) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddDocument(
        "postprocessing/Game",
        nlohmann::json::parse(
            R"({"colorGrading": {"postExposure": 0.5, "contrast": 10}, "ambientOcclusion": {"enabled": false}})"));
    // An empty section still counts as present and takes its defaults, such as the radius of 0.3
    // checked below, while a section left out reads as null.
    content->AddDocument("postprocessing/NoGrading", nlohmann::json::parse(R"({"ambientOcclusion": {}})"));
    content->AddDocument("postprocessing/Bad",
                         nlohmann::json::parse(R"({"colorGrading": {"contrast": 500}})"));
    content->AddDocument("postprocessing/Typo", nlohmann::json::parse(R"({"colourGrading": {}})"));
    auto world = testing::MakeWorld(content);
    auto& a = world->CreateObject("Cam A").AddComponent<PostProcessLayer>();
    auto& b = world->CreateObject("Cam B").AddComponent<PostProcessLayer>();
    a.profileName = b.profileName = "Game";
    ASSERT_NE(a.colorGrading(), nullptr);
    EXPECT_FLOAT_EQ(a.colorGrading()->postExposure, 0.5f);
    a.colorGrading()->contrast = 60;
    EXPECT_FLOAT_EQ(b.colorGrading()->contrast, 60);  // one profile for both cameras
    EXPECT_FALSE(b.ambientOcclusion()->enabled);

    // A new name takes effect at the next access, with no reload call; the other layer keeps its
    // own name.
    b.profileName = "NoGrading";
    EXPECT_EQ(b.colorGrading(), nullptr);
    ASSERT_NE(b.ambientOcclusion(), nullptr);
    EXPECT_FLOAT_EQ(b.ambientOcclusion()->radius, 0.3f);

    struct Case {
        const char* name;
        const char* message;
    };
    // The cases are a value out of range, an unknown key and a name with no document; each must
    // leave its own message in the log.
    for (Case c : {Case{"Bad", "'contrast' must be a number from -100"},
                   Case{"Typo", "unknown setting 'colourGrading'"},
                   Case{"Missing", "post-processing profile 'Missing'"}}) {
        b.profileName = c.name;
        EXPECT_EQ(b.colorGrading(), nullptr) << c.name;
        EXPECT_EQ(b.ambientOcclusion(), nullptr) << c.name;
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, c.message)) << c.name;
        // This is the third access under the same failed name, after the two section reads, and
        // the count must still be one. A layer asked every frame would otherwise flood the log.
        b.profile();
        EXPECT_EQ(world->log().Count(LogLevel::Error, c.message), 1u) << "logged once";
    }
}

}  // namespace
}  // namespace rs
