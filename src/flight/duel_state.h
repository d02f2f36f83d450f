// What the flight components read of a duel: whether the scene is a duel scene, whether its match has
// started and the own player id. A scene without a tracking configuration is a single-player scene.
#pragma once

namespace rs {

class World;

struct DuelState {
    bool multiplayer = false;
    bool matchStarted = false;
    /// -1 while unknown, 0 the host, 1 and up the others.
    int playerNetworkId = -1;

    static DuelState Read(const World& world);
};

}  // namespace rs
