// The newer auto-save manager: saves and loads the persisted fields ("s_...") of the components on every
// object that carries an `AutoSave` marker, as scene-data values in one save file.
#pragma once

#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class PersistedFields;

class AutoSaveManager : public Component {
  public:
    /// The manager is found by this object name.
    static constexpr const char* kObjectName = "AutoSaveManager";
    static void Reflect(TypeBuilder<AutoSaveManager>& t);
    AutoSaveManager();
    ~AutoSaveManager() override;

    /// The save file's name in the profile's "saves" folder.
    std::string fileName = "autosave.json";

    void Save();
    /// Loads every covered field that the save holds; a missing or bad one keeps its value (logged once).
    void Load();

    /// The manager of the world's object "AutoSaveManager"; null when there is none.
    static AutoSaveManager* Find(World& world);

  private:
    PersistedFields& Fields();
    std::unique_ptr<PersistedFields> fields_;
};

}  // namespace rs
