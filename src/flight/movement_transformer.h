// The duel's transforming robot: a walking spider moved by its animations' root motion, or a roller moved
// by this component, firing its launchers while the match runs. Bullet hits are confirmed by another
// peer's copy so every peer takes off the same damage; health is carried into a rematch in the settings.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/method_arg.h"
#include "platform/core/timed_routine.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Animator;
class GenericNetworkIdentity;
class GenericNetworkManager;
class Launcher;
class Rigidbody;
class VehicleHealth;

class Movement_Transformer : public Component {
  public:
    static void Reflect(TypeBuilder<Movement_Transformer>& t);

    /// Spider states, cross-faded by fraction of the current state's length.
    static constexpr const char* kIdle = "Idle";
    /// Largest turn rate of the body, radians per second.
    static constexpr float kMaxAngularVelocity = 10.0f;
    /// How long a transformation blocks the spider's idle re-start.
    static constexpr float kTransformSeconds = 1.0f;
    /// Delay before the move and turn operations mark their animation as started.
    static constexpr float kAnimTriggerDelay = 0.001f;

    float moveSpeed = 1.0f;
    float currMoveSpeed = 0.0f;
    /// Degrees per second.
    float rotSpeed = 1.0f;
    float currRotSpeed = 0.0f;
    Ref<Rigidbody> rBody;
    Ref<Animator> anim;
    /// Walking spider (true) or roller (false); set on the template.
    bool spiderOn = true;
    bool animTrigger = false;
    bool doubleAnimTrigger = false;
    bool strafe = false;
    bool isTransforming = false;
    bool autoMoveForward = false;
    Ref<SceneObject> launcherHolder;
    std::vector<Ref<Launcher>> launcherList;
    bool shoot = true;
    /// The object carrying the robot's health bar.
    Ref<SceneObject> s_hb;
    Ref<GenericNetworkIdentity> nIdentity;
    float minBulletDamage = 1.0f;
    float maxBulletDamage = 4.0f;
    float multiplayerDistDeltaForApplyDamage = 0.1f;
    bool spawnedOnAllNodes = false;

    void Start() override;
    void OnDisable() override;
    void Update() override;
    void FixedUpdate() override;
    void OnAnimatorMove() override;
    void OnCollisionEnter(const Collision& collision) override;

    // ---- operations (controls and the robot itself)
    void MoveForward();
    void MoveBackward();
    void StopForwardBackward();
    void TurnRight();
    void TurnLeft();
    void StopTurn();
    void StrafeLeft();
    void StrafeRight();
    void StopStrafe();
    void Transform();

    // ---- remote procedures
    void RPC_SpawnedOnAllNodesOn() { spawnedOnAllNodes = true; }
    void RPC_SpawnedOnAllNodesOff() { spawnedOnAllNodes = false; }
    void RPC_RequestHealth();
    void RPC_ReceivedHealth(const StringArray& args);
    void RPC_BulletCollided(const StringArray& args);
    void RPC_ApplyDamage(const StringArray& args);

    /// The health the bar keeps; 0 without a bar.
    float Health() const;

  private:
    GenericNetworkManager* Session() const;
    bool Multiplayer() const;
    /// The robot moves by its own controls and animations here: alone, or the own player's in a duel.
    bool DrivenHere() const;
    /// The settings key of the health carried into a rematch.
    std::string StoredHealthKey() const;
    const std::string& IdentityName() const;
    void CrossFade(const char* state, float normalizedDuration);
    void SetAnimTriggerLater(bool value);
    TimedRoutine SetAnimTriggerAfterDelay(bool value);
    TimedRoutine EndTransformation();
    TimedRoutine AnnounceSpawn();
    void SendToOthers(const char* procedure, const StringArray& args, bool alsoHere);
    float RandomDamage();
    void LogBadArgument(const char* procedure, const StringArray& args);
    VehicleHealth* HealthStore() const;
    void SetHealth(float health);
    /// Takes `damage` off the health; a robot left with none ends the match while it has not ended.
    void ApplyDamage(float damage);

    std::set<std::string> badArgumentsLogged_;
};

}  // namespace rs
