// Template members of SceneObject, kept apart so that the class reads as documentation.
#pragma once

#include "platform/core/component.h"

namespace rs {

// The cast matches T and classes derived from it, in the order of components_. A match whose
// destroy is pending is passed over and the search goes on, so a live one behind it is still
// found.
template <class T>
T* SceneObject::GetComponent() const {
    for (const auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get())) {
            if (!c->destroyPending_) return t;
        }
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) out.push_back(t);
    }
    return out;
}

// Depth first, the object itself before its children: a match deep under the first child is
// returned before one directly on the second. Without includeInactive, an inactive object ends the
// search for its whole subtree.
template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_.children()) {
        if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy_) return out;
    for (T* t : GetComponents<T>())
        out.push_back(t);
    for (Transform* child : transform_.children()) {
        for (T* t : child->gameObject().GetComponentsInChildren<T>(includeInactive))
            out.push_back(t);
    }
    return out;
}

// Starts at this object and climbs to the root without looking at active flags, unlike the search
// in children.
template <class T>
T* SceneObject::GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
        if (T* c = t->gameObject().GetComponent<T>()) return c;
    }
    return nullptr;
}

template <class T>
T& SceneObject::AddComponent() {
    auto c = std::make_unique<T>();
    // Set before Attach, which may run Awake at once, so that the hooks already see the type.
    c->type_ = TypeRegistry::Global().Find(std::type_index(typeid(T)));
    return static_cast<T&>(Attach(std::move(c)));
}

}  // namespace rs

namespace rs {

template <class T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}

}  // namespace rs
