// The Internet lobby's autopilot in the duel scene against a real rotorstage-backend on loopback: with the
// login of the settings it registers, logs in and asks for a match of the selected type; a refused login
// or a missing password ends the run with the reason, and the password is never logged.
#include "autopilot/lobby_autopilot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/config/service_settings.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "testing/backend_process.h"
#include "testing/test_world.h"
#include "transport/backend_lobby_manager.h"

namespace rs {
namespace {

/// A duel scene whose lobby the autopilot drives with these backend settings.
std::unique_ptr<World> LobbyWorld(const testing::BackendProcess& server, const testing::BackendFiles& files,
                                  const std::string& profile,
                                  const std::vector<std::pair<std::string, std::string>>& login) {
    // Failures here are EXPECT, not ASSERT: a fatal assertion returns without a value, which a
    // function returning a world cannot do.
    auto services = std::make_shared<ServiceSettings>();
    std::string error;
    EXPECT_TRUE(services->Set("backend.host", "127.0.0.1", error)) << error;
    EXPECT_TRUE(services->Set("backend.port", std::to_string(server.port()), error)) << error;
    EXPECT_TRUE(services->Set("backend.ca-file", files.CertFile(), error)) << error;
    // Only the pairs given are set, so a caller tests a missing user or password by leaving its
    // key out.
    for (const auto& [key, value] : login)
        EXPECT_TRUE(services->Set(key, value, error)) << error;
    WorldOptions options;
    options.content = testing::ProjectContent();
    options.logToStderr = false;
    options.profileDir = profile;
    options.services = services;
    auto world = std::make_unique<World>(std::move(options));
    EXPECT_TRUE(world->LoadSceneNow("DuelContainers"));
    return world;
}

/// Steps in real time until `done` or the world quits; false after 30 s.
bool RunUntil(World& world, const std::function<bool()>& done) {
    // The deadline is in wall time because the backend is another process, whose answers do not
    // follow the world's clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && !world.QuitRequested()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Each step advances the game by 1/60 s but sleeps only 2 ms, so the game runs up to about
        // eight times faster than real time: at most 15000 steps, or 250 game seconds, before the
        // deadline.
        world.Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked again because the loop also ends when the world quits: a quit without the awaited
    // state gives false, while a state reached in that same last step still counts.
    return done();
}

TEST(LobbyAutopilot, RegistersLogsInAndAsksForTheSelectedMatchType) {
    // The 60 s a player may wait in the queue outlast the 30 s of RunUntil, so the lone search
    // cannot expire during the test.
    testing::BackendFiles files(60);
    testing::BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    // Declared before the world, so the directory is removed only after the world is destroyed.
    testing::TempDir profile;
    auto world = LobbyWorld(server, files, profile.path(),
                            {{"backend.user", "ann"}, {"backend.password", "pw-of-ann-3"}});
    LobbyAutopilot::Attach(*world, true);
    // Waits on the backend's log rather than the autopilot's, which proves that the request
    // arrived there.
    ASSERT_TRUE(RunUntil(*world, [&] {
        return server.Log().find("user ann is looking for a match of containers") != std::string::npos;
    })) << server.Log();
    EXPECT_TRUE(world->log().Contains("Autopilot: registered ann"));
    EXPECT_TRUE(world->log().Contains("Autopilot: logged in as ann"));
    EXPECT_TRUE(world->Instance<BackendLobbyManager>()->authenticated);
    EXPECT_FALSE(world->QuitRequested());
    for (const LogEntry& e : world->log().Entries())
        EXPECT_EQ(e.message.find("pw-of-ann-3"), std::string::npos) << e.message;
}

TEST(LobbyAutopilot, ARefusedLoginOrAMissingPasswordEndsTheRunWithTheReason) {
    testing::BackendFiles files;
    testing::BackendProcess server(files);
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    testing::BackendTestClient client(server.port(), files.CertFile());
    ASSERT_TRUE(client.WaitUp());
    // Bob must exist beforehand, so that the first case fails on its wrong password and not on an
    // unknown user.
    ASSERT_TRUE(client.Register("bob", "right-pw"));
    const struct {
        std::vector<std::pair<std::string, std::string>> login;
        const char* why;
    } cases[] = {
        {{{"backend.user", "bob"}, {"backend.password", "wrong-pw"}},
         "Autopilot: the game backend refused the login of bob"},
        {{{"backend.user", "bob"}},
         "Autopilot: no password: set backend.password in the settings file or the environment "
         "(ROTORSTAGE_BACKEND_PASSWORD), or log in once in the lobby"},
        {{{"backend.password", "right-pw"}},
         "Autopilot: no login name: set backend.user (--backend-user) or log in once in the lobby"},
    };
    for (const auto& c : cases) {
        // A fresh profile for each case keeps anything stored by an earlier one from filling in
        // the login that this case leaves out.
        testing::TempDir profile;
        auto world = LobbyWorld(server, files, profile.path(), c.login);
        LobbyAutopilot::Attach(*world, false);
        // Quitting is itself the awaited state, so this is false only when the 30 s run out.
        EXPECT_TRUE(RunUntil(*world, [&] { return world->QuitRequested(); })) << c.why;
        bool found = false;
        // The whole message and its level must match, so a reason logged as mere information fails
        // the case.
        for (const LogEntry& e : world->log().Entries())
            found = found || (e.level == LogLevel::Error && e.message == c.why);
        EXPECT_TRUE(found) << c.why;
        EXPECT_FALSE(world->Instance<BackendLobbyManager>()->authenticated);
    }
}

}  // namespace
}  // namespace rs
