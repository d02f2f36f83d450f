/*
 * Copies the persisted fields of marked components between the running world and one JSON tree.
 * Save puts each field's value into the tree under object path, class name and field name, then
 * stores the tree; Load walks the same fields and looks each one up by those three keys. Both work
 * through one PersistedFields object, which Fields creates on first use and which picks the fields
 * and holds the storage.
 */
#include "platform/save/auto_save_manager.h"
#include "platform/core/type_builder.h"

#include "platform/core/world.h"
#include "platform/save/auto_save.h"
#include "platform/save/persisted_fields.h"
#include "platform/save/save_stream.h"

namespace rs {

void AutoSaveManager::Reflect(TypeBuilder<AutoSaveManager>& t) {
    t.Field("fileName", &AutoSaveManager::fileName)
        .Method("Save", &AutoSaveManager::Save)
        .Method("Load", &AutoSaveManager::Load);
}
RS_COMPONENT(AutoSaveManager)
RS_COMPONENT(AutoSave)

AutoSaveManager::AutoSaveManager() = default;
AutoSaveManager::~AutoSaveManager() = default;

PersistedFields& AutoSaveManager::Fields() {
    // The file name is taken here once, so fileName has to be set before the first Save or Load; a
    // later change has no effect on this manager.
    if (!fields_) fields_ = std::make_unique<PersistedFields>(world(), fileName);
    return *fields_;
}

AutoSaveManager* AutoSaveManager::Find(World& world) {
    SceneObject* object = world.Find(kObjectName);
    return object ? object->GetComponent<AutoSaveManager>() : nullptr;
}

void AutoSaveManager::Save() {
    PersistedFields& fields = Fields();
    nlohmann::json& objects = fields.Objects();
    PlainFieldWriteContext ctx;
    fields.ForEach("AutoSave", [&](const std::string& path, const std::string& type, Component& component,
                                   const FieldInfo& field) {
        // Indexing creates the missing levels and overwrites an existing value, while entries of
        // objects that are not visited stay as they were.
        field.write(component, objects[path][type][field.name], ctx);
    });
    fields.Store();
}

void AutoSaveManager::Load() {
    PersistedFields& fields = Fields();
    if (!fields.HasSave()) return;
    const nlohmann::json& objects = fields.Objects();
    fields.ForEach("AutoSave", [&](const std::string& path, const std::string& type, Component& component,
                                   const FieldInfo& field) {
        auto object = objects.find(path);
        if (object == objects.end() || !object->is_object()) return;  // not saved yet
        auto saved = object->find(type);
        if (saved == object->end() || !saved->is_object()) return;
        const std::string key = path + " " + type + "." + field.name;
        auto value = saved->find(field.name);
        // An object or class absent from the save was skipped silently above; a field absent from
        // a class that was saved is reported.
        if (value == saved->end()) {
            fields.FieldError(key, "save: " + type + "." + field.name + " of '" + path +
                                       "' is missing from the save; it keeps its value");
            return;
        }
        PlainFieldContext ctx;
        if (!field.read(component, *value, ctx))
            fields.FieldError(key, "save: " + type + "." + field.name + " of '" + path + "': " + ctx.error +
                                       "; it keeps its value");
    });
}

}  // namespace rs
