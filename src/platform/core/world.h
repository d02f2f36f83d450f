// One engine world: its scene objects, the frame loop, time, routines, repeating calls, random numbers,
// stored settings, the log, per-world services (physics, UI, ...) and the scene-wide `instance` singletons.
// A game process runs one world; tests run two or three side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/config/service_settings.h"
#include "platform/core/clock.h"
#include "platform/core/completion_queue.h"
#include "platform/core/log.h"
#include "platform/core/quaternion.h"
#include "platform/core/random_source.h"
#include "platform/core/repeating_calls.h"
#include "platform/core/routine_scheduler.h"
#include "platform/core/scene_object.h"
#include "platform/core/stored_settings.h"
#include "platform/core/time.h"

namespace rs {

class ContentLibrary;
class WorldSystem;
struct BuiltObjects;

namespace detail {
struct WorldInternals;
}

struct WorldOptions {
    /// Designer data; shared read-only between worlds.
    std::shared_ptr<const ContentLibrary> content;
    /// Profile folder for stored settings and the log file; empty keeps settings in memory.
    std::string profileDir;
    std::uint64_t seed = 0;
    bool logToStderr = true;
    std::shared_ptr<WallClock> wallClock;
    std::shared_ptr<MonotonicClock> monotonicClock;
    /// A name for log lines when several worlds share a process ("peer0").
    std::string label;
    /// Addresses, ports, keys and secrets of outside services; none: every setting at its default.
    std::shared_ptr<const ServiceSettings> services;
};

/// A per-world service driven by the frame loop; see docs/engine.md for where each hook runs.
class WorldSystem {
  public:
    virtual ~WorldSystem() = default;
    virtual void FixedStep(float /*dt*/) {}
    virtual void BeforeUpdate() {}
    virtual void AfterUpdate() {}
    virtual void AfterLateUpdate() {}
    virtual void EndOfFrame() {}
    /// Called before an object is freed, so systems can drop what they hold on it.
    virtual void OnObjectDestroyed(SceneObject& /*object*/) {}
};

class World {
  public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- services
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Log& log() { return *log_; }
    RandomSource& random() { return random_; }
    StoredSettings& settings() { return *settings_; }
    const ContentLibrary& content() const { return *content_; }
    const WallClock& wallClock() const { return *wallClock_; }
    const MonotonicClock& monotonicClock() const { return *monotonicClock_; }
    RoutineScheduler& routines() { return routines_; }
    RepeatingCalls& repeatingCalls() { return repeatingCalls_; }
    const std::string& profileDir() const { return options_.profileDir; }
    const std::string& label() const { return options_.label; }
    const ServiceSettings& services() const { return *services_; }
    /// Worker threads post their completions here; each frame runs them first. Workers keep the pointer,
    /// so a post after the world has gone is dropped rather than lost in freed memory.
    const std::shared_ptr<CompletionQueue>& completions() const { return completions_; }

    /// The world's service of type S, created on first use.
    template <class S>
    S& System();
    template <class S>
    S* FindSystem() const;

    /// Scene-wide `instance` of a controller class, per world; null once that object is destroyed.
    template <class T>
    T* Instance() const;
    template <class T>
    void SetInstance(T* instance);
    /// Clears the instance only if it is still `instance`.
    template <class T>
    void ClearInstance(T* instance);

    // ---- frame loop
    /// Runs one frame of `dt` seconds of real time (scaled by the time scale for game time).
    void Step(float dt);
    /// Runs `frames` frames of `dt` seconds each.
    void StepFrames(int frames, float dt = 1.0f / 60.0f);
    /// Runs frames of `dt` until `seconds` of real time have passed.
    void StepSeconds(float seconds, float dt = 1.0f / 60.0f);

    // ---- objects
    /// A new empty active object at the root (or under `parent`).
    SceneObject& CreateObject(std::string name, Transform* parent = nullptr);
    /// Instantiates a template by name or resource path; null (logged) if none is found.
    SceneObject* Instantiate(std::string_view templateName, Vector3 position = {}, Quaternion rotation = {},
                             Transform* parent = nullptr);
    SceneObject* Instantiate(std::string_view templateName, Transform* parent);
    /// Copies a live object with its components, fields and children.
    SceneObject* Instantiate(const SceneObject& original, Vector3 position, Quaternion rotation,
                             Transform* parent = nullptr);
    SceneObject* Instantiate(const SceneObject& original, Transform* parent = nullptr);
    /// Destroys at the end of this frame (or after `delay` seconds of game time).
    void Destroy(SceneObject* object, float delay = 0.0f);
    void Destroy(Component* component);
    /// Keeps the object (a root) when another scene is loaded.
    void DontDestroyOnLoad(SceneObject& object);

    const std::vector<Transform*>& Roots() const { return roots_; }
    /// First active object with this name (or "A/B" path from a root), in scene order.
    SceneObject* Find(std::string_view nameOrPath) const;
    SceneObject* FindWithTag(std::string_view tag) const;
    std::vector<SceneObject*> FindGameObjectsWithTag(std::string_view tag) const;
    SceneObject* FindById(int instanceId) const;
    /// Every object of the scene in scene order (depth first); inactive ones too when asked.
    std::vector<SceneObject*> AllObjects(bool includeInactive = false) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;

    // ---- scenes
    /// Loads a scene now (start-up); false with one logged error if it cannot be loaded.
    bool LoadSceneNow(std::string_view name);
    /// Loads a scene by name or build index at the end of this frame.
    void LoadScene(std::string_view name);
    void LoadScene(int buildIndex);
    const std::string& activeSceneName() const { return activeScene_; }
    int activeSceneIndex() const;
    int NameToLayer(std::string_view layerName) const;
    std::string LayerToName(int layer) const;

    // ---- application events
    void Pause(bool paused);
    /// Sends OnApplicationQuit to every component and asks the runner to stop.
    void Quit();
    bool QuitRequested() const { return quitRequested_; }

    // ---- used by the object model
    std::uint64_t NextChangeStamp() { return ++changeStamp_; }
    void OnParentChanged(SceneObject& object, bool wasRoot);

    /// Held while engine code runs component code outside a frame: destroys and scene loads asked for
    /// meanwhile wait until the outermost callback has returned, so no caller's object vanishes under it.
    class CallbackScope {
      public:
        explicit CallbackScope(World& world) : world_(world) { ++world_.callbackDepth_; }
        ~CallbackScope() { world_.EndCallback(); }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

      private:
        World& world_;
    };

  private:
    friend class SceneObject;
    friend class Component;
    friend struct detail::WorldInternals;

    std::vector<Transform*>& MutableRoots() { return roots_; }
    /// Takes objects built by the scene loader and runs Awake and OnEnable on them in scene order.
    void Adopt(BuiltObjects&& built);
    std::unique_ptr<SceneObject> NewObject(std::string name, bool fromSceneFile);

    struct ActivationChange {
        Ref<SceneObject> object;
        bool active;
    };
    void UpdateActivation(SceneObject& object, bool parentActive);
    void MarkActivation(SceneObject& object, bool parentActive, std::vector<ActivationChange>& changed);
    void RunActivationHooks(const std::vector<ActivationChange>& changed);
    void ActivateComponent(Component& c);
    void DeactivateComponent(Component& c);
    void Register(SceneObject& object);
    void AddToLists(Component& c);
    void RemoveFromLists(Component& c);
    void FlushStarts();
    void EndCallback();
    /// Outside a frame with no callback running: the destroys and the scene load that were asked for.
    void FlushDeferred();
    bool CanFlushNow() const { return !inFrame_ && callbackDepth_ == 0 && !flushing_; }
    void ProcessDestroys();
    void DestroyNow(SceneObject& object);
    void DestroyComponentNow(Component& c);
    void DoPendingSceneLoad();
    template <class Fn>
    void RunList(std::vector<Component*>& list, int slot, Fn&& call);
    void CompactList(std::vector<Component*>& list, int slot);
    void CollectObjects(Transform* t, bool includeInactive, std::vector<SceneObject*>& out) const;
    void ForgetTag(SceneObject& object);
    /// The one active object with `tag` when there is at most one (null: none); false when several need
    /// the scene's order.
    bool SoleWithTag(std::string_view tag, SceneObject*& out) const;
    SceneObject* InstantiateJson(const nlohmann::json& data, const std::string& sourceName, Vector3 position,
                                 Quaternion rotation, Transform* parent, bool keepPose);

    WorldOptions options_;
    std::shared_ptr<const ContentLibrary> content_;
    std::unique_ptr<Log> log_;
    std::shared_ptr<const ServiceSettings> services_;
    std::shared_ptr<CompletionQueue> completions_ = std::make_shared<CompletionQueue>();
    std::unique_ptr<StoredSettings> settings_;
    std::shared_ptr<WallClock> wallClock_;
    std::shared_ptr<MonotonicClock> monotonicClock_;
    Time time_;
    RandomSource random_;
    RoutineScheduler routines_{*this};
    RepeatingCalls repeatingCalls_{*this};

    // Every object of the world by its tag but "Untagged" (active or not), so that the search for a tag
    // that one or no active object carries does not walk the scene.
    std::map<std::string, std::vector<SceneObject*>, std::less<>> taggedObjects_;
    std::vector<std::unique_ptr<SceneObject>> objects_;  // ownership; order is not scene order (see slot_)
    std::vector<Transform*> roots_;                      // scene order
    std::map<int, SceneObject*> byId_;
    int nextInstantiatedId_ = 1;
    int nextSceneFileId_ = -1;
    std::uint64_t changeStamp_ = 0;

    // Components with each per-frame hook, in the order they were enabled; removed ones leave null until
    // compacted.
    std::vector<Component*> fixedUpdateList_, updateList_, lateUpdateList_;
    bool listsDirty_ = false;
    std::vector<Component*> startQueue_;
    std::vector<Ref<SceneObject>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    struct DelayedDestroy {
        Ref<SceneObject> object;
        double at;
    };
    std::vector<DelayedDestroy> delayedDestroys_;

    std::vector<std::pair<std::type_index, std::unique_ptr<WorldSystem>>> systems_;
    struct InstanceSlot {
        void* instance;
        std::shared_ptr<ObjectLife> life;  // set for engine objects, so a destroyed one is not handed out
    };
    std::map<std::type_index, InstanceSlot> instances_;

    std::string activeScene_;
    std::string pendingScene_;
    bool quitRequested_ = false;
    bool inFrame_ = false;
    int callbackDepth_ = 0;
    bool flushing_ = false;  // FlushDeferred or shutdown is at work
};

template <class S>
S& World::System() {
    for (auto& [type, sys] : systems_) {
        if (type == std::type_index(typeid(S))) return static_cast<S&>(*sys);
    }
    auto created = std::make_unique<S>(*this);
    S& ref = *created;
    systems_.emplace_back(std::type_index(typeid(S)), std::move(created));
    return ref;
}

template <class S>
S* World::FindSystem() const {
    for (auto& [type, sys] : systems_) {
        if (type == std::type_index(typeid(S))) return static_cast<S*>(sys.get());
    }
    return nullptr;
}

template <class T>
T* World::Instance() const {
    auto it = instances_.find(std::type_index(typeid(T)));
    if (it == instances_.end() || (it->second.life && !it->second.life->alive)) return nullptr;
    return static_cast<T*>(it->second.instance);
}

template <class T>
void World::SetInstance(T* instance) {
    std::shared_ptr<ObjectLife> life;
    if constexpr (std::is_base_of_v<Object, T>) {
        if (instance) life = instance->Life();
    }
    instances_[std::type_index(typeid(T))] = {instance, std::move(life)};
}

template <class T>
void World::ClearInstance(T* instance) {
    auto it = instances_.find(std::type_index(typeid(T)));
    if (it != instances_.end() && it->second.instance == instance) instances_.erase(it);
}

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    for (SceneObject* o : AllObjects(includeInactive)) {
        if (T* c = o->GetComponent<T>()) {
            if (includeInactive || c->Enabled()) return c;
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (SceneObject* o : AllObjects(includeInactive)) {
        for (T* c : o->GetComponents<T>()) {
            if (includeInactive || c->Enabled()) out.push_back(c);
        }
    }
    return out;
}

}  // namespace rs
