// Position, rotation and scale of a scene object, its parent and its ordered children.
// World values are derived from the local ones through the parent chain and kept until this transform or a
// parent changes (a change marks the whole subtree below it for recomputing).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/matrix4x4.h"
#include "platform/core/object.h"
#include "platform/core/quaternion.h"
#include "platform/core/vector3.h"

namespace rs {

namespace detail {
class SceneBuilder;
}

class SceneObject;
class Transform;

enum class Space { World, Self };

/// Hears when the world pose of a transform it watches may have changed (it or a parent moved, or it was
/// re-parented). Told once per change until the watcher reads the transform's world values again.
class TransformWatcher {
  public:
    virtual void TransformMoved(Transform& transform) = 0;

  protected:
    ~TransformWatcher() = default;
};

class Transform {
  public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& gameObject() const { return owner_; }
    const std::shared_ptr<ObjectLife>& Life() const;

    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q);
    void SetLocalScale(Vector3 s);
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    /// Scale in world space, ignoring shear from rotated non-uniform parents.
    Vector3 lossyScale() const;
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    void SetPositionAndRotation(Vector3 p, Quaternion q);

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    /// Turns the object so that its forward axis is `f`.
    void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f)); }

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
    Vector3 TransformPoint(Vector3 p) const;
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 TransformVector(Vector3 v) const;
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
    Vector3 InverseTransformVector(Vector3 v) const;

    void Translate(Vector3 delta, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulerDeg, Space relativeTo = Space::Self);
    void Rotate(Vector3 axis, float angleDeg, Space relativeTo = Space::Self);
    void RotateAround(Vector3 point, Vector3 axis, float angleDeg);
    void LookAt(Vector3 target, Vector3 worldUp = Vector3::up());
    void LookAt(const Transform& target, Vector3 worldUp = Vector3::up()) {
        LookAt(target.position(), worldUp);
    }

    Transform* parent() const { return parent_; }
    Transform& root();
    /// Re-parents; with worldPositionStays the world pose is kept, otherwise the local one. Refused (logged)
    /// when this object is being destroyed or the new parent is in a tree being destroyed.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    /// This transform or one above it is being destroyed: nothing may be moved under it any more.
    bool InTreeBeingDestroyed() const;
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    /// Child by name or by a "A/B/C" path below this transform; null when absent.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& other) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    void SetAsFirstSibling() { SetSiblingIndex(0); }

    /// Changes whenever this transform or any parent changes (the newest change stamp along the chain);
    /// lets systems notice moves cheaply.
    std::uint64_t HierarchyStamp() const;
    std::uint64_t LocalStamp() const { return stamp_; }
    /// Changes whenever this transform or any parent is re-parented.
    std::uint64_t LineageStamp() const;

    /// One watcher per transform (null: none); it must outlive the watch or clear it.
    void SetWatcher(TransformWatcher* watcher);
    TransformWatcher* watcher() const { return watcher_; }

  private:
    friend class SceneObject;
    friend class World;
    friend class detail::SceneBuilder;
    void Touch();
    /// Drops the cached world values here and below, telling the watchers.
    void Invalidate();
    /// Recomputes the cached world values (and first the parent's) when they were dropped.
    void Refresh() const;
    void DetachFromParent();

    SceneObject& owner_;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    std::uint64_t stamp_ = 0;
    std::uint64_t parentStamp_ = 0;  // when last re-parented
    TransformWatcher* watcher_ = nullptr;
    // World values; while they are valid, so are the parents'.
    mutable bool worldValid_ = false;
    mutable Vector3 worldPosition_{};
    mutable Quaternion worldRotation_{};
    mutable Vector3 worldScale_{1, 1, 1};
    mutable std::uint64_t hierarchyStamp_ = 0;
    mutable std::uint64_t lineageStamp_ = 0;
};

}  // namespace rs
