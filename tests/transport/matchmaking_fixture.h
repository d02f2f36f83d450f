// A world with a MatchmakingManager and its EngineNetworkManager for tests against a directory on loopback,
// stepped frame by frame while the real replies arrive.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/world.h"
#include "testing/test_world.h"
#include "transport/matchmaking_manager.h"

namespace rs::testing {

/// A UDP port on loopback that nothing uses at the moment.
inline int FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
    close(s);
    return ntohs(at.sin_port);
}

struct MatchmakingPeer {
    explicit MatchmakingPeer(const std::string& directoryUrl, const std::string& secret,
                             std::uint64_t seed = 1)
        : world(MakeWorld(nullptr, seed)) {
        SceneObject& object = world->CreateObject("MatchmakingManager");
        network = &object.AddComponent<EngineNetworkManager>();
        network->networkPort = FreeUdpPort();
        manager = &object.AddComponent<DirectConnectionMatchmaking::MatchmakingManager>();
        manager->networkManager = &object;
        manager->sqlDatabaseUrl = directoryUrl;
        manager->secretKey = secret;
        // The same server carries the relay service at "/relay".
        network->relayUrl = directoryUrl.substr(0, directoryUrl.rfind('/') + 1) + "relay?";
    }
    /// Reads this device's public address from the directory, as a host does before it lists itself.
    bool ReadPublicAddress() {
        return StepUntil([this] { return !manager->UpnpDevicePublicIpAddress().empty(); });
    }
    /// Steps frames of `dt` (with a moment of real time for the sockets) until the condition holds.
    bool StepUntil(const std::function<bool()>& condition, int maxFrames = 2000, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            world->Step(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    /// Steps until every directory request has been answered.
    bool Settle() {
        return StepUntil([this] { return manager->RequestsInFlight() == 0; });
    }
    std::size_t Logged(const std::string& text) const { return world->log().Count(LogLevel::Info, text); }

    std::unique_ptr<World> world;
    EngineNetworkManager* network = nullptr;
    DirectConnectionMatchmaking::MatchmakingManager* manager = nullptr;
};

}  // namespace rs::testing
