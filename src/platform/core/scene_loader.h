// Builds scene objects from scene and template documents (JSON). Nothing is handed to the world until the
// whole document has been built and every reference resolved; a failure reports one error naming the file,
// the object path and the field. The format is described in docs/content.md.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace rs {

class Component;
class SceneObject;
class World;

struct BuiltObjects {
    std::vector<std::unique_ptr<SceneObject>> owned;  // every object built, parents before children
    std::vector<SceneObject*> roots;
};

class SceneLoader {
  public:
    /// Bounds of one load (a scene, or one template instantiated), templates within templates included:
    /// objects below objects, and objects in all.
    static constexpr int kMaxObjectDepth = 128;
    static constexpr int kMaxObjectsPerLoad = 20000;

    /// A scene document: {"objects": [...]}. References are paths from the scene's roots.
    static bool BuildScene(World& world, const nlohmann::json& doc, const std::string& file,
                           BuiltObjects& out, std::string& outError);
    /// A template document (one object). References are paths from the template's root ("" is the root).
    static bool BuildTemplate(World& world, const nlohmann::json& doc, const std::string& file,
                              bool fromSceneFile, BuiltObjects& out, std::string& outError);
    /// The document of a live object tree, as a template (references inside it become relative paths).
    static nlohmann::json Serialize(const SceneObject& root);
    /// Copies every designer field of `source` into `target`, a component of the same class; references
    /// keep pointing at the same objects. False with `outError` when a value does not read back.
    static bool CopyFields(const Component& source, Component& target, std::string& outError);
};

}  // namespace rs
