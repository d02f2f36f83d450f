// Sits on the newer auto-save manager's object: when disabled, calls "OnAutoSaveDestroy" by name on
// `target`, so that it can save before the manager goes away.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class EventOnAutoSaveDestroy : public Component {
  public:
    static void Reflect(TypeBuilder<EventOnAutoSaveDestroy>& t);
    Ref<SceneObject> target;
    void OnDisable() override;
};

}  // namespace rs
