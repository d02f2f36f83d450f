/*
 * Selects the fields to persist and keeps the save's JSON body in memory between calls. The body
 * is fetched once, by the first call of Objects, HasSave or Store, from a file when the world has
 * a profile folder and from a per-world map otherwise. Callers edit it through the reference that
 * Objects returns, and Store writes the whole body back to the same place.
 */
#include "platform/save/persisted_fields.h"

#include <filesystem>
#include <map>

#include "platform/core/world.h"
#include "platform/save/save_file.h"

namespace rs {

namespace {

/// Saves of a world without a profile folder, kept for as long as the world runs.
class SaveMemory final : public WorldSystem {
  public:
    explicit SaveMemory(World&) {}
    std::map<std::string, nlohmann::json> bodies;
};

}  // namespace

PersistedFields::PersistedFields(World& world, std::string fileName)
    : world_(world), fileName_(std::move(fileName)) {
    if (!world.profileDir().empty())
        path_ = (std::filesystem::path(world.profileDir()) / "saves" / fileName_).string();
}

void PersistedFields::ForEach(const std::string& markerType,
                              const std::function<void(const std::string&, const std::string&, Component&,
                                                       const FieldInfo&)>& visit) const {
    for (SceneObject* object : world_.AllObjects(true)) {
        if (!object->GetComponent(markerType)) continue;
        const std::string path = object->Path();
        for (const auto& component : object->components()) {
            const TypeInfo* type = component->Type();
            if (!type) continue;
            for (const FieldInfo& field : type->fields) {
                // With position 0, rfind matches only at the start of the name: "s_score" is
                // visited, "is_set" is not.
                if (field.name.rfind(kPrefix, 0) == 0) visit(path, type->name, *component, field);
            }
        }
    }
}

nlohmann::json& PersistedFields::Objects() {
    if (!fetched_) {
        // Set before the read, so a missing or damaged save is looked for once and not reported
        // again on later calls.
        fetched_ = true;
        if (path_.empty()) {
            auto& bodies = world_.System<SaveMemory>().bodies;
            auto it = bodies.find(fileName_);
            hasSave_ = it != bodies.end();
            if (hasSave_) body_ = it->second;
        } else {
            hasSave_ = SaveFile(path_).Read(body_, world_.log()) == SaveFile::ReadStatus::Ok;
        }
        if (hasSave_ && !(body_.contains("objects") && body_["objects"].is_object())) {
            world_.log().Error("save: '" + (path_.empty() ? fileName_ : path_) +
                               "' has no objects; the defaults are used");
            hasSave_ = false;
        }
        // Also replaces a body that was read but has no objects, so the lookup below yields an
        // object in either case.
        if (!hasSave_) body_ = {{"objects", nlohmann::json::object()}};
    }
    return body_["objects"];
}

bool PersistedFields::HasSave() {
    Objects();
    return hasSave_;
}

bool PersistedFields::Store() {
    // Fetches the body if no earlier call did, so that a Store on its own keeps what was saved
    // before.
    Objects();
    if (path_.empty()) {
        world_.System<SaveMemory>().bodies[fileName_] = body_;
    } else {
        std::string error;
        if (!SaveFile(path_).Write(body_, error)) {
            world_.log().Error("save: " + error + "; the previous save is kept");
            return false;
        }
    }
    hasSave_ = true;
    loggedFields_.clear();
    return true;
}

void PersistedFields::FieldError(const std::string& fieldKey, const std::string& message) {
    if (loggedFields_.insert(fieldKey).second) world_.log().Error(message);
}

}  // namespace rs
