// The save package's markers: an object that carries one has the persisted fields (named "s_...") of its
// components saved and loaded by the matching auto-save manager.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

/// Covered by the newer manager (`AutoSaveManager`).
class AutoSave : public Component {
  public:
    static void Reflect(TypeBuilder<AutoSave>&) {}
};

/// Covered by the older manager (`LegacyAutoSaveManager`).
class LegacyAutoSave : public Component {
  public:
    static void Reflect(TypeBuilder<LegacyAutoSave>&) {}
};

}  // namespace rs
