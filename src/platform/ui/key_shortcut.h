// A keyboard shortcut for the widget it sits on: while `key` is held the widget is pressed as a pointer
// would press it (a hold button holds, a button clicks when the key is let go), so keys and touches share
// the widget's own bindings. For playing on the desktop window.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class KeyShortcut : public Component {
  public:
    static void Reflect(TypeBuilder<KeyShortcut>& t);

    /// Key name as key_code.h spells it ("W", "Space", "UpArrow"); an unknown name is logged once.
    std::string key;

    void Start() override;
    void Update() override;
    void OnDisable() override;

  private:
    bool pressed_ = false;
};

}  // namespace rs
