/*
 * Runs one world: owns its scene objects, steps them frame by frame and creates, activates and
 * destroys them. Step sets the order of a frame: fixed steps, updates, routines, late updates,
 * then due destroys and a requested scene load. Destroys and loads asked for by hooks are queued
 * and carried out later, when no hook is in the middle of using the objects. New objects enter
 * through Adopt, which registers and marks whole trees before the first hook runs. Since hooks can
 * change nearly anything, loops around them go by index and hold objects through Ref.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/core/content_library.h"
#include "platform/core/scene_loader.h"

namespace rs {

namespace {
// Caps the catch-up work of a frame: with a fixed step of 0.02 s, at most 0.32 s is simulated
// before the remaining backlog is dropped.
constexpr int kMaxFixedStepsPerFrame = 16;
// Objects that the hooks of a scene being unloaded or of a world shutting down spawn or move to the top
// are destroyed in a further pass.
constexpr int kTeardownPasses = 4;
// Indexes into Component::listSlot_, one per update list. A list must be used with its own slot
// number, or removal would look in the wrong place.
constexpr int kFixedSlot = 0, kUpdateSlot = 1, kLateSlot = 2;
}  // namespace

// Takes content, services and clocks from the options when given, so that several worlds can share
// them, and otherwise makes its own.
World::World(WorldOptions options) : options_(std::move(options)), random_(options_.seed) {
    content_ = options_.content ? options_.content : std::make_shared<ContentLibrary>();
    log_ = std::make_unique<Log>();
    services_ = options_.services ? options_.services : std::make_shared<ServiceSettings>();
    log_->SetEchoToStderr(options_.logToStderr);
    std::string settingsPath;
    if (!options_.profileDir.empty()) {
        // The error code form does not throw. A folder that could not be made shows up as the
        // failed OpenFile below, and the world starts without a log file.
        std::error_code ec;
        std::filesystem::create_directories(options_.profileDir, ec);
        if (!log_->OpenFile((std::filesystem::path(options_.profileDir) / "rotorstage.log").string())) {
            log_->Error("cannot open the log file in profile '" + options_.profileDir + "'");
        }
        settingsPath = (std::filesystem::path(options_.profileDir) / "settings.sqlite").string();
    }
    // Made after the log, whose pointer it receives.
    settings_ = std::make_unique<StoredSettings>(settingsPath, log_.get());
    wallClock_ = options_.wallClock ? options_.wallClock : std::make_shared<WallClock>();
    monotonicClock_ = options_.monotonicClock ? options_.monotonicClock : std::make_shared<MonotonicClock>();
}

World::~World() {
    completions_->Close();
    // Shutting down: destroys asked for by the hooks are done here, scene loads are dropped.
    flushing_ = true;
    // Each pass works on a snapshot, because DestroyNow edits roots_. The Ref turns false when the
    // hooks of one root have already taken another one down.
    for (int pass = 0; pass < kTeardownPasses && !roots_.empty(); ++pass) {
        std::vector<Ref<SceneObject>> roots;
        for (Transform* t : roots_)
            roots.emplace_back(&t->gameObject());
        for (auto& r : roots) {
            if (r) DestroyNow(*r);
        }
        ProcessDestroys();
    }
    // Objects still left after the last pass are freed here without going through DestroyNow.
    objects_.clear();
    systems_.clear();
}

// ---------------------------------------------------------------- frame loop

void World::StepFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i)
        Step(dt);
}

void World::StepSeconds(float seconds, float dt) {
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(dt > 0.0f) || !(seconds > 0.0f)) return;
    // Rounds to the nearest whole frame: 1 s at 0.02 gives 50.5, cut to 50. Without the half, a
    // quotient a hair under 50 would lose a frame. A time shorter than half of dt runs no frame.
    const float frames = std::min(seconds / dt + 0.5f, 1e9f);  // bounded: a whole number of frames fits
    StepFrames(static_cast<int>(frames), dt);
}

// Goes by index because a hook may append to the list and move its storage. Entries removed during
// the pass are null, and components whose Start has not run yet are passed over.
template <class Fn>
void World::RunList(std::vector<Component*>& list, int slot, Fn&& call) {
    const std::size_t n = list.size();  // components enabled during the pass wait for the next frame
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (c && c->started_) call(c);
    }
    // Leaves listsDirty_ set, since the flag speaks for all three lists; Step clears it once it
    // has compacted them all.
    if (listsDirty_) CompactList(list, slot);
}

// Closes the gaps left by RemoveFromLists, keeping the order, and rewrites the stored slots: [A,
// null, B] becomes [A, B] and B's slot goes from 2 to 1. With a stale slot, B could no longer be
// removed.
void World::CompactList(std::vector<Component*>& list, int slot) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) continue;
        list[i]->listSlot_[slot] = static_cast<int>(out);
        list[out++] = list[i];
    }
    list.resize(out);
}

void World::Step(float dt) {
    if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;  // a broken clock gives a frame of no time
    inFrame_ = true;
    ++time_.frameCount_;
    time_.unscaledDeltaTime_ = dt;
    time_.unscaledTime_ += dt;
    // Fixed steps and delayed destroys follow this scaled time. At a time scale of 0 they stand
    // still, while Update and LateUpdate still run once per frame.
    time_.deltaTime_ = static_cast<double>(dt) * time_.timeScale_;
    time_.time_ += time_.deltaTime_;
    completions_->RunPending();

    time_.fixedAccumulator_ += time_.deltaTime_;
    int steps = 0;
    const double fixed = time_.fixedDeltaTime_;
    // Spends the saved-up time in whole steps and keeps the rest: with a step of 0.02, a frame of
    // 0.05 runs two and leaves 0.01, and the next such frame runs three. The small tolerance keeps
    // rounding from delaying a step that is due.
    while (time_.fixedAccumulator_ + 1e-9 >= fixed) {
        if (steps++ == kMaxFixedStepsPerFrame) {
            time_.fixedAccumulator_ = 0.0;  // a long stall: drop the backlog instead of spiralling
            break;
        }
        time_.fixedAccumulator_ -= fixed;
        time_.fixedTime_ += fixed;
        time_.inFixedStep_ = true;
        // Repeated for each fixed step, so a component enabled in one step gets its Start before
        // its first FixedUpdate in the next.
        FlushStarts();
        RunList(fixedUpdateList_, kFixedSlot, [](Component* c) { c->FixedUpdate(); });
        for (std::size_t i = 0; i < systems_.size(); ++i)
            systems_[i].second->FixedStep(time_.fixedDeltaTime_);
        routines_.Tick(RoutinePhase::FixedStep);
        time_.inFixedStep_ = false;
    }

    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i].second->BeforeUpdate();
    // Catches components enabled since the last fixed step, and all new ones in a frame that had
    // no fixed step.
    FlushStarts();
    RunList(updateList_, kUpdateSlot, [](Component* c) { c->Update(); });
    routines_.Tick(RoutinePhase::Update);
    repeatingCalls_.Tick();
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i].second->AfterUpdate();
    RunList(lateUpdateList_, kLateSlot, [](Component* c) { c->LateUpdate(); });
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i].second->AfterLateUpdate();
    routines_.Tick(RoutinePhase::EndOfFrame);
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i].second->EndOfFrame();

    if (!delayedDestroys_.empty()) {
        const double now = time_.time_ + 1e-6;
        std::vector<Ref<SceneObject>> due;
        // Due objects are gathered first and destroyed afterwards, so the list is not changed
        // while it is being filtered. Entries whose object has already gone are dropped too.
        std::erase_if(delayedDestroys_, [&](const DelayedDestroy& d) {
            if (!d.object) return true;
            if (d.at > now) return false;
            due.push_back(d.object);
            return true;
        });
        for (auto& o : due)
            Destroy(o.get());
    }
    // Runs before the load, so what the old scene asked to destroy goes before the new scene
    // arrives.
    ProcessDestroys();
    DoPendingSceneLoad();
    ProcessDestroys();  // asked for by the new scene's Awake and by OnDestroy of the old one
    // Hooks that ran after a list's own pass may have left gaps in it, so all three are compacted
    // before the flag is cleared.
    if (listsDirty_) {
        CompactList(fixedUpdateList_, kFixedSlot);
        CompactList(updateList_, kUpdateSlot);
        CompactList(lateUpdateList_, kLateSlot);
        listsDirty_ = false;
    }
    inFrame_ = false;
}

void World::FlushStarts() {
    // Walked in place: a Start may queue more components, and a destroy nulls their entries here.
    for (std::size_t i = 0; i < startQueue_.size(); ++i) {
        Component* c = startQueue_[i];
        // A component disabled before its Start loses its entry here; ActivateComponent queues it
        // again when it is next enabled. One that was switched off and on may be queued twice, and
        // started_ keeps Start to a single call.
        if (!c || c->started_ || !c->enabledCalled_ || c->destroyPending_) continue;
        // Set before the call, so a Start that disables and re-enables its own component does not
        // queue a second Start.
        c->started_ = true;
        c->Start();
    }
    startQueue_.clear();
}

// Hooks nest, and just the outermost one to end may flush. An object destroyed deep inside nested
// hooks thus stays in memory until they have all returned.
void World::EndCallback() {
    if (--callbackDepth_ == 0 && CanFlushNow()) FlushDeferred();
}

void World::FlushDeferred() {
    flushing_ = true;
    ProcessDestroys();
    // One load: a scene that asks for another while it loads gets it at the end of the next frame.
    DoPendingSceneLoad();
    // Handles what the hooks of the old and the new scene asked for during the load.
    ProcessDestroys();
    flushing_ = false;
}

// ---------------------------------------------------------------- activation

void World::AddToLists(Component& c) {
    // Without type information the component goes into every list, where hooks it does not
    // override are called to no effect on the schedule of others.
    unsigned hooks = c.type_ ? c.type_->hooks : kHookAll;
    auto add = [&](std::vector<Component*>& list, int slot, unsigned bit) {
        // A slot of 0 or more means already listed; adding it again would run the hook twice per
        // frame.
        if (!(hooks & bit) || c.listSlot_[slot] >= 0) return;
        c.listSlot_[slot] = static_cast<int>(list.size());
        list.push_back(&c);
    };
    add(fixedUpdateList_, kFixedSlot, kHookFixedUpdate);
    add(updateList_, kUpdateSlot, kHookUpdate);
    add(lateUpdateList_, kLateSlot, kHookLateUpdate);
}

// Nulls the entry instead of erasing it, because RunList may be walking this very list and erasing
// would shift its indexes. The gaps are closed later by CompactList.
void World::RemoveFromLists(Component& c) {
    auto remove = [&](std::vector<Component*>& list, int slot) {
        int i = c.listSlot_[slot];
        if (i < 0) return;
        if (static_cast<std::size_t>(i) < list.size() && list[static_cast<std::size_t>(i)] == &c) {
            list[static_cast<std::size_t>(i)] = nullptr;
        }
        c.listSlot_[slot] = -1;
        listsDirty_ = true;
    };
    remove(fixedUpdateList_, kFixedSlot);
    remove(updateList_, kUpdateSlot);
    remove(lateUpdateList_, kLateSlot);
}

void World::ActivateComponent(Component& c) {
    // Doomed before it woke (destroyed by an earlier Awake of the same load): it never wakes.
    if (c.destroyPending_ || c.owner_->destroyPending_) return;
    CallbackScope scope(*this);
    Ref<Component> alive(c);
    // Awake runs once in a component's life, OnEnable each time it is switched on.
    if (!c.awoken_) {
        c.awoken_ = true;
        c.Awake();
        // Awake may have destroyed the component or switched its object off; OnEnable must not
        // follow then.
        if (!alive || c.destroyPending_ || !c.owner_->activeInHierarchy_) return;
    }
    if (c.enabled_ && !c.enabledCalled_) {
        // Set before OnEnable, so a nested activation does not enable it twice, and a hook that
        // disables it right away still gets the matching OnDisable.
        c.enabledCalled_ = true;
        AddToLists(c);
        // Start is put off to the next FlushStarts; a component that has already started skips it
        // when enabled again.
        if (!c.started_) startQueue_.push_back(&c);
        c.OnEnable();
    }
}

void World::DeactivateComponent(Component& c) {
    // Pairs OnDisable with an earlier OnEnable. A second call does nothing, which DestroyNow
    // relies on when it goes over its tree again.
    if (!c.enabledCalled_) return;
    CallbackScope scope(*this);
    c.enabledCalled_ = false;
    RemoveFromLists(c);
    c.OnDisable();
}

// The whole changed tree takes its new state first, then the hooks run in scene order, so that a component's
// Awake or OnEnable sees every object of the tree (and of a scene being loaded) already active.
void World::MarkActivation(SceneObject& o, bool parentActive, std::vector<ActivationChange>& changed) {
    if (o.destroying_) return;  // its hooks have run their last
    bool now = parentActive && o.activeSelf_;
    // The states below depend on this one, so if it does not change the whole branch is already
    // right. Switching on the parent of an object that is itself switched off therefore stops
    // here.
    if (now == o.activeInHierarchy_) return;
    o.activeInHierarchy_ = now;
    if (now) o.awoken_ = true;
    changed.push_back({Ref<SceneObject>(o), now});
    for (Transform* t : o.transform_.children())
        MarkActivation(t->gameObject(), now, changed);
}

void World::RunActivationHooks(const std::vector<ActivationChange>& changed) {
    for (const ActivationChange& change : changed) {
        SceneObject* o = change.object.get();
        if (!o || o->activeInHierarchy_ != change.active) continue;  // a hook changed it again meanwhile
        Ref<SceneObject> alive(o);
        // The size is read afresh each time round, since a hook may add components.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            if (change.active) {
                ActivateComponent(c);
            } else {
                DeactivateComponent(c);
                // DeactivateComponent leaves routines running; they are stopped here because the
                // whole object went inactive.
                routines_.StopAll(&c);
            }
            // Once a hook has switched the object back or removed it, the remaining calls of this
            // change no longer apply.
            if (!alive || o->activeInHierarchy_ != change.active) break;
        }
    }
}

// The scope spans both steps, so destroys asked for by a hook wait until the whole change has been
// carried out.
void World::UpdateActivation(SceneObject& o, bool parentActive) {
    CallbackScope scope(*this);
    std::vector<ActivationChange> changed;
    MarkActivation(o, parentActive, changed);
    RunActivationHooks(changed);
}

void World::OnParentChanged(SceneObject& o, bool wasRoot) {
    // An object still being built is not yet part of the scene; Adopt gives it its place among the
    // roots and its active state.
    if (!o.registered_) return;
    Transform* parent = o.transform_.parent();
    if (wasRoot && parent) {
        std::erase(roots_, &o.transform_);
    } else if (!wasRoot && !parent) {
        // A released object becomes the last root and so comes last in scene order.
        roots_.push_back(&o.transform_);
    }
    // Without a parent, just the object's own switch counts. Moving it under an inactive parent
    // switches off its whole tree.
    UpdateActivation(o, parent ? parent->gameObject().activeInHierarchy_ : true);
}

// ---------------------------------------------------------------- objects

std::unique_ptr<SceneObject> World::NewObject(std::string name, bool fromSceneFile) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    // Two separate counters, one falling and one rising, so objects spawned in play do not shift
    // the ids given to scene file objects.
    o->instanceId_ = fromSceneFile ? nextSceneFileId_-- : nextInstantiatedId_++;
    return o;
}

void World::Register(SceneObject& o) {
    o.registered_ = true;
    byId_[o.instanceId_] = &o;
}

SceneObject& World::CreateObject(std::string name, Transform* parent) {
    BuiltObjects built;
    auto o = NewObject(std::move(name), false);
    SceneObject& ref = *o;
    // Done before Adopt, while the object is unregistered, so no hooks run for the move and the
    // active state is worked out once with the parent in place.
    if (parent) ref.transform_.SetParent(parent, false);
    built.roots.push_back(&ref);
    built.owned.push_back(std::move(o));
    Adopt(std::move(built));
    return ref;
}

// Takes ownership of freshly built objects. All are registered before the first hook runs, so an
// Awake can already look up its siblings by id.
void World::Adopt(BuiltObjects&& built) {
    CallbackScope scope(*this);
    for (auto& owned : built.owned) {
        Register(*owned);
        // Remembers its place in objects_, which lets DestroyNow free it without a search.
        owned->slot_ = objects_.size();
        objects_.push_back(std::move(owned));
    }
    std::vector<Ref<SceneObject>> roots;
    for (SceneObject* r : built.roots) {
        // A built root may already hang under a live parent; it is then reached through that
        // parent and must not be listed as a scene root.
        if (!r->transform_.parent()) roots_.push_back(&r->transform_);
        roots.emplace_back(r);
    }
    // One list for all roots, so every tree is marked before the hooks of the first begin.
    std::vector<ActivationChange> changed;
    for (auto& r : roots) {
        Transform* p = r->transform_.parent();
        MarkActivation(*r, p ? p->gameObject().activeInHierarchy_ : true, changed);
    }
    RunActivationHooks(changed);
}

SceneObject* World::InstantiateJson(const nlohmann::json& data, const std::string& sourceName,
                                    Vector3 position, Quaternion rotation, Transform* parent, bool keepPose) {
    BuiltObjects built;
    std::string error;
    // On failure nothing has been registered yet, so what was built so far just goes away with
    // `built`.
    if (!SceneLoader::BuildTemplate(*this, data, sourceName, false, built, error)) {
        log_->Error("Instantiate: " + error);
        return nullptr;
    }
    SceneObject* root = built.roots.front();
    root->name += "(Clone)";
    if (parent) root->transform_.SetParent(parent, false);
    // The given pose is in world space, so it is set after parenting. Both come before Adopt, so
    // Awake sees the final place. With keepPose the template's own local pose stands, relative to
    // the new parent.
    if (!keepPose) root->transform_.SetPositionAndRotation(position, rotation);
    Ref<SceneObject> alive(root);
    Adopt(std::move(built));
    return alive.get();  // null if its own Awake destroyed it
}

SceneObject* World::Instantiate(std::string_view templateName, Vector3 position, Quaternion rotation,
                                Transform* parent) {
    std::string error;
    const nlohmann::json* doc = content_->Template(templateName, &error);
    if (!doc) {
        // An empty error text means the name is unknown; otherwise the text says what went wrong.
        log_->Error("Instantiate: " +
                    (error.empty() ? "no template '" + std::string(templateName) + "'" : error));
        return nullptr;
    }
    return InstantiateJson(*doc, std::string(templateName), position, rotation, parent, false);
}

SceneObject* World::Instantiate(std::string_view templateName, Transform* parent) {
    std::string error;
    const nlohmann::json* doc = content_->Template(templateName, &error);
    if (!doc) {
        log_->Error("Instantiate: " +
                    (error.empty() ? "no template '" + std::string(templateName) + "'" : error));
        return nullptr;
    }
    return InstantiateJson(*doc, std::string(templateName), {}, {}, parent, true);
}

SceneObject* World::Instantiate(const SceneObject& original, Vector3 position, Quaternion rotation,
                                Transform* parent) {
    // Copies by way of scene data: the original is written out and built again like a template, so
    // the copy holds what Serialize writes.
    nlohmann::json doc = SceneLoader::Serialize(original);
    SceneObject* copy =
        InstantiateJson(doc, "copy of '" + original.Path() + "'", position, rotation, parent, false);
    // Set after the copy's hooks have run, so the name comes from the original whatever they did
    // to it.
    if (copy) copy->name = original.name + "(Clone)";
    return copy;
}

SceneObject* World::Instantiate(const SceneObject& original, Transform* parent) {
    nlohmann::json doc = SceneLoader::Serialize(original);
    SceneObject* copy = InstantiateJson(doc, "copy of '" + original.Path() + "'", {}, {}, parent, true);
    if (copy) copy->name = original.name + "(Clone)";
    return copy;
}

void World::Destroy(SceneObject* object, float delay) {
    if (!object || object->destroyPending_) return;
    if (&object->world_ != this) {
        log_->Error("cannot destroy '" + object->Path() + "': it belongs to another world");
        return;
    }
    // Measured in scaled time: asked for at 10 with a delay of 2.5, it falls due at the end of the
    // first frame that reaches 12.5. The object is not marked yet, so an immediate Destroy still
    // works meanwhile.
    if (delay > 0.0f) {
        delayedDestroys_.push_back({Ref<SceneObject>(object), time_.time_ + delay});
        return;
    }
    // Marked at the request, though freed later: repeated requests are ignored and its components
    // are not woken any more.
    object->destroyPending_ = true;
    destroyQueue_.emplace_back(object);
    if (CanFlushNow()) FlushDeferred();
}

void World::Destroy(Component* component) {
    if (!component || component->destroyPending_) return;
    if (&component->world() != this) {
        log_->Error("cannot destroy a " + component->TypeName() + " of '" + component->gameObject().Path() +
                    "': it belongs to another world");
        return;
    }
    component->destroyPending_ = true;
    componentDestroyQueue_.emplace_back(component);
    if (CanFlushNow()) FlushDeferred();
}

// Hooks run from here can ask for more destroys, so each queue is moved out before it is walked
// and the loop goes on until both are empty.
void World::ProcessDestroys() {
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        auto components = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (auto& c : components) {
            // The Ref is false when the component went down with its object earlier in the run.
            if (c) DestroyComponentNow(*c);
        }
        auto objects = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& o : objects) {
            if (o) DestroyNow(*o);
        }
    }
}

void World::DestroyComponentNow(Component& c) {
    CallbackScope scope(*this);
    SceneObject& owner = *c.owner_;
    DeactivateComponent(c);
    routines_.StopAll(&c);
    repeatingCalls_.Cancel(c);
    // A component that was never awake gets no OnDestroy, as it had nothing set up by Awake.
    if (c.awoken_) c.OnDestroy();
    // The update lists and the start queue hold raw pointers, so they must let go before the erase
    // below frees the component. `c` must not be touched after that.
    RemoveFromLists(c);
    std::replace(startQueue_.begin(), startQueue_.end(), &c, static_cast<Component*>(nullptr));
    auto& list = owner.components_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);
}

void World::DestroyNow(SceneObject& root) {
    CallbackScope scope(*this);
    // First the tree is hidden as deactivating it would hide it. Its OnDisable hooks may still move one of
    // its objects out to a live parent, which then lives on (a helicopter hands back the container it
    // carries); nothing may be moved into it, and the root itself stays where it is and stays inactive.
    std::vector<ActivationChange> hidden;
    // Must come before destroying_ is set, because MarkActivation passes over objects that carry
    // that flag.
    MarkActivation(root, false, hidden);
    root.destroying_ = true;
    RunActivationHooks(hidden);
    std::vector<SceneObject*> subtree;
    // Gathered after the hooks above, so objects they moved out are spared. Inactive ones are
    // included, as the whole tree is inactive by now.
    CollectObjects(&root.transform_, true, subtree);
    // While the remaining hooks run, the tree keeps its shape (re-parenting in or out is refused), so
    // `subtree` stays the set of objects freed below.
    for (SceneObject* o : subtree) {
        o->destroyPending_ = true;
        o->destroying_ = true;
    }
    // Covers components the first round missed, such as ones added by a hook. Doing this for the
    // full tree first means OnDisable comes before the first OnDestroy.
    for (SceneObject* o : subtree) {
        o->activeInHierarchy_ = false;
        for (std::size_t i = 0; i < o->components_.size(); ++i) {  // a hook may add components
            Component& c = *o->components_[i];
            DeactivateComponent(c);
            routines_.StopAll(&c);
            repeatingCalls_.Cancel(c);
        }
    }
    for (SceneObject* o : subtree) {
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component& c = *o->components_[i];
            // Also when the component's own destroy was asked for meanwhile: that request dies with it.
            if (c.awoken_) {
                c.destroyPending_ = true;
                c.OnDestroy();
            }
        }
    }
    // The systems are told while the objects are still whole and linked together.
    for (SceneObject* o : subtree) {
        for (std::size_t i = 0; i < systems_.size(); ++i)
            systems_[i].second->OnObjectDestroyed(*o);
    }
    if (root.transform_.parent()) {
        root.transform_.DetachFromParent();
    } else {
        std::erase(roots_, &root.transform_);
    }
    // Drops the remaining raw pointers and marks the entire tree dead before the first object is
    // freed.
    for (SceneObject* o : subtree) {
        for (auto& c : o->components_) {
            RemoveFromLists(*c);
            std::replace(startQueue_.begin(), startQueue_.end(), c.get(), static_cast<Component*>(nullptr));
        }
        byId_.erase(o->instanceId_);
        o->life_->alive = false;
    }
    // Free children before parents; the ownership list is swap-removed by slot.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        // The last object fills the gap and takes over the slot: freeing slot 2 of 5 moves the one
        // in slot 4 to slot 2. Without updating slot_, that object would later free the wrong
        // entry.
        std::size_t slot = (*it)->slot_;
        if (slot + 1 != objects_.size()) {
            std::swap(objects_[slot], objects_.back());
            objects_[slot]->slot_ = slot;
        }
        objects_.pop_back();
    }
}

void World::DontDestroyOnLoad(SceneObject& object) {
    // The mark goes on the root because LoadSceneNow looks at roots alone; asking for a child
    // therefore keeps its whole tree.
    SceneObject& root = object.transform_.root().gameObject();
    if (&root != &object)
        log_->Warning("DontDestroyOnLoad only works for root objects; keeping '" + root.Path() + "'");
    root.dontDestroyOnLoad_ = true;
}

// Lists a parent before its children, in sibling order. Searches use this as scene order, and
// DestroyNow walks it backwards to free children first. Leaving out an inactive object leaves out
// its whole branch.
void World::CollectObjects(Transform* t, bool includeInactive, std::vector<SceneObject*>& out) const {
    SceneObject& o = t->gameObject();
    if (!includeInactive && !o.activeInHierarchy_) return;
    out.push_back(&o);
    for (Transform* c : t->children())
        CollectObjects(c, includeInactive, out);
}

std::vector<SceneObject*> World::AllObjects(bool includeInactive) const {
    std::vector<SceneObject*> out;
    for (Transform* r : roots_)
        CollectObjects(r, includeInactive, out);
    return out;
}

SceneObject* World::Find(std::string_view nameOrPath) const {
    auto slash = nameOrPath.find('/');
    // For "A/B/C" a root named A is sought and "B/C" is looked up below it. If that fails, the
    // next root named A gets its turn. A plain name matches an active object at any depth.
    if (slash != std::string_view::npos) {
        std::string_view first = nameOrPath.substr(0, slash);
        for (Transform* r : roots_) {
            if (r->gameObject().name != first || !r->gameObject().ActiveInHierarchy()) continue;
            Transform* t = r->Find(nameOrPath.substr(slash + 1));
            if (t && t->gameObject().ActiveInHierarchy()) return &t->gameObject();
        }
        return nullptr;
    }
    for (SceneObject* o : AllObjects(false)) {
        if (o->name == nameOrPath) return o;
    }
    return nullptr;
}

// Must run while tag_ and tagSlot_ still describe the old tag. The last object of the group takes
// the freed place, so the group does not keep scene order.
void World::ForgetTag(SceneObject& object) {
    auto it = taggedObjects_.find(object.tag_);
    if (it == taggedObjects_.end()) return;
    std::vector<SceneObject*>& same = it->second;
    SceneObject* last = same.back();
    same[object.tagSlot_] = last;
    last->tagSlot_ = object.tagSlot_;
    same.pop_back();
    if (same.empty()) taggedObjects_.erase(it);
}

// Only active objects are ever found, and every active object is in the scene tree, so a single active
// one is the answer the walk in scene order would give.
bool World::SoleWithTag(std::string_view tag, SceneObject*& out) const {
    // True means `out` is the complete answer, null if there is none. False means several are
    // active or the tag is not indexed here; `out` must then be ignored and the tree walked.
    out = nullptr;
    if (tag == SceneObject::kUntagged) return false;
    auto it = taggedObjects_.find(tag);
    if (it == taggedObjects_.end()) return true;
    for (SceneObject* o : it->second) {
        if (!o->activeInHierarchy_) continue;
        if (out) return false;
        out = o;
    }
    return true;
}

SceneObject* World::FindWithTag(std::string_view tag) const {
    if (SceneObject * sole; SoleWithTag(tag, sole)) return sole;
    for (SceneObject* o : AllObjects(false)) {
        if (o->CompareTag(tag)) return o;
    }
    return nullptr;
}

std::vector<SceneObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    if (SceneObject * sole; SoleWithTag(tag, sole)) {
        if (sole) out.push_back(sole);
        return out;
    }
    for (SceneObject* o : AllObjects(false)) {
        if (o->CompareTag(tag)) out.push_back(o);
    }
    return out;
}

SceneObject* World::FindById(int instanceId) const {
    auto it = byId_.find(instanceId);
    return it == byId_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- scenes and application events

bool World::LoadSceneNow(std::string_view name) {
    CallbackScope scope(*this);
    std::string error;
    const nlohmann::json* doc = content_->Scene(name, &error);
    if (!doc) {
        log_->Error(error.empty() ? "scene '" + std::string(name) + "' does not exist" : error);
        return false;
    }
    // The new scene is built in full before the old one is touched, so a broken scene file leaves
    // the current scene running. Its objects are not among the roots until Adopt, so the passes
    // below do not destroy them.
    BuiltObjects built;
    if (!SceneLoader::BuildScene(*this, *doc, content_->FileFor("scenes/" + std::string(name)), built,
                                 error)) {
        log_->Error(error);
        return false;
    }
    // Also what the old scene's hooks moved or spawned to the top while it went (a container handed back
    // by a helicopter that is destroyed with the scene).
    for (int pass = 0; pass < kTeardownPasses; ++pass) {
        std::vector<Ref<SceneObject>> old;
        for (Transform* t : roots_) {
            if (!t->gameObject().dontDestroyOnLoad_) old.emplace_back(&t->gameObject());
        }
        if (old.empty()) break;
        for (auto& r : old) {
            if (r) DestroyNow(*r);
        }
    }
    // Set before Adopt, so the new scene's Awake hooks already see the new name.
    activeScene_ = std::string(name);
    log_->Info("loaded scene " + activeScene_);
    Adopt(std::move(built));
    return true;
}

void World::LoadScene(std::string_view name) {
    // Holds a single request: if two loads are asked for before the flush, the later one wins.
    pendingScene_ = std::string(name);
    if (CanFlushNow()) FlushDeferred();
}

void World::LoadScene(int buildIndex) {
    const auto& list = content_->SceneList();
    if (buildIndex < 0 || static_cast<std::size_t>(buildIndex) >= list.size()) {
        log_->Error("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    LoadScene(list[static_cast<std::size_t>(buildIndex)]);
}

void World::DoPendingSceneLoad() {
    if (pendingScene_.empty()) return;
    std::string name = std::move(pendingScene_);
    // Emptied before loading, so that a load asked for by the new scene's hooks is kept for later
    // and not wiped out.
    pendingScene_.clear();
    LoadSceneNow(name);
}

int World::NameToLayer(std::string_view layerName) const {
    return content_->NameToLayer(layerName);
}

std::string World::LayerToName(int layer) const {
    return content_->LayerToName(layer);
}

int World::activeSceneIndex() const {
    return content_->SceneIndex(activeScene_);
}

void World::Pause(bool paused) {
    CallbackScope scope(*this);
    const std::vector<SceneObject*> all = AllObjects(false);
    std::vector<Ref<SceneObject>> objects(all.begin(), all.end());
    for (auto& o : objects) {
        for (std::size_t i = 0; o && i < o->components_.size(); ++i) {
            // Reaches disabled components as well, as long as they have been awake and their
            // object is active.
            if (o->components_[i]->awoken_) o->components_[i]->OnApplicationPause(paused);
        }
    }
}

void World::Quit() {
    if (quitRequested_) return;
    // Set before the hooks, so an OnApplicationQuit that calls Quit again returns at once. Objects
    // are told but not destroyed here.
    quitRequested_ = true;
    log_->Info("application quit");
    CallbackScope scope(*this);
    const std::vector<SceneObject*> all = AllObjects(false);
    std::vector<Ref<SceneObject>> objects(all.begin(), all.end());
    for (auto& o : objects) {
        for (std::size_t i = 0; o && i < o->components_.size(); ++i) {
            if (o->components_[i]->awoken_) o->components_[i]->OnApplicationQuit();
        }
    }
}

}  // namespace rs
