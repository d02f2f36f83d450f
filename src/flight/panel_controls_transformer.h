// The duel robot's on-screen controls: each button finds the own robot and passes its press on (turning,
// moving, strafing, transforming).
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
    void MoveForward();
    void MoveBackward();
    void StopForwardBackward();
    void StrafeLeft();
    void StrafeRight();
    void StopStrafe();
    void Transform();

  private:
    /// Finds the own robot, then calls `operation` on it; nothing without one.
    void PassOn(void (Movement_Transformer::*operation)());
};

}  // namespace rs
