// The duel's turn buttons: they find the own robot and turn it while held.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Movement_Transformer;

class Panel_Controls_Transformer : public Component {
  public:
    static void Reflect(TypeBuilder<Panel_Controls_Transformer>& t);

    /// The own robot, found again whenever it is gone.
    Ref<SceneObject> player;
    Ref<Movement_Transformer> moveScript;

    void FindPlayer();
    void TurnLeft();
    void TurnRight();
    void StopTurn();
};

}  // namespace rs
