// What gameplay reads of a duel, and the one lookup of the own vehicle that the controls, the spawn button
// and the modes share. A scene without a tracking configuration is a single-player scene.
#pragma once

namespace rs {

class SceneObject;
class World;

struct DuelState {
    bool multiplayer = false;
    bool matchStarted = false;
    /// -1 while unknown, 0 the host, 1 and up the others.
    int playerNetworkId = -1;

    static DuelState Read(const World& world);
};

/// The own vehicle: in a duel the first object tagged "Player" named by the own player id in decimal,
/// otherwise the first active object tagged "Player"; null when there is none.
SceneObject* FindOwnVehicle(const World& world);

}  // namespace rs
