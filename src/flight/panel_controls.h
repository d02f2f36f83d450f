// The flight controller on the on-screen control panel ("Panel_Controls"): finds the local helicopter,
// keeps the state of the hold buttons and turns it into forces and a torque every physics step, tilts the
// model while it flies forward or back, resets it to a spawn point and passes the fire button on.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Player;
class Rigidbody;
class Text;

class Panel_Controls : public Component {
  public:
    static void Reflect(TypeBuilder<Panel_Controls>& t);

    /// Root of the local helicopter (found at run time).
    Ref<Transform> player;
    /// The pose ResetPlayerPos puts the helicopter at.
    Ref<Transform> spawnPoint;
    /// The helicopter's rigid body (found at run time).
    Ref<Rigidbody> rBody;
    /// Held-button flags; they stay set until the matching Stop... call, also across a respawn.
    bool moveForwardBackward = false;
    bool moveUpDown = false;
    bool turnLeftRight = false;
    /// Linear acceleration factor (forces are scaled by the body's mass).
    float moveForce = 1.0f;
    /// Turning factor (the torque is scaled by the body's mass).
    float turnForce = 1.0f;
    /// +1 forward, -1 back; +1 up, -1 down; +1 turn left, -1 turn right (whatever the button passes).
    int dirForward = 0;
    int dirUp = 0;
    int dirLeft = 0;
    /// The helicopter's child "TweenHelper", tilted while flying forward or back (found at run time).
    Ref<Transform> tweenHelper;
    /// The helicopter's Player component (found at run time).
    Ref<Player> playerScript;
    /// State of the markerless-tracking toggle.
    bool trackingOn = false;
    Ref<Text> spawnButtonText;
    /// Stage root shown while markerless tracking is on.
    Ref<SceneObject> arPlane;

    /// Labels the spawn button and finds the helicopter; the hangar runs it again after a change.
    void Awake() override;
    void FixedUpdate() override;

    void MoveForwardBackward(int dir);
    void StopForwardBackward();
    void MoveUpDown(int dir);
    void StopUpDown();
    void TurnLeftRight(int dir);
    void StopLeftRight();
    void ShootStart();
    void ShootStop();
    /// Puts the helicopter at the spawn point's world position and angles; its velocity is kept.
    void ResetPlayerPos();
    /// Starts or resets the markerless kit and shows or hides the stage root.
    void ToggleMarkerlessTracking();
    /// Finds the local helicopter unless the one already found is still alive.
    void FindPlayer();

    /// Degrees the model pitches about its local x axis while flying forward (+) or back (-).
    static constexpr float kTiltAngle = 8.0f;
    static constexpr float kTiltTime = 0.5f;
};

}  // namespace rs
