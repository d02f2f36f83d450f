// Shows, hides or flips an object from a button: for controls that open and close panels without a
// controller of their own (a button's onClick names this component and Show, Hide or Flip).
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class ActiveSwitch : public Component {
  public:
    static void Reflect(TypeBuilder<ActiveSwitch>& t);

    Ref<SceneObject> target;

    void Show();
    void Hide();
    void Flip();
};

}  // namespace rs
