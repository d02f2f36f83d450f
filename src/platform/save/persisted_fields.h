// What both auto-save managers share: the persisted fields of the objects they cover, where a save lives
// (a file in the profile's "saves" folder, or the world's memory when it has no profile), and logging each
// bad field once until the next good save.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace rs {

class Component;
class World;
struct FieldInfo;

class PersistedFields {
  public:
    static constexpr const char* kPrefix = "s_";

    PersistedFields(World& world, std::string fileName);

    /// Calls `visit` for every persisted field of every component on the objects that carry a marker
    /// component of type `markerType`, with the object's path and the component's class name.
    void ForEach(const std::string& markerType,
                 const std::function<void(const std::string& objectPath, const std::string& typeName,
                                          Component& component, const FieldInfo& field)>& visit) const;

    /// The saved values by object path, class name and field: what was last read or stored (read on
    /// first use; empty when nothing was saved yet or the save was damaged). A save of another scene's
    /// objects stays in it, so one scene's save never drops another's values.
    nlohmann::json& Objects();
    /// True once a save was read or stored.
    bool HasSave();
    /// Stores Objects(); false (logged) when it could not be written, and the previous save is kept. A
    /// good save clears the fields logged as bad.
    bool Store();

    /// Logs `message` about the field once, until the next good save.
    void FieldError(const std::string& fieldKey, const std::string& message);

    const std::string& path() const { return path_; }

  private:
    World& world_;
    std::string fileName_;
    std::string path_;  // empty when the world keeps its saves in memory
    std::set<std::string> loggedFields_;
    nlohmann::json body_;
    bool fetched_ = false;
    bool hasSave_ = false;
};

}  // namespace rs
