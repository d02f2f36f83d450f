// Advancing animators, handing root motion to OnAnimatorMove handlers, and loading controllers.
#include "platform/anim/animator_system.h"

#include <algorithm>

#include "platform/anim/animator.h"
#include "platform/core/content_library.h"

namespace rs {

void AnimatorSystem::Register(Animator& animator) {
    for (const auto& a : animators_) {
        if (a.get() == &animator) return;
    }
    animators_.emplace_back(&animator);
}

// Clears the entry but leaves its slot, because this may run from a handler while AfterUpdate
// walks the list by index. AfterUpdate removes the empty slots at its end.
void AnimatorSystem::Unregister(Animator& animator) {
    for (auto& a : animators_) {
        if (a.get() == &animator) {
            a.reset();
            dirty_ = true;
        }
    }
}

void AnimatorSystem::AfterUpdate() {
    const float dt = world_.time().deltaTime();
    // Handlers may register animators and make the vector reallocate, so the loop uses an index
    // and its own copy of the Ref. Animators added meanwhile are reached in the same pass.
    for (std::size_t i = 0; i < animators_.size(); ++i) {
        Ref<Animator> ref = animators_[i];
        Animator* a = ref.get();
        if (!a || !a->IsActiveAndEnabled()) continue;
        a->Advance(dt);
        bool handled = false;
        // Collected before any is called, since a handler may change the component list. A
        // component without type information counts as having every hook.
        std::vector<Ref<Component>> handlers;
        for (const auto& c : a->gameObject().components()) {
            const unsigned hooks = c->Type() ? c->Type()->hooks : kHookAll;
            if ((hooks & kHookAnimatorMove) && c->IsActiveAndEnabled()) handlers.emplace_back(c.get());
        }
        for (auto& h : handlers) {
            if (Component* c = h.get()) {
                c->OnAnimatorMove();
                handled = true;
            }
        }
        // `ref` is tested again because a handler may have destroyed the animator.
        if (!handled && ref && a->applyRootMotion) a->ApplyBuiltinRootMotion();
    }
    if (dirty_) {
        std::erase_if(animators_, [](const Ref<Animator>& a) { return !a; });
        dirty_ = false;
    }
}

std::shared_ptr<const AnimatorController> AnimatorSystem::LoadController(std::string_view name) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    std::shared_ptr<const AnimatorController> result;
    std::string error;
    const nlohmann::json* doc = world_.content().Document("animators/" + std::string(name), &error);
    if (!doc) {
        world_.log().Error(error.empty() ? "animator controller '" + std::string(name) + "' not found"
                                         : error);
    } else {
        result = AnimatorController::Parse(*doc, std::string(name), error);
        if (!result) world_.log().Error(error);
    }
    // A failure is stored as null too, so asking for the name again neither reparses nor logs a
    // second time.
    cache_.emplace(std::string(name), result);
    return result;
}

}  // namespace rs
