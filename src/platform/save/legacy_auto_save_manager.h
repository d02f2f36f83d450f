// The older auto-save manager: saves and loads the persisted fields ("s_...") of the components on every
// object that carries a `LegacyAutoSave` marker, each written with the typed writer (whole numbers, reals,
// flags and text directly; other types with the `SaveType_` record registered for them) and read back in
// the same order.
#pragma once

#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class PersistedFields;

class LegacyAutoSaveManager : public Component {
  public:
    static constexpr const char* kObjectName = "LegacyAutoSaveManager";
    static void Reflect(TypeBuilder<LegacyAutoSaveManager>& t);
    LegacyAutoSaveManager();
    ~LegacyAutoSaveManager() override;

    std::string fileName = "legacy_autosave.json";

    void Save();
    void Load();

    static LegacyAutoSaveManager* Find(World& world);

  private:
    PersistedFields& Fields();
    std::unique_ptr<PersistedFields> fields_;
};

}  // namespace rs
