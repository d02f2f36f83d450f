// Behaviour attached to a scene object. The world calls the lifecycle hooks below; a class registers its
// designer fields and named methods with `static void Reflect(TypeBuilder<Self>&)` and RS_COMPONENT.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/method_arg.h"
#include "platform/core/object.h"
#include "platform/core/timed_routine.h"
#include "platform/core/type_registry.h"

namespace rs {

namespace detail {
class SceneBuilder;
}

class SceneObject;
class Transform;
class World;
class Collider;
struct Collision;

class Component : public Object {
  public:
    ~Component() override = default;

    SceneObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    World& world() const;
    /// Registered class info; null for a class that was never registered.
    const TypeInfo* Type() const { return type_; }
    std::string TypeName() const;

    bool Enabled() const { return enabled_; }
    /// Enabling runs OnEnable (and Start before the next update); disabling runs OnDisable.
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    // Lifecycle, in the order the world calls them; see docs/engine.md.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnCollisionExit(const Collision& /*collision*/) {}
    virtual void OnAnimatorMove() {}

    /// Starts a routine owned by this component: it runs at once up to its first wait.
    RoutineHandle StartRoutine(TimedRoutine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    /// Calls a named method of this component after `delay` seconds of game time.
    void Invoke(std::string_view method, float delay);
    /// Calls a named method after `delay`, then every `interval` seconds, until cancelled.
    void InvokeRepeating(std::string_view method, float delay, float interval);
    void CancelInvoke();
    void CancelInvoke(std::string_view method);
    bool IsInvoking(std::string_view method) const;
    bool IsInvoking() const;

    /// Calls one of this component's registered methods by name; false (logged) when it has none.
    bool CallMethod(std::string_view method, const MethodArg& arg = {});

    void LogInfo(std::string_view message) const;
    void LogWarning(std::string_view message) const;
    void LogError(std::string_view message) const;

  private:
    friend class SceneObject;
    friend class World;
    friend class detail::SceneBuilder;
    template <class T>
    friend class TypeBuilder;
    SceneObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
    bool destroyPending_ = false;
    int listSlot_[3] = {-1, -1, -1};  // index in the world's fixed-update, update and late-update lists
};

}  // namespace rs
