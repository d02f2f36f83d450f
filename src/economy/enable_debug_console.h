// Sits on the debug console's object: the in-game log viewer is only there while "DebugOn" is 1 (set with
// the code console), otherwise the object deactivates itself when it is created.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EnableDebugConsole : public Component {
  public:
    static void Reflect(TypeBuilder<EnableDebugConsole>& t);

    void Awake() override;
};

}  // namespace rs
