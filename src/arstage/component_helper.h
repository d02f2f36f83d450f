// Copying a component onto another object: a new component of the same class with the source's designer
// fields.
#pragma once

#include <typeinfo>

#include "platform/core/scene_object.h"

namespace rs {

struct ComponentHelper {
    /// Adds to `target` a copy of `source`; null (nothing added) when `source` is of a class derived from
    /// T rather than T itself, or its fields do not copy (logged).
    template <class T>
    static T* AddComponent(SceneObject& target, const T& source) {
        if (typeid(source) != typeid(T)) return nullptr;
        return static_cast<T*>(target.AddCopyOf(source));
    }
};

}  // namespace rs
