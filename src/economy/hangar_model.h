// The hangar's pictures of helicopters: what shows of a helicopter template (its transforms, meshes and
// renderers), without the controls, physics, sound or "Player" tag that would make it a second helicopter
// for the flight controls and the stage to find.
#pragma once

#include <string_view>

namespace rs {

class SceneObject;
class Transform;
class World;

/// A model of the template below `parent`, on the layer "UI", its root at the template's own local pose;
/// null (logged by the world) when there is no such template.
SceneObject* ShowTemplateModel(World& world, std::string_view templateName, Transform& parent);

}  // namespace rs
