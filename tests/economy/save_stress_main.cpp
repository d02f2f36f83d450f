// Test helper: `save_stress PROFILE` saves over and over until it is killed. Round n stores n as the
// game-mode count (through the newer save manager) and as the coins and gift count (one stored-settings
// batch), then prints "saved n" once both are durable.
#include <cstdio>
#include <string>

#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "platform/core/world.h"
#include "platform/save/auto_save.h"
#include "platform/save/auto_save_manager.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    rs::WorldOptions options;
    options.profileDir = argv[1];
    options.logToStderr = false;
    rs::World world(options);
    auto& manager = world.CreateObject(rs::AutoSaveManager::kObjectName).AddComponent<rs::AutoSaveManager>();
    rs::SceneObject& object = world.CreateObject("TimeCounter");
    object.AddComponent<rs::AutoSave>();
    auto& tc = object.AddComponent<rs::TimeCounter>();
    for (int n = 1;; ++n) {
        tc.s_currGameModeTime = n;
        manager.Save();
        {
            rs::StoredSettings::Batch batch(world.settings());
            world.settings().Set(rs::keys::CurrentCoins, n);
            world.settings().Set(rs::keys::CurrGiftTime, n);
        }
        if (world.log().Count(rs::LogLevel::Error) > 0) {
            std::fprintf(stderr, "%s\n", world.log().Entries().back().message.c_str());
            return 1;
        }
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}
