/*
 * Keeps each transform's local position, rotation and scale as the source of truth and caches the
 * world values derived from them. Setters change the local values and call Touch, which takes a
 * new change stamp from the world and drops the cached values of the whole subtree; the next read
 * rebuilds them through Refresh, ancestors first. World-space setters convert into the parent's
 * space before storing. Changes of parent go through SetParent, which also reports them to the
 * world.
 */
#include "platform/core/transform.h"

#include <algorithm>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/core/world_internals.h"

namespace rs {

const std::shared_ptr<ObjectLife>& Transform::Life() const {
    return owner_.Life();
}

void Transform::SetLocalPosition(Vector3 p) {
    localPosition_ = p;
    Touch();
}
void Transform::SetLocalRotation(Quaternion q) {
    localRotation_ = q.normalized();
    Touch();
}
void Transform::SetLocalScale(Vector3 s) {
    localScale_ = s;
    Touch();
}

// A valid transform has valid ancestors, because the parent is refreshed first. Invalidate relies
// on this when it stops at a transform that is already invalid.
void Transform::Refresh() const {
    if (worldValid_) return;
    if (parent_) {
        parent_->Refresh();
        worldPosition_ = parent_->TransformPoint(localPosition_);
        worldRotation_ = parent_->worldRotation_ * localRotation_;
        // The scales are multiplied axis by axis, ignoring rotation, so under a rotated parent
        // with uneven scale this is only an approximation.
        worldScale_ = Vector3::Scale(parent_->worldScale_, localScale_);
        // The newest stamp on the way to the root wins: with an own stamp of 5 under a parent at 8
        // the result is 8, so a move of an ancestor shows here too.
        hierarchyStamp_ = std::max(parent_->hierarchyStamp_, stamp_);
        lineageStamp_ = std::max(parent_->lineageStamp_, parentStamp_);
    } else {
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
        hierarchyStamp_ = stamp_;
        lineageStamp_ = parentStamp_;
    }
    worldValid_ = true;
}

// A transform whose values are already dropped has its subtree dropped too, and its watchers told.
void Transform::Invalidate() {
    if (!worldValid_) return;
    worldValid_ = false;
    // Told once for each change from valid to invalid; further moves stay silent until something
    // reads the world values again. The children still hold their old cached values during this
    // call.
    if (watcher_) watcher_->TransformMoved(*this);
    for (Transform* child : children_)
        child->Invalidate();
}

void Transform::SetWatcher(TransformWatcher* watcher) {
    watcher_ = watcher;
    Refresh();  // from now on every move is told
}

Vector3 Transform::position() const {
    Refresh();
    return worldPosition_;
}

Quaternion Transform::rotation() const {
    Refresh();
    return worldRotation_;
}

Vector3 Transform::lossyScale() const {
    Refresh();
    return worldScale_;
}

void Transform::SetPosition(Vector3 p) {
    // The stored value is relative to the parent, so the world point is first taken into the
    // parent's space.
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    Touch();
}

void Transform::SetRotation(Quaternion q) {
    localRotation_ = (parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q).normalized();
    Touch();
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
    SetPosition(p);
    SetRotation(q);
}

// Multiplies the local matrices up to the root without using the cache. Unlike lossyScale, the
// product keeps the skew that rotation under uneven scale creates.
Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

// Scale, then rotation, then position, and on to the parent. With scale 2, no rotation and
// position x = 1, a root takes x = 3 to 7.
Vector3 Transform::TransformPoint(Vector3 p) const {
    Vector3 local = localRotation_ * Vector3::Scale(p, localScale_) + localPosition_;
    return parent_ ? parent_->TransformPoint(local) : local;
}

// As TransformPoint but without the positions, so the result depends on rotation and scale alone.
Vector3 Transform::TransformVector(Vector3 v) const {
    Vector3 local = localRotation_ * Vector3::Scale(v, localScale_);
    return parent_ ? parent_->TransformVector(local) : local;
}

// An axis with zero scale gives 0 instead of infinity or NaN: (6, 4, 2) by (2, 0, 1) is (3, 0, 2).
static Vector3 DivideSafe(Vector3 v, Vector3 s) {
    return {s.x != 0 ? v.x / s.x : 0.0f, s.y != 0 ? v.y / s.y : 0.0f, s.z != 0 ? v.z / s.z : 0.0f};
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const {
    // The ancestors are undone first, from the root down, as the point comes in world space. Each
    // level then reverses TransformPoint: with position x = 1 and scale 2, x = 7 goes back to 3.
    Vector3 inParent = parent_ ? parent_->InverseTransformPoint(p) : p;
    return DivideSafe(Quaternion::Inverse(localRotation_) * (inParent - localPosition_), localScale_);
}

Vector3 Transform::InverseTransformVector(Vector3 v) const {
    Vector3 inParent = parent_ ? parent_->InverseTransformVector(v) : v;
    return DivideSafe(Quaternion::Inverse(localRotation_) * inParent, localScale_);
}

void Transform::Translate(Vector3 delta, Space relativeTo) {
    SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(Vector3 eulerDeg, Space relativeTo) {
    Quaternion q = Quaternion::Euler(eulerDeg);
    if (relativeTo == Space::Self) {
        // Multiplying on the right turns about the object's own axes; on the left, as for world
        // space, about the world's.
        SetLocalRotation(localRotation_ * q);
    } else {
        Quaternion world = rotation();
        // The product reduces to q * world, a turn about the world axes.
        SetRotation(world * (Quaternion::Inverse(world) * q * world));
    }
}

void Transform::Rotate(Vector3 axis, float angleDeg, Space relativeTo) {
    if (relativeTo == Space::Self) {
        SetLocalRotation(localRotation_ * Quaternion::AngleAxis(angleDeg, axis));
    } else {
        SetRotation(Quaternion::AngleAxis(angleDeg, axis) * rotation());
    }
}

void Transform::RotateAround(Vector3 point, Vector3 axis, float angleDeg) {
    Quaternion q = Quaternion::AngleAxis(angleDeg, axis);
    // Turns the offset from the pivot: from x = 3 around a pivot at x = 1, half a turn about the y
    // axis takes the offset from 2 to -2 and the position to x = -1.
    SetPosition(point + q * (position() - point));
    SetRotation(q * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
    Vector3 dir = target - position();
    // A target closer than about a millionth of a unit gives no usable direction, so the rotation
    // is kept.
    if (dir.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_)
        t = t->parent_;
    return *t;
}

// Removes only the link and keeps the siblings' order. The caller must drop the cached values and
// tell the world, as SetParent does.
void Transform::DetachFromParent() {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        parent_ = nullptr;
    }
}

bool Transform::InTreeBeingDestroyed() const {
    // In the first phase of a tree's destroy only its root is marked.
    for (const Transform* t = this; t; t = t->parent_) {
        if (t->owner_.destroying_) return true;
    }
    return false;
}

// A null parent makes the object a root. Another world or a tree being destroyed is refused with a
// log entry; the same parent or one that would close a cycle is ignored silently.
void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    if (newParent && &newParent->owner_.world() != &owner_.world()) {
        owner_.world().log().Error("cannot re-parent '" + owner_.Path() + "' under '" +
                                   newParent->owner_.Path() + "': it belongs to another world");
        return;
    }
    if (owner_.destroying_ || (newParent && newParent->InTreeBeingDestroyed())) {
        owner_.world().log().Error("cannot re-parent '" + owner_.Path() + "' under '" +
                                   (newParent ? newParent->owner_.Path() : std::string()) +
                                   "': it or its new parent is being destroyed");
        return;
    }
    for (Transform* t = newParent; t; t = t->parent_) {
        if (t == this) return;  // would make a cycle
    }
    // Read before the link changes, as they depend on the old parent. Reading also makes the cache
    // valid, so the Touch below reaches the subtree and the watchers.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    bool wasRoot = parent_ == nullptr;
    DetachFromParent();
    parent_ = newParent;
    if (newParent) newParent->children_.push_back(this);
    // Otherwise the local values stay as they are and the object moves with its new parent's
    // space.
    if (worldPositionStays) {
        localPosition_ = parent_ ? parent_->InverseTransformPoint(worldPos) : worldPos;
        localRotation_ =
            (parent_ ? Quaternion::Inverse(parent_->rotation()) * worldRot : worldRot).normalized();
        // A world scale of 6 under a parent of scale 2 becomes a local scale of 3.
        localScale_ = parent_ ? DivideSafe(worldScale, parent_->lossyScale()) : worldScale;
    }
    Touch();
    // Copied after Touch has taken the new stamp. Plain moves leave it alone, which lets
    // LineageStamp tell re-parenting from movement.
    parentStamp_ = stamp_;
    owner_.world().OnParentChanged(owner_, wasRoot);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

// Follows the path one name at a time, taking the first child with that name and never going back:
// if two children share a name and only the second has the next part, the result is null. An empty
// path gives this transform.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty() && current) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : current->children_) {
            if (c->owner_.name == part) {
                next = c;
                break;
            }
        }
        current = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(current);
}

// A transform counts as a child of itself, because the walk starts here.
bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &other) return true;
    }
    return false;
}

int Transform::GetSiblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : owner_.world().Roots();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == this) return static_cast<int>(i);
    }
    // Also the answer when the transform is not in the list, so 0 does not prove that it comes
    // first.
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : detail::WorldInternals::MutableRoots(owner_.world());
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // Clamped after the removal, so an index equal to the shortened size means the end. Moving the
    // first of three to index 2 leaves two entries and puts it last; a negative index puts it
    // first.
    size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(list.size())));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
}

void Transform::Touch() {
    stamp_ = owner_.world().NextChangeStamp();
    Invalidate();
}

// A caller can keep this value and compare it later to learn whether this transform or an ancestor
// has changed since.
std::uint64_t Transform::HierarchyStamp() const {
    Refresh();
    return hierarchyStamp_;
}

// Changes only when this transform or an ancestor gets another parent, not when one moves.
std::uint64_t Transform::LineageStamp() const {
    Refresh();
    return lineageStamp_;
}

}  // namespace rs
