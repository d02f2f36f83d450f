// What the object model and the scene loader need of a world beyond its public interface: the root list,
// bare objects for the loader to fill, and handing built objects over. Engine code only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/world.h"

namespace rs::detail {

struct WorldInternals {
    static std::vector<Transform*>& MutableRoots(World& world) { return world.MutableRoots(); }
    /// A new object that belongs to `world` but is in no list yet.
    static std::unique_ptr<SceneObject> NewObject(World& world, std::string name, bool fromSceneFile) {
        return world.NewObject(std::move(name), fromSceneFile);
    }
    /// Takes objects built by the scene loader and runs Awake and OnEnable on them in scene order.
    static void Adopt(World& world, BuiltObjects&& built) { world.Adopt(std::move(built)); }
};

}  // namespace rs::detail
