// The debug console object: present in every scene that has one while "DebugOn" is 1, gone from the next
// scene load after 0 is stored.
#include <gtest/gtest.h>

#include "economy/settings_keys.h"
#include "platform/ui/log_console.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {
namespace {

// Both scenes hold the same object, with EnableDebugConsole beside the LogConsole, so whether a
// console is found follows from the stored setting and not from the scene. The searches go by
// component type, and the button lookups show that the console's interface comes and goes with it.
TEST(DebugConsole, IsThereOnlyWhileDebugOnIsOne) {
    auto content = std::make_shared<ContentLibrary>();
    for (const char* scene : {"Menu", "Missions"}) {
        content->AddScene(scene, nlohmann::json::parse(R"({"objects": [
          {"name": "DebugConsole", "components": [{"type": "EnableDebugConsole"}, {"type": "LogConsole"}]}]})"));
    }
    auto world = MakeWorld(content);
    ASSERT_TRUE(world->LoadSceneNow("Menu"));
    EXPECT_EQ(world->FindObjectOfType<LogConsole>(), nullptr) << "off by default";

    world->settings().Set(keys::DebugOn, 1);
    // Menu is already running, so Missions goes first and each load is a change of scene.
    for (const char* scene : {"Missions", "Menu"}) {
        world->LoadScene(scene);
        world->Step(0.02f);
        world->Step(0.02f);
        EXPECT_NE(world->FindObjectOfType<LogConsole>(), nullptr) << scene;
        EXPECT_NE(world->System<UiSystem>().overlay().FindButton("Log: older"), nullptr) << scene;
    }

    world->settings().Set(keys::DebugOn, 0);
    // Nothing is stepped or loaded after storing 0, so this pins down that the stored value alone
    // leaves a live console alone.
    EXPECT_NE(world->FindObjectOfType<LogConsole>(), nullptr) << "the scene running keeps its console";
    world->LoadScene("Missions");
    world->Step(0.02f);
    world->Step(0.02f);
    EXPECT_EQ(world->FindObjectOfType<LogConsole>(), nullptr);
    EXPECT_EQ(world->System<UiSystem>().overlay().FindButton("Log: older"), nullptr);
}

}  // namespace
}  // namespace rs::testing
