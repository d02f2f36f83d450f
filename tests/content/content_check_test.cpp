// The content check: every scene and template of the project loads, with every component, field and reference
// known; the scene list names only scenes that exist; template-wide rules (where shadows fall).
#include <gtest/gtest.h>

#include "flight/shadow.h"
#include "testing/test_world.h"

namespace rs {
namespace {

std::string LastLog(World& world) {
    return world.log().Entries().empty() ? "" : world.log().Entries().back().message;
}

TEST(ContentCheck, EverySceneLoads) {
    auto content = testing::ProjectContent();
    ASSERT_FALSE(content->SceneList().empty());
    for (const std::string& name : content->SceneList())
        EXPECT_NE(content->Scene(name), nullptr) << name;
    for (const std::string& scene : content->List("scenes")) {
        SCOPED_TRACE(scene);
        auto world = testing::MakeWorld(content);
        EXPECT_TRUE(world->LoadSceneNow(scene)) << LastLog(*world);
        world->StepFrames(2, 1.0f / 60.0f);
    }
}

TEST(ContentCheck, EveryTemplateInstantiates) {
    auto content = testing::ProjectContent();
    auto world = testing::MakeWorld(content);
    for (const char* folder : {"templates", "resources"}) {
        for (const std::string& name : content->List(folder)) {
            SCOPED_TRACE(name);
            SceneObject* o = world->Instantiate(name);
            EXPECT_NE(o, nullptr) << LastLog(*world);
            world->Destroy(o);
        }
    }
}

// Rounds fly on the "Bullet" layer: a shadow that fell on them would jump up to every round passing under
// its vehicle.
TEST(ContentCheck, ShadowsFallOnTheGroundAndPropsButNotOnRounds) {
    auto content = testing::ProjectContent();
    auto world = testing::MakeWorld(content);
    const int rounds = world->NameToLayer("Bullet");
    ASSERT_GE(rounds, 0);
    int shadows = 0;
    for (const std::string& name : content->List("templates")) {
        SCOPED_TRACE(name);
        SceneObject* o = world->Instantiate(name);
        ASSERT_NE(o, nullptr) << LastLog(*world);
        for (const Shadow* shadow : o->GetComponentsInChildren<Shadow>(true)) {
            ++shadows;
            EXPECT_EQ(shadow->groundLayers & (1 << rounds), 0);
            EXPECT_NE(shadow->groundLayers & 1, 0) << "the default layer holds the ground and the props";
            EXPECT_EQ(shadow->groundLayers & (1 << 2), 0) << "Ignore Raycast";
        }
        world->Destroy(o);
    }
    EXPECT_GE(shadows, 6);
}

}  // namespace
}  // namespace rs
