/*
 * Saves the fields of marked components as sequences of tagged values. Saving takes a field
 * through two forms: its scene-data JSON from the reflected writer, then the tagged items that
 * WriteValue makes from it; loading goes back the same way through ReadValue and the reflected
 * reader. The type names handled in WriteValue, in ReadValue and in Load's check have to agree, or
 * a saved field could not be read again. Field selection and storage come from PersistedFields.
 */
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/core/type_builder.h"

#include "platform/core/world.h"
#include "platform/save/auto_save.h"
#include "platform/save/persisted_fields.h"
#include "platform/save/save_stream.h"

namespace rs {

void LegacyAutoSaveManager::Reflect(TypeBuilder<LegacyAutoSaveManager>& t) {
    t.Field("fileName", &LegacyAutoSaveManager::fileName)
        .Method("Save", &LegacyAutoSaveManager::Save)
        .Method("Load", &LegacyAutoSaveManager::Load);
}
RS_COMPONENT(LegacyAutoSaveManager)
RS_COMPONENT(LegacyAutoSave)

namespace {

/// Writes a field's scene-data value with the typed writer; "" or why it cannot be written.
std::string WriteValue(SaveWriter& w, const std::string& typeName, const nlohmann::json& value) {
    PlainFieldContext ctx;
    if (typeName == "int") {
        int v = 0;
        // A failed conversion returns before anything is written, and the context's message
        // becomes the reason that Save logs.
        if (!FieldCodec<int>::Read(value, v, ctx)) return ctx.error;
        w.WriteInt32(v);
    } else if (typeName == "float") {
        float v = 0;
        if (!FieldCodec<float>::Read(value, v, ctx)) return ctx.error;
        w.WriteSingle(v);
    } else if (typeName == "bool") {
        w.WriteBoolean(value.is_boolean() && value.get<bool>());
    } else if (typeName == "string") {
        w.WriteString(value.is_string() ? value.get_ref<const std::string&>() : std::string());
    } else if (const SaveRecords::Entry* record = SaveRecords::Global().Find(typeName)) {
        if (!record->write(w, value)) return "its value does not fit its record";
    } else {
        return "no record is registered for its type (" + typeName + ")";
    }
    return {};
}

// Undoes WriteValue for one field. The last line dereferences the record it finds, so the type
// must be one of the four built-in names or registered; Load makes sure of that first. A failed
// read does not show in the result, so the caller has to ask the reader.
nlohmann::json ReadValue(SaveReader& r, const std::string& typeName) {
    if (typeName == "int") return r.ReadInt32();
    if (typeName == "float") return r.ReadSingle();
    if (typeName == "bool") return r.ReadBoolean();
    if (typeName == "string") return r.ReadString();
    return SaveRecords::Global().Find(typeName)->read(r);
}

}  // namespace

LegacyAutoSaveManager::LegacyAutoSaveManager() = default;
// Defined here, where PersistedFields is a complete type, because the unique_ptr has to delete it.
LegacyAutoSaveManager::~LegacyAutoSaveManager() = default;

PersistedFields& LegacyAutoSaveManager::Fields() {
    // Bound to fileName as it is at the first Save or Load; later changes to it are not picked up.
    if (!fields_) fields_ = std::make_unique<PersistedFields>(world(), fileName);
    return *fields_;
}

LegacyAutoSaveManager* LegacyAutoSaveManager::Find(World& world) {
    SceneObject* object = world.Find(kObjectName);
    return object ? object->GetComponent<LegacyAutoSaveManager>() : nullptr;
}

void LegacyAutoSaveManager::Save() {
    PersistedFields& fields = Fields();
    nlohmann::json& objects = fields.Objects();
    PlainFieldWriteContext writeCtx;
    fields.ForEach("LegacyAutoSave", [&](const std::string& path, const std::string& type,
                                         Component& component, const FieldInfo& field) {
        nlohmann::json value;
        field.write(component, value, writeCtx);
        // One writer per field gives each field a sequence of its own, which Load can read from
        // the start and check for leftovers. An int field of 7 becomes [["Int32", 7]].
        SaveWriter writer;
        const std::string problem = WriteValue(writer, field.typeName, value);
        if (!problem.empty()) {
            fields.FieldError(
                path + " " + type + "." + field.name,
                "save: " + type + "." + field.name + " of '" + path + "' is not saved: " + problem);
            // Ends the work for this field only. A value saved for it earlier, if there is one,
            // stays in the tree.
            return;
        }
        objects[path][type][field.name] = writer.items();
    });
    fields.Store();
}

void LegacyAutoSaveManager::Load() {
    PersistedFields& fields = Fields();
    if (!fields.HasSave()) return;
    const nlohmann::json& objects = fields.Objects();
    fields.ForEach("LegacyAutoSave", [&](const std::string& path, const std::string& type,
                                         Component& component, const FieldInfo& field) {
        auto object = objects.find(path);
        if (object == objects.end() || !object->is_object()) return;
        auto saved = object->find(type);
        if (saved == object->end() || !saved->is_object()) return;
        const std::string key = path + " " + type + "." + field.name;
        const std::string where = "save: " + type + "." + field.name + " of '" + path + "'";
        // Has to come before ReadValue, which relies on the record being there.
        if (field.typeName != "int" && field.typeName != "float" && field.typeName != "bool" &&
            field.typeName != "string" && !SaveRecords::Global().Find(field.typeName))
            return;  // never saved: reported when saving
        auto items = saved->find(field.name);
        if (items == saved->end()) {
            fields.FieldError(key, where + " is missing from the save; it keeps its value");
            return;
        }
        SaveReader reader(*items);
        const nlohmann::json value = ReadValue(reader, field.typeName);
        // A leftover item means the sequence does not match the field's type: for an int field,
        // [["Int32", 7], ["Int32", 8]] yields 7 but leaves the second item unread, so the field is
        // not touched.
        if (reader.failed() || !reader.atEnd()) {
            fields.FieldError(key, where + ": " +
                                       (reader.failed() ? reader.error() : "more values than its type has") +
                                       "; it keeps its value");
            return;
        }
        PlainFieldContext ctx;
        if (!field.read(component, value, ctx))
            fields.FieldError(key, where + ": " + ctx.error + "; it keeps its value");
    });
}

}  // namespace rs
