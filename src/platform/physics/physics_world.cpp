/*
 * Keeps a Bullet dynamics world in step with scene Transforms, colliders and rigidbodies, and
 * turns Bullet's contacts into enter and exit callbacks. Registered components get entries, and a
 * watcher on their Transform queues them when it moves. A sync handles colliders before bodies,
 * because a changed collider can mark its body for rebuilding. A step then runs in fixed order:
 * sync, simulate, write poses and velocities back, dispatch contact events. Solid colliders at or
 * below a rigidbody become parts of its shape, while triggers ride along as separate objects.
 */
#include "platform/physics/physics_world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"
#include "platform/core/scene_object.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics_internal.h"
#include "platform/physics/rigidbody.h"

namespace rs {

using namespace physics_detail;

namespace {

// Bodies slower than this (units or radians per second) for two seconds go to sleep.
constexpr float kSleepLinear = 0.02f;
constexpr float kSleepAngular = 0.02f;

// Puts the smaller id in the high half, so the order of the arguments does not matter: ids 7 and 3
// give (3 << 32) | 7 either way. CollectAndDispatch sorts by this key and splits it back into the
// two ids.
std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t(a) << 32) | b;
}

// Compares bits rather than values so that a stored NaN equals itself. With the == operator a NaN
// would look like a fresh change on every sync. The price is that 0.0 and -0.0 count as different.
bool SameBits(Vector3 a, Vector3 b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool Finite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool FinitePose(const Transform& t) {
    const Quaternion q = t.rotation();
    return t.position().IsFinite() && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           std::isfinite(q.w);
}

// The user pointer is set by BuildOwnObject and RebuildBody to the tag inside the entry, so the
// entry must outlive its Bullet object's stay in the world.
const ObjectTag* TagOf(const btCollisionObject* o) {
    return o ? static_cast<const ObjectTag*>(o->getUserPointer()) : nullptr;
}

btVector3 Mul(const btVector3& a, const btVector3& b) {
    return {a.x() * b.x(), a.y() * b.y(), a.z() * b.z()};
}

}  // namespace

std::string physics_detail::Describe(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}

std::string physics_detail::Describe(Vector3 v) {
    return "(" + Describe(v.x) + ", " + Describe(v.y) + ", " + Describe(v.z) + ")";
}

// Decides which overlapping boxes become pairs at all. Both layers must accept one another, at
// least one side must be able to move, and objects with the same owner are kept apart, so a body
// does not meet the triggers that ride on it.
bool OverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    const ObjectTag* a = TagOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const ObjectTag* b = TagOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return true;
    if (!a->moves && !b->moves) return false;
    // Two bodies that nothing pushes only meet to report a trigger.
    if (!a->dynamic && !b->dynamic && !a->trigger && !b->trigger) return false;
    return !(a->owner && a->owner == b->owner);
}

// ---------------------------------------------------------------- set-up

PhysicsWorld::Impl::Impl(PhysicsWorld& o, World& w) : owner(o), world(w) {
    // One 32-bit row per layer, with bit b of row a set when the two layers collide. Every bit
    // starts set, so layers collide until the project or IgnoreLayerCollision clears them.
    collidesWith.fill(0xffffffffu);
    dynamics.setGravity(btVector3(0, 0, 0));  // gravity is applied per body, with useGravity
    dynamics.getPairCache()->setOverlapFilterCallback(&filter);
    // Bullet then refreshes the bounds of active objects only during a step, which is why code
    // that moves a static or sleeping object calls updateSingleAabb itself.
    dynamics.setForceUpdateAllAabbs(false);
    // Penetration is corrected through a separate push velocity, so pulling bodies apart does not
    // add to the velocity that WriteBack hands to the Rigidbody.
    dynamics.getSolverInfo().m_splitImpulse = 1;

    const nlohmann::json* project = world.content().Document("project");
    if (!project || !project->is_object()) return;
    auto it = project->find("ignoreLayerCollisions");
    if (it == project->end()) return;
    if (!it->is_array()) {
        world.log().Error("project: ignoreLayerCollisions must be a list of [layer, layer] pairs");
        return;
    }
    for (const auto& pair : *it) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            world.log().Error("project: ignoreLayerCollisions entry " + pair.dump() +
                              " is not a pair of layer names");
            continue;
        }
        int a = world.NameToLayer(pair[0].get<std::string>());
        int b = world.NameToLayer(pair[1].get<std::string>());
        if (a < 0 || b < 0) {
            world.log().Error("project: ignoreLayerCollisions names an unknown layer in " + pair.dump());
            continue;
        }
        // Both directions are cleared to keep the matrix symmetric: for layers 3 and 5, row 3
        // loses bit 5 and row 5 loses bit 3.
        collidesWith[size_t(a)] &= ~(1u << b);
        collidesWith[size_t(b)] &= ~(1u << a);
    }
}

// Watchers are cleared first because Transforms can outlive this world and would keep pointers
// into the map. Bullet objects then leave the dynamics world before the entries that own them and
// their shapes are destroyed.
PhysicsWorld::Impl::~Impl() {
    for (auto& [transform, w] : watched)
        const_cast<Transform*>(transform)->SetWatcher(nullptr);
    for (auto& b : bodies) {
        if (b->body && b->body->getBroadphaseHandle()) dynamics.removeRigidBody(b->body.get());
    }
    for (auto& e : colliders)
        RemoveOwnObject(*e);
}

PhysicsWorld::PhysicsWorld(World& world) : impl_(std::make_unique<Impl>(*this, world)) {}

// Runs before impl_ is destroyed, while the entries can still be reached. With entry_ null, a
// component that unregisters later returns at once instead of touching a freed record.
PhysicsWorld::~PhysicsWorld() {
    // Components still registered lose their records with the world.
    for (auto& e : impl_->colliders)
        e->collider->entry_ = nullptr;
    for (auto& b : impl_->bodies)
        b->rb->entry_ = nullptr;
}

int PhysicsWorld::BodyCount() const {
    return static_cast<int>(impl_->bodies.size());
}

int PhysicsWorld::ColliderCount() const {
    return static_cast<int>(impl_->colliders.size());
}

// ---------------------------------------------------------------- registration

void PhysicsWorld::Register(Collider& collider) {
    // A second registration is ignored. The new entry is queued, so the next sync resolves its
    // body and builds its shape; no Bullet object exists before then.
    if (collider.entry_) return;
    auto e = std::make_unique<ColliderEntry>();
    e->collider = &collider;
    e->transform = &collider.transform();
    e->controller = dynamic_cast<CharacterController*>(&collider);
    e->id = impl_->nextId++;
    collider.entry_ = e.get();
    impl_->byId[e->id] = e.get();
    impl_->Watch(*e);
    impl_->QueueMoved(*e);
    impl_->colliders.push_back(std::move(e));
}

// The order matters: Detach needs the link to the body, the Bullet object must go before the shape
// and tag it points at, and Unwatch takes the entry out of the move queue. Erasing the id makes
// contacts that were still open end without an exit event. The last entry fills the gap, so the
// list keeps no order.
void PhysicsWorld::Unregister(Collider& collider) {
    auto* e = static_cast<ColliderEntry*>(collider.entry_);
    if (!e) return;
    impl_->Detach(*e);
    impl_->RemoveOwnObject(*e);
    impl_->Unwatch(*e);
    impl_->byId.erase(e->id);
    collider.entry_ = nullptr;
    auto& list = impl_->colliders;
    auto it = std::find_if(list.begin(), list.end(), [e](const auto& p) { return p.get() == e; });
    if (it != list.end()) {
        std::swap(*it, list.back());
        list.pop_back();
    }
}

void PhysicsWorld::Register(Rigidbody& rb) {
    if (rb.entry_) return;
    auto b = std::make_unique<BodyEntry>();
    b->rb = &rb;
    b->transform = &rb.transform();
    b->id = impl_->nextId++;
    // The starting velocity counts as already written, so SyncBody does not mistake it for a
    // change made by a script. RebuildBody passes it to Bullet when it creates the body.
    b->writtenVelocity = rb.velocity;
    b->writtenAngularVelocity = rb.angularVelocity;
    rb.entry_ = b.get();
    impl_->Watch(*b);
    impl_->Queue(*b);
    impl_->bodies.push_back(std::move(b));
    // Colliders at and below the body may now belong to it.
    for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>(true)) {
        if (auto* e = static_cast<ColliderEntry*>(c->entry_)) {
            // The all-ones stamp means unknown. It makes SyncCollider read the Transform again and
            // look for the owning body, even if nothing moved.
            e->stamp = ~0ull;
            impl_->QueueMoved(*e);
        }
    }
}

void PhysicsWorld::Unregister(Rigidbody& rb) {
    auto* b = static_cast<BodyEntry*>(rb.entry_);
    if (!b) return;
    // Works on a copy because Detach erases from parts and riders while the loop runs. The members
    // are queued with a reset stamp, and since entry_ is null by the next sync, FindBody passes
    // this body by and finds one further up, or none.
    std::vector<ColliderEntry*> members = b->parts;
    members.insert(members.end(), b->riders.begin(), b->riders.end());
    for (ColliderEntry* e : members) {
        impl_->Detach(*e);
        e->stamp = ~0ull;
        impl_->QueueMoved(*e);
    }
    if (b->body && b->body->getBroadphaseHandle()) impl_->dynamics.removeRigidBody(b->body.get());
    impl_->Unwatch(*b);
    rb.entry_ = nullptr;
    auto& list = impl_->bodies;
    auto it = std::find_if(list.begin(), list.end(), [b](const auto& p) { return p.get() == b; });
    if (it != list.end()) list.erase(it);
}

// ---------------------------------------------------------------- moves

// The body being written back brings itself, its parts and its riders up to date there.
void PhysicsWorld::Impl::Watched::TransformMoved(Transform&) {
    // While WriteBack moves a body's Transform, that body and the colliders belonging to it are
    // not queued, or the simulation's own result would come back as a move made by code. A
    // character controller below the body belongs to no body and is still queued.
    const BodyEntry* written = impl.writingBack;
    for (ColliderEntry* e : colliders) {
        if (!written || e->body != written) impl.QueueMoved(*e);
    }
    if (body && body != written) impl.Queue(*body);
}

// The flag keeps an entry from being queued twice, however often its Transform moves. The queue
// holds plain pointers, so Unwatch must remove an entry before it is destroyed.
void PhysicsWorld::Impl::QueueMoved(ColliderEntry& e) {
    if (e.queued) return;
    e.queued = true;
    movedColliders.push_back(&e);
}

void PhysicsWorld::Impl::Queue(BodyEntry& b) {
    if (b.queued) return;
    b.queued = true;
    movedBodies.push_back(&b);
}

// Colliders and a body on the same Transform share one watcher. The Transform keeps its address,
// which stays valid because an unordered_map does not move its elements when it grows.
PhysicsWorld::Impl::Watched& PhysicsWorld::Impl::WatchedFor(Transform& t) {
    auto [it, added] = watched.try_emplace(&t, *this);
    if (added) t.SetWatcher(&it->second);
    return it->second;
}

void PhysicsWorld::Impl::Watch(ColliderEntry& e) {
    WatchedFor(*e.transform).colliders.push_back(&e);
}

void PhysicsWorld::Impl::Watch(BodyEntry& b) {
    WatchedFor(*b.transform).body = &b;
}

namespace {

// The watcher goes away only when neither a collider nor a body uses it, so removing one of
// several components leaves the others tracked.
void StopWatching(std::unordered_map<const Transform*, PhysicsWorld::Impl::Watched>& watched, Transform& t) {
    auto it = watched.find(&t);
    if (it == watched.end() || !it->second.colliders.empty() || it->second.body) return;
    watched.erase(it);
    t.SetWatcher(nullptr);
}

}  // namespace

void PhysicsWorld::Impl::Unwatch(ColliderEntry& e) {
    if (auto it = watched.find(e.transform); it != watched.end()) std::erase(it->second.colliders, &e);
    StopWatching(watched, *e.transform);
    if (e.queued) std::erase(movedColliders, &e);
}

void PhysicsWorld::Impl::Unwatch(BodyEntry& b) {
    // The body is compared first, because another body watched on the same Transform may have
    // taken the slot since.
    if (auto it = watched.find(b.transform); it != watched.end() && it->second.body == &b)
        it->second.body = nullptr;
    StopWatching(watched, *b.transform);
    if (b.queued) std::erase(movedBodies, &b);
}

// ---------------------------------------------------------------- colliders

BodyEntry* PhysicsWorld::Impl::FindBody(const Collider& c) const {
    // Climbs from the collider's own object towards the root, so the nearest rigidbody wins. One
    // without an entry is not registered and is skipped in favour of one higher up.
    for (const Transform* t = &c.transform(); t; t = t->parent()) {
        for (const auto& comp : t->gameObject().components()) {
            if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->entry_)
                return static_cast<BodyEntry*>(rb->entry_);
        }
    }
    return nullptr;
}

// Cuts the link to the body and clears keyValid, so that SyncCollider builds the shape again for
// the collider's new role. A rider just leaves the list, since the body's shape does not contain
// it.
void PhysicsWorld::Impl::Detach(ColliderEntry& e) {
    if (!e.body) return;
    BodyEntry& b = *e.body;
    if (e.part) {
        // The body may hold the part's shape: it leaves the simulation until it is rebuilt.
        std::erase(b.parts, &e);
        b.dirty = true;
        Queue(b);
        if (b.body) RemoveFromWorld(*b.body);
    } else {
        std::erase(b.riders, &e);
    }
    e.body = nullptr;
    e.part = false;
    e.childIndex = -1;
    e.keyValid = false;
}

// Solid colliders become parts: they give up their own Bullet object and send the body to be
// rebuilt. Triggers become riders and keep their own object, because they must follow the body
// without adding to its shape or mass.
void PhysicsWorld::Impl::Attach(ColliderEntry& e, BodyEntry* b) {
    e.body = b;
    e.keyValid = false;
    if (!b) return;
    if (!e.trigger) {
        e.part = true;
        b->parts.push_back(&e);
        b->dirty = true;
        Queue(*b);
        RemoveOwnObject(e);
    } else {
        b->riders.push_back(&e);
    }
}

// Character controllers are never attached to a body. If the owner is unchanged nothing is
// touched, which spares a rebuild when a hierarchy change above has no effect on the collider.
void PhysicsWorld::Impl::Resolve(ColliderEntry& e) {
    BodyEntry* b = e.controller ? nullptr : FindBody(*e.collider);
    if (b == e.body) return;
    Detach(e);
    Attach(e, b);
}

// A controller stays upright: its centre is added in world axes and the Transform's rotation is
// ignored. For other colliders TransformPoint applies scale and rotation to the centre. Scale is
// absent from the result, as Bullet transforms carry none; BuildShape puts it into the shape.
btTransform PhysicsWorld::Impl::ColliderWorld(const ColliderEntry& e) const {
    const Transform& t = *e.transform;
    if (e.controller)
        return btTransform(btQuaternion::getIdentity(), ToBt(t.position() + e.collider->center));
    return btTransform(ToBt(t.rotation()), ToBt(t.TransformPoint(e.collider->center)));
}

// On failure the shape is left null: RebuildBody skips such a part and BuildOwnObject creates
// nothing. The last message is remembered, so the same problem is logged once and not on each
// attempt.
bool PhysicsWorld::Impl::BuildShape(ColliderEntry& e) {
    std::string error;
    std::unique_ptr<btCollisionShape> shape = e.collider->BuildShape(e.scale, error);
    if (!shape) {
        std::string message =
            e.collider->TypeName() + " on '" + e.collider->gameObject().Path() + "': " + error;
        if (message != e.refused) world.log().Error(message + "; it takes no part in physics");
        e.refused = message;
        e.shape.reset();
        return false;
    }
    e.refused.clear();
    e.shape = std::move(shape);
    return true;
}

// An object without a broadphase handle is not in the world, so calling this twice does no harm.
// Rigid bodies need their own call because Bullet also keeps them in a separate list.
void PhysicsWorld::Impl::RemoveFromWorld(btCollisionObject& o) {
    if (!o.getBroadphaseHandle()) return;
    if (btRigidBody* rb = btRigidBody::upcast(&o))
        dynamics.removeRigidBody(rb);
    else
        dynamics.removeCollisionObject(&o);
}

// Bullet copies the group and mask when an object is added, so a changed layer takes effect only
// by removing the object and adding it again.
void PhysicsWorld::Impl::Readd(btCollisionObject& o, int layer) {
    RemoveFromWorld(o);
    if (btRigidBody* rb = btRigidBody::upcast(&o))
        dynamics.addRigidBody(rb, GroupOf(layer), MaskOf(layer));
    else
        dynamics.addCollisionObject(&o, GroupOf(layer), MaskOf(layer));
}

void PhysicsWorld::Impl::RemoveOwnObject(ColliderEntry& e) {
    if (!e.object) return;
    RemoveFromWorld(*e.object);
    e.object.reset();
}

void PhysicsWorld::Impl::PlaceOwnObject(ColliderEntry& e) {
    if (!e.object || !FinitePose(*e.transform))
        return;  // a broken Transform leaves the collider where it was
    btTransform tr = ColliderWorld(e);
    e.object->setWorldTransform(tr);
    e.object->setInterpolationWorldTransform(tr);
    if (e.object->getBroadphaseHandle()) dynamics.updateSingleAabb(e.object.get());
}

// Builds the separate Bullet object of a collider that is not a body part. Without a usable shape
// the collider ends up with no object at all.
void PhysicsWorld::Impl::BuildOwnObject(ColliderEntry& e) {
    RemoveOwnObject(e);
    if (!e.shape) return;
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(e.shape.get());
    e.tag = {};
    e.tag.collider = &e;
    e.tag.trigger = e.trigger;
    int flags = 0;
    if (e.controller || e.body) {
        // Objects that can move are kinematic and kept awake, so Bullet goes on testing them
        // against static and sleeping objects; it skips a pair in which both sides are inactive.
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        o->setActivationState(DISABLE_DEACTIVATION);
        e.tag.moves = true;
        // A trigger on a body names that body as its owner, which lets the overlap filter drop
        // pairs between the two. A controller without a body owns itself.
        e.tag.owner = e.body ? static_cast<const void*>(e.body) : static_cast<const void*>(&e);
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        o->setActivationState(ISLAND_SLEEPING);  // never stepped; its bounds are updated when it is moved
    }
    // Contacts are still found and can be reported, but they push nothing.
    if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o->setCollisionFlags(flags);
    o->setFriction(e.collider->friction);
    o->setRestitution(e.collider->bounciness);
    o->setUserPointer(&e.tag);
    e.object = std::move(o);
    e.layer = e.collider->gameObject().layer;
    PlaceOwnObject(e);
    dynamics.addCollisionObject(e.object.get(), GroupOf(e.layer), MaskOf(e.layer));
}

// Brings one collider up to date in stages: its role, then its owner and scale, then its shape,
// then its pose or layer. A rebuilt shape ends the work early, because building the object or the
// body also places it.
void PhysicsWorld::Impl::SyncCollider(ColliderEntry& e) {
    Collider& c = *e.collider;
    const Transform& t = *e.transform;
    // A collider's transform tells its watcher of every move since it was last read here, so one that is
    // not queued has not moved (the step's walk over all colliders reads no transform that stood still).
    const std::uint64_t stamp = e.queued || e.stamp == ~0ull ? t.HierarchyStamp() : e.stamp;
    const bool moved = stamp != e.stamp;
    const bool trigger = !e.controller && c.isTrigger;
    if (trigger != e.trigger) {
        Detach(e);
        e.trigger = trigger;
        e.stamp = ~0ull;
    }
    if (moved) {
        // Only a re-parenting or a body coming or going (stamp reset) can change the body it moves with.
        if (e.stamp == ~0ull || t.LineageStamp() != e.lineage) {
            e.lineage = t.LineageStamp();
            Resolve(e);
        }
        e.scale = t.lossyScale();
        e.stamp = stamp;
    }
    // The shape is rebuilt when its key differs or a change of owner cleared keyValid. The body
    // must follow when a part's shape is replaced, since the body or its compound still points at
    // the old one.
    const ShapeKey key = c.Key(e.scale);
    if (!e.keyValid || !(key == e.key)) {
        e.key = key;
        e.keyValid = true;
        BuildShape(e);
        if (e.part) {
            e.body->dirty = true;
            Queue(*e.body);
        } else
            BuildOwnObject(e);
        return;
    }
    if (!e.part) {
        // No object here means the shape was refused, so there is nothing to place.
        if (!e.object) return;
        if (moved) PlaceOwnObject(e);
        if (c.gameObject().layer != e.layer) {
            e.layer = c.gameObject().layer;
            Readd(*e.object, e.layer);
        }
        return;
    }
    // A dirty body will place its parts again in RebuildBody. Without a compound there is no child
    // to move, and a negative index marks a part that was left out of the shape.
    if (!moved || e.body->dirty || !e.body->compound || e.childIndex < 0) return;
    // A part moved: it may have moved within its body.
    const Transform& bt = e.body->rb->transform();
    // The part's pose in the body's space. With no rotation, a body at x = 10 and a part at x = 12
    // give 2; if both move by 5 the result is still 2 and the compound is left alone.
    btTransform rel = btTransform(ToBt(bt.rotation()), ToBt(bt.position())).inverse() * ColliderWorld(e);
    // Ignores rounding noise: 1e-10 is a squared distance, so the limit is 1e-5 units, and the
    // rotation limit is about a thousandth of a radian. The absolute value is needed because q and
    // -q are the same rotation.
    if (rel.getOrigin().distance2(e.localToBody.getOrigin()) > 1e-10f ||
        std::abs(rel.getRotation().dot(e.localToBody.getRotation())) < 1.0f - 1e-7f) {
        e.localToBody = rel;
        e.body->compound->updateChildTransform(e.childIndex, rel, true);
        // The body's bounds grow or shrink with its shape: queries before the next step see the part there.
        if (e.body->body && e.body->body->getBroadphaseHandle())
            dynamics.updateSingleAabb(e.body->body.get());
    }
}

// Maps a Bullet contact back to a component. An object standing for one collider names it in its
// tag; a compound body is searched for the part with the given child index. Returns null when
// nothing matches.
Collider* PhysicsWorld::Impl::ColliderOf(const btCollisionObject* o, int childIndex) const {
    const ObjectTag* tag = TagOf(o);
    if (!tag) return nullptr;
    if (tag->collider) return tag->collider->collider;
    if (!tag->body) return nullptr;
    for (ColliderEntry* p : tag->body->parts) {
        if (p->childIndex == childIndex) return p->collider;
    }
    return nullptr;
}

// ---------------------------------------------------------------- bodies

void PhysicsWorld::Impl::RebuildBody(BodyEntry& b) {
    // Puts the parts together into one shape, creates the Bullet body the first time and only
    // swaps the shape afterwards, so the velocity survives a rebuild. The body is out of the world
    // meanwhile; ApplyBodySettings at the end adds it again.
    Rigidbody& rb = *b.rb;
    const Transform& t = rb.transform();
    if (b.body) RemoveFromWorld(*b.body);
    std::vector<ColliderEntry*> valid;
    for (ColliderEntry* p : b.parts) {
        p->childIndex = -1;
        if (!p->shape) continue;
        // Bullet's concave meshes have no usable inertia and cannot be simulated as moving dynamic
        // shapes. A kinematic body may carry one, as it is placed and not pushed.
        if (p->shape->isConcave() && !rb.isKinematic) {
            std::string message = p->collider->TypeName() + " on '" + p->collider->gameObject().Path() +
                                  "': a concave mesh cannot move with a dynamic body (set convex)";
            if (message != p->refused) world.log().Error(message + "; it takes no part in physics");
            p->refused = message;
            continue;
        }
        valid.push_back(p);
    }
    btCollisionShape* shape = nullptr;
    // Held until the function returns, because an existing body points at the old compound until
    // setCollisionShape replaces it.
    std::unique_ptr<btCompoundShape> oldCompound = std::move(b.compound);
    // One collider on the body's own object with no offset shares the body's pose exactly, so its
    // shape can be used directly, without a compound around it.
    const bool single = valid.size() == 1 && &valid[0]->collider->gameObject() == &rb.gameObject() &&
                        valid[0]->collider->center == Vector3::zero();
    if (valid.empty()) {
        // Bullet needs some shape even for a body without usable colliders. The empty one lets the
        // body still fall and answer to forces.
        if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
        shape = b.empty.get();
    } else if (single) {
        shape = valid[0]->shape.get();
        valid[0]->childIndex = 0;
        valid[0]->localToBody = btTransform::getIdentity();
    } else {
        b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(valid.size()));
        const btTransform inv = btTransform(ToBt(t.rotation()), ToBt(t.position())).inverse();
        for (size_t i = 0; i < valid.size(); ++i) {
            valid[i]->localToBody = inv * ColliderWorld(*valid[i]);
            valid[i]->childIndex = static_cast<int>(i);
            b.compound->addChildShape(valid[i]->localToBody, valid[i]->shape.get());
        }
        shape = b.compound.get();
    }
    if (!b.body) {
        // The mass of 1 is a placeholder until ApplyBodySettings sets the real one. There is no
        // motion state, so poses are set on the body and read from it directly.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape);
        b.body = std::make_unique<btRigidBody>(info);
        btTransform tr(ToBt(t.rotation()), ToBt(t.position()));
        b.body->setWorldTransform(tr);
        b.body->setInterpolationWorldTransform(tr);
        b.body->setLinearVelocity(ToBt(rb.velocity));
        b.body->setAngularVelocity(ToBt(rb.angularVelocity));
        // Records that the pose has been taken over, so SyncBody does not go on to treat it as a
        // move by code.
        b.stamp = t.HierarchyStamp();
    } else {
        b.body->setCollisionShape(shape);
    }
    // Bullet keeps one friction and one restitution per body, so the first usable part decides for
    // the whole: parts with friction 0.1 and 0.9, in that order, give 0.1.
    const Collider* surface = valid.empty() ? nullptr : valid[0]->collider;
    b.body->setFriction(surface ? surface->friction : 0.6f);
    b.body->setRestitution(surface ? surface->bounciness : 0.0f);
    b.tag = {};
    b.tag.body = &b;
    // Set only for the single-collider case, where contacts need no child index to find their
    // collider. A compound leaves it null and is resolved through body.
    b.tag.collider = single ? valid[0] : nullptr;
    b.tag.moves = true;
    b.tag.owner = &b;
    b.body->setUserPointer(&b.tag);
    b.dirty = false;
    ApplyBodySettings(b);
}

// Copies the Rigidbody's settings to Bullet and remembers them, so SyncBody can tell when they
// change. The body is removed first and added last, because pairs are filtered by layer and by the
// dynamic flag set here.
void PhysicsWorld::Impl::ApplyBodySettings(BodyEntry& b) {
    Rigidbody& rb = *b.rb;
    btRigidBody& body = *b.body;
    RemoveFromWorld(body);
    // Remembers the requested mass even when it is refused. If the mass goes from 3 to -2, the
    // body keeps 3, the error is logged, and SyncBody sees no new change until mass is set again.
    b.requestedMass = rb.mass;
    if (rb.mass > 0.0f && std::isfinite(rb.mass)) {
        b.mass = rb.mass;
        b.refused.clear();
    } else {
        std::string message =
            "Rigidbody on '" + rb.gameObject().Path() + "': mass must be positive, got " + Describe(rb.mass);
        if (message != b.refused) world.log().Error(message + "; keeping " + Describe(b.mass));
        b.refused = message;
    }
    b.kinematic = rb.isKinematic;
    b.constraints = static_cast<int>(rb.constraints);
    b.ccd = static_cast<int>(rb.collisionDetectionMode);
    b.layer = rb.gameObject().layer;
    b.tag.dynamic = !b.kinematic;

    // Both flags are cleared because setMassProps marks a body of zero mass as static, and that
    // mark must not survive a switch back to dynamic.
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    if (b.kinematic) {
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setMassProps(0.0f, btVector3(0, 0, 0));
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        body.forceActivationState(DISABLE_DEACTIVATION);
        // Bullet derives a kinematic body's velocity from the gap between its interpolation pose
        // and its current one. Making them equal gives it no velocity from the switch itself.
        body.setInterpolationWorldTransform(body.getWorldTransform());
    } else {
        body.setCollisionFlags(flags);
        btVector3 inertia(0, 0, 0);
        // The empty shape cannot compute an inertia. A tenth of the mass is that of a solid ball
        // of radius 0.5, as 0.4 * 0.5 * 0.5 = 0.1.
        if (body.getCollisionShape()->getShapeType() == EMPTY_SHAPE_PROXYTYPE)
            inertia = btVector3(0.1f, 0.1f, 0.1f) * b.mass;  // a body without colliders: a small ball
        else
            body.getCollisionShape()->calculateLocalInertia(b.mass, inertia);
        body.setMassProps(b.mass, inertia);
        // Must be forced: an ordinary state change is ignored while deactivation is disabled, and
        // the body could not fall asleep after having been kinematic.
        if (body.getActivationState() == DISABLE_DEACTIVATION) body.forceActivationState(ACTIVE_TAG);
        body.activate(true);
    }
    body.updateInertiaTensor();
    // Bullet's damping stays off because SyncBody applies drag and angularDrag itself.
    body.setDamping(0.0f, 0.0f);
    body.setSleepingThresholds(kSleepLinear, kSleepAngular);
    const auto c = rb.constraints;
    body.setLinearFactor(btVector3(HasFlag(c, RigidbodyConstraints::FreezePositionX) ? 0.0f : 1.0f,
                                   HasFlag(c, RigidbodyConstraints::FreezePositionY) ? 0.0f : 1.0f,
                                   HasFlag(c, RigidbodyConstraints::FreezePositionZ) ? 0.0f : 1.0f));
    body.setAngularFactor(btVector3(HasFlag(c, RigidbodyConstraints::FreezeRotationX) ? 0.0f : 1.0f,
                                    HasFlag(c, RigidbodyConstraints::FreezeRotationY) ? 0.0f : 1.0f,
                                    HasFlag(c, RigidbodyConstraints::FreezeRotationZ) ? 0.0f : 1.0f));
    // Sizes the sweep by the thinnest side of the shape. Extents of 2, 1 and 0.2 give a motion
    // threshold of 0.1 per step and a swept sphere of radius 0.08. The lower bound keeps both
    // above zero, since a threshold of zero turns the sweep off.
    if (rb.collisionDetectionMode == CollisionDetectionMode::Continuous) {
        btVector3 mn, mx;
        body.getCollisionShape()->getAabb(btTransform::getIdentity(), mn, mx);
        btVector3 extent = mx - mn;
        float smallest = std::max(1e-3f, std::min({extent.x(), extent.y(), extent.z()}));
        body.setCcdMotionThreshold(smallest * 0.5f);
        body.setCcdSweptSphereRadius(smallest * 0.4f);
    } else {
        body.setCcdMotionThreshold(0.0f);
    }
    dynamics.addRigidBody(&body, GroupOf(b.layer), MaskOf(b.layer));
    body.setGravity(btVector3(0, 0, 0));
}

// Carries settings and code-made moves from the Rigidbody to Bullet. When stepping, it also
// consumes requested moves and forces and works out the velocity the step starts with.
void PhysicsWorld::Impl::SyncBody(BodyEntry& b, bool stepping, float dt) {
    Rigidbody& rb = *b.rb;
    Transform& t = *b.transform;
    if (b.dirty || !b.body) {
        RebuildBody(b);
    } else if (!SameBits(rb.mass, b.requestedMass) || rb.isKinematic != b.kinematic ||
               static_cast<int>(rb.constraints) != b.constraints ||
               static_cast<int>(rb.collisionDetectionMode) != b.ccd || rb.gameObject().layer != b.layer) {
        ApplyBodySettings(b);
    }
    btRigidBody& body = *b.body;
    const std::uint64_t stamp = b.queued || b.stamp == ~0ull ? t.HierarchyStamp() : b.stamp;
    if (stamp != b.stamp && !FinitePose(t)) {
        if (!b.nanLogged) {
            world.log().Error("Rigidbody on '" + rb.gameObject().Path() +
                              "': its Transform is not a number; the body stays where it was");
            b.nanLogged = true;
        }
        // The stamp is accepted although the pose is not, so the bad Transform is not examined
        // again until it next changes.
        b.stamp = stamp;
    }
    if (stamp != b.stamp) {
        // Moved by code: the body is placed there (a kinematic body too, without sweeping).
        btTransform tr(ToBt(t.rotation()), ToBt(t.position()));
        body.setWorldTransform(tr);
        body.setInterpolationWorldTransform(tr);
        // The inertia in world space depends on the rotation, so it must follow the new pose
        // before torques are applied below.
        body.updateInertiaTensor();
        if (!b.kinematic) body.activate(true);
        dynamics.updateSingleAabb(&body);
        b.stamp = stamp;
    }
    // A plain sync ends here and leaves requested moves and forces pending for the next physics
    // step.
    if (!stepping) return;
    b.moved = false;
    if (rb.hasMovePosition_ || rb.hasMoveRotation_) {
        btTransform tr = body.getWorldTransform();
        if (rb.hasMovePosition_) tr.setOrigin(ToBt(rb.movePosition_));
        if (rb.hasMoveRotation_) tr.setRotation(ToBt(rb.moveRotation_));
        rb.hasMovePosition_ = rb.hasMoveRotation_ = false;
        body.setWorldTransform(tr);
        // A dynamic body jumps to the target. A kinematic one keeps its old interpolation pose,
        // from which Bullet derives its velocity: moving 1 unit in a step of 0.02 seconds gives 50
        // units per second.
        if (!b.kinematic) {
            body.setInterpolationWorldTransform(tr);
            body.activate(true);
        }
        b.moved = true;
    }
    // Taken and cleared before the kinematic test, so forces on a kinematic body are dropped and
    // do not pile up until it becomes dynamic.
    Rigidbody::PendingForces forces = rb.pending_;
    rb.pending_ = {};
    if (b.kinematic) {
        b.stepVelocity = b.writtenVelocity;
        return;
    }
    btVector3 v = body.getLinearVelocity();
    btVector3 w = body.getAngularVelocity();
    bool woken = forces.any;
    // A difference from the last value written back means a script set the velocity, and its value
    // replaces Bullet's. If WriteBack stored (0, -3, 0) and a script sets (5, -3, 0), the step
    // starts from the latter and the body wakes.
    if (!SameBits(rb.velocity, b.writtenVelocity)) {
        v = ToBt(rb.velocity);
        woken = true;
    }
    if (!SameBits(rb.angularVelocity, b.writtenAngularVelocity)) {
        w = ToBt(rb.angularVelocity);
        woken = true;
    }
    const bool finite = Finite(v) && Finite(w) && forces.linearImpulse.IsFinite() &&
                        forces.linearVelocityChange.IsFinite() && forces.angularImpulse.IsFinite() &&
                        forces.angularVelocityChange.IsFinite();
    if (!finite) {
        if (!b.nanLogged) {
            world.log().Error(
                "Rigidbody on '" + rb.gameObject().Path() +
                "': a force, torque or velocity is not a number; the body skips this physics step");
            b.nanLogged = true;
        }
        // The body sits out this step at zero velocity. WriteBack restores the saved pose and
        // velocities, and the Rigidbody gets its last good velocities back, so the bad value does
        // not return on the next step.
        b.skipStep = true;
        b.savedTransform = body.getWorldTransform();
        b.savedVelocity = body.getLinearVelocity();
        b.savedAngularVelocity = body.getAngularVelocity();
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
        rb.velocity = b.writtenVelocity;
        rb.angularVelocity = b.writtenAngularVelocity;
        return;
    }
    if (woken) body.activate(true);
    // A sleeping body that nothing woke gets no gravity, which would otherwise give it speed again
    // and keep it from resting.
    if (body.isActive()) {
        const btVector3 linearFactor = body.getLinearFactor();
        const btVector3 angularFactor = body.getAngularFactor();
        // Impulses are divided by mass and velocity changes are not: an impulse of 4 on a mass of
        // 2 adds 2. Gravity of -10 over 0.02 seconds adds -0.2 whatever the mass.
        btVector3 dv = ToBt(forces.linearImpulse) / b.mass + ToBt(forces.linearVelocityChange);
        if (rb.useGravity) dv += ToBt(owner.gravity) * dt;
        v += Mul(dv, linearFactor);
        w += Mul(body.getInvInertiaTensorWorld() * ToBt(forces.angularImpulse) +
                     ToBt(forces.angularVelocityChange),
                 angularFactor);
        // Dividing keeps the direction for any drag. A drag of 100 at 0.02 seconds leaves a third
        // of the speed, where 1 - drag * dt would give -1 and reverse it.
        v *= 1.0f / (1.0f + std::max(0.0f, rb.drag) * dt);
        w *= 1.0f / (1.0f + std::max(0.0f, rb.angularDrag) * dt);
        const float maxW = std::max(0.0f, rb.maxAngularVelocity);
        // Shortens the spin but keeps its axis: 14 radians per second with a limit of 7 is halved.
        // The strict comparison also avoids dividing by zero when both are zero.
        if (w.length2() > maxW * maxW) w *= maxW / w.length();
        // The factors are applied again here because a velocity set by a script may point along a
        // frozen axis.
        body.setLinearVelocity(Mul(v, linearFactor));
        body.setAngularVelocity(Mul(w, angularFactor));
    }
    // Kept from before the solver runs, since the impact speed reported with a new collision is
    // gone once the contact has been resolved.
    b.stepVelocity = FromBt(body.getLinearVelocity());
    b.wasActive = body.isActive();
}

// ---------------------------------------------------------------- stepping

void PhysicsWorld::Impl::Sync(bool stepping, float dt) {
    // Visits every entry, so it also finds changes that move no Transform, such as a new mass or
    // layer. The queued flags are cleared only after both loops, because they tell the sync
    // functions to read the stamps again.
    for (auto& e : colliders)
        SyncCollider(*e);
    for (auto& b : bodies)
        SyncBody(*b, stepping, dt);
    for (ColliderEntry* e : movedColliders)
        e->queued = false;
    for (BodyEntry* b : movedBodies)
        b->queued = false;
    movedColliders.clear();
    movedBodies.clear();
}

// Colliders first: a moved part may send its body to be rebuilt.
void PhysicsWorld::Impl::SyncMoved() {
    // Touches just the queued entries; a setting changed on an unqueued component waits for the
    // next Sync. SyncCollider may add to movedBodies but must not add to movedColliders, which is
    // being iterated here.
    for (ColliderEntry* e : movedColliders) {
        SyncCollider(*e);
        e->queued = false;
    }
    movedColliders.clear();
    for (BodyEntry* b : movedBodies) {
        SyncBody(*b, false, 0.0f);
        b->queued = false;
    }
    movedBodies.clear();
}

// Copies the result of the step to the Rigidbodies and Transforms, and records the new stamps so
// that the next sync does not take these writes for moves by code.
void PhysicsWorld::Impl::WriteBack() {
    for (auto& bp : bodies) {
        BodyEntry& b = *bp;
        if (!b.body) continue;
        btRigidBody& body = *b.body;
        Rigidbody& rb = *b.rb;
        Transform& t = *b.transform;
        if (b.skipStep) {
            b.skipStep = false;
            body.setWorldTransform(b.savedTransform);
            body.setInterpolationWorldTransform(b.savedTransform);
            body.setLinearVelocity(b.savedVelocity);
            body.setAngularVelocity(b.savedAngularVelocity);
            continue;
        }
        if (b.kinematic) {
            // Done even when the body was not moved, so the velocity from an earlier MovePosition
            // falls back to zero on the next step without one.
            rb.velocity = b.writtenVelocity = FromBt(body.getLinearVelocity());
            rb.angularVelocity = b.writtenAngularVelocity = FromBt(body.getAngularVelocity());
            if (!b.moved) continue;
        } else {
            // Skips bodies asleep before and after the step. One that fell asleep during the step
            // is still written once, so its final pose is not lost.
            if (!body.isActive() && !b.wasActive) continue;
            rb.velocity = b.writtenVelocity = FromBt(body.getLinearVelocity());
            rb.angularVelocity = b.writtenAngularVelocity = FromBt(body.getAngularVelocity());
        }
        const btTransform& tr = body.getWorldTransform();
        // Marks the body while its Transform reports the move, so that TransformMoved does not
        // queue it again. It must be reset straight after, or later moves by code would be missed.
        writingBack = &b;
        t.SetPositionAndRotation(FromBt(tr.getOrigin()), FromBt(tr.getRotation()));
        writingBack = nullptr;
        b.stamp = t.HierarchyStamp();
        for (ColliderEntry* p : b.parts)
            p->stamp = p->transform->HierarchyStamp();
        // Parts move with the body's shape, but a rider is a separate Bullet object and has to be
        // placed at its new pose here.
        for (ColliderEntry* r : b.riders) {
            PlaceOwnObject(*r);
            r->stamp = r->transform->HierarchyStamp();
        }
    }
}

// Events go out last, so handlers see the Transforms and velocities that this step produced.
void PhysicsWorld::Impl::Step(float dt) {
    Sync(true, dt);
    // With zero substeps Bullet advances once by exactly dt and carries no leftover time to the
    // next call, which suits a caller that already uses fixed steps.
    dynamics.stepSimulation(dt, 0, dt);
    WriteBack();
    CollectAndDispatch();
}

void PhysicsWorld::FixedStep(float dt) {
    // Zero, negative and NaN times all fail this test and leave the world as it is.
    if (dt > 0.0f) impl_->Step(dt);
}

void PhysicsWorld::SyncTransforms() {
    impl_->Sync(false, 0.0f);
}

// ---------------------------------------------------------------- contacts

namespace {

// One callback waiting to be sent, from the point of view of self. Ref is used because an earlier
// handler may destroy either collider before this event's turn comes.
struct PendingEvent {
    enum Kind { TriggerEnter, TriggerExit, CollisionEnter, CollisionExit } kind;
    Ref<Collider> self;
    Ref<Collider> other;
    Vector3 relativeVelocity;
    std::vector<ContactPoint> contacts;
};

// The velocity before the solver ran for a body, the controller's own for a controller, and zero
// for a static collider.
Vector3 VelocityOf(const ColliderEntry& e) {
    if (e.controller) return e.controller->velocity();
    if (e.body) return e.body->stepVelocity;
    return {};
}

void SendTo(SceneObject& object, const PendingEvent& ev, Collider& self, Collider& other) {
    std::vector<Ref<Component>> targets;
    targets.reserve(object.components().size());
    // The list is copied as weak references because a handler may add or remove components on this
    // very object, which would upset a loop over the live list.
    for (const auto& c : object.components())
        targets.emplace_back(c.get());
    Collision collision;
    if (ev.kind == PendingEvent::CollisionEnter || ev.kind == PendingEvent::CollisionExit) {
        collision.collider = &other;
        collision.gameObject = &other.gameObject();
        collision.rigidbody = other.attachedRigidbody();
        collision.relativeVelocity = ev.relativeVelocity;
        collision.contacts = ev.contacts;
        for (ContactPoint& p : collision.contacts) {
            p.thisCollider = &self;
            p.otherCollider = &other;
        }
    }
    for (const auto& ref : targets) {
        Component* c = ref.get();
        // Checked again before each call: the handler just run may have destroyed the next target
        // or one of the two colliders, and then the remaining calls are skipped.
        if (!c || !ev.self || !ev.other) continue;
        switch (ev.kind) {
            case PendingEvent::TriggerEnter:
                c->OnTriggerEnter(other);
                break;
            case PendingEvent::TriggerExit:
                c->OnTriggerExit(other);
                break;
            case PendingEvent::CollisionEnter:
                c->OnCollisionEnter(collision);
                break;
            case PendingEvent::CollisionExit:
                c->OnCollisionExit(collision);
                break;
        }
    }
}

// Sends the event to the collider's object first, and then to the rigidbody's object if that is a
// different one, so a script beside the body hears of contacts on child colliders. The second send
// is dropped if the first destroyed anything it needs.
void Dispatch(const PendingEvent& ev) {
    Collider* self = ev.self.get();
    Collider* other = ev.other.get();
    if (!self || !other) return;
    Ref<SceneObject> own(&self->gameObject());
    Rigidbody* rb = self->attachedRigidbody();
    Ref<SceneObject> bodyObject(rb && &rb->gameObject() != &self->gameObject() ? &rb->gameObject() : nullptr);
    SendTo(*own, ev, *self, *other);
    if (bodyObject && ev.self && ev.other) SendTo(*bodyObject, ev, *self, *other);
}

}  // namespace

// Finds the collider pairs touching after this step and compares them with the previous set to get
// enters and exits. Events are gathered in full before the first one is sent.
void PhysicsWorld::Impl::CollectAndDispatch() {
    std::vector<TouchingPair> now;
    now.reserve(touching.size() + 16);
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        // Bullet keeps a manifold for a pair whose bounds overlap even when the shapes do not
        // touch.
        if (points == 0) continue;
        const ObjectTag* ta = TagOf(m->getBody0());
        const ObjectTag* tb = TagOf(m->getBody1());
        if (!ta || !tb) continue;
        if (ta->collider && tb->collider) {
            if (ta->trigger || tb->trigger) {
                // Bullet also reports points with a small gap between the surfaces. A trigger
                // needs a true overlap, so at least one point must have a distance of zero or
                // less; solid contacts are accepted with the gap.
                bool overlapping = false;
                for (int j = 0; j < points && !overlapping; ++j)
                    overlapping = m->getContactPoint(j).getDistance() <= 0.0f;
                if (!overlapping) continue;
            }
            now.push_back({PairKey(ta->collider->id, tb->collider->id), m});
            continue;
        }
        // A compound is involved, so the points of one manifold can belong to different parts and
        // are mapped one by one. Repeated pairs are removed after sorting.
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            Collider* a = ColliderOf(m->getBody0(), p.m_index0);
            Collider* b = ColliderOf(m->getBody1(), p.m_index1);
            if (!a || !b) continue;
            auto* ea = static_cast<ColliderEntry*>(a->entry_);
            auto* eb = static_cast<ColliderEntry*>(b->entry_);
            if ((ea->trigger || eb->trigger) && p.getDistance() > 0.0f) continue;
            now.push_back({PairKey(ea->id, eb->id), m});
        }
    }
    std::sort(now.begin(), now.end());
    // Leaves one entry per pair of colliders. The comparison with touching further down relies on
    // both lists being sorted by key and free of duplicates.
    now.erase(
        std::unique(now.begin(), now.end(), [](const auto& x, const auto& y) { return x.key == y.key; }),
        now.end());

    std::vector<PendingEvent> events;
    auto entryOf = [this](std::uint32_t id) -> ColliderEntry* {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    };
    // Creates two mirrored events per pair, one for each side. An exit passes no manifold, so its
    // event carries no contacts and no relative velocity.
    auto emit = [&](std::uint64_t key, const btPersistentManifold* m, bool enter) {
        ColliderEntry* a = entryOf(static_cast<std::uint32_t>(key >> 32));
        ColliderEntry* b = entryOf(static_cast<std::uint32_t>(key & 0xffffffffu));
        if (!a || !b) return;  // a collider that went away takes its contacts with it, silently
        const bool trigger = a->trigger || b->trigger;
        PendingEvent ea, eb;
        ea.self = a->collider;
        ea.other = b->collider;
        eb.self = b->collider;
        eb.other = a->collider;
        if (trigger) {
            ea.kind = eb.kind = enter ? PendingEvent::TriggerEnter : PendingEvent::TriggerExit;
        } else {
            ea.kind = eb.kind = enter ? PendingEvent::CollisionEnter : PendingEvent::CollisionExit;
            if (enter && m) {
                const Vector3 va = VelocityOf(*a), vb = VelocityOf(*b);
                // Other minus self: if a falls at (0, -5, 0) onto a static b, a is told (0, 5, 0)
                // and b is told (0, -5, 0).
                ea.relativeVelocity = vb - va;
                eb.relativeVelocity = va - vb;
                for (int j = 0; j < m->getNumContacts(); ++j) {
                    const btManifoldPoint& p = m->getContactPoint(j);
                    Collider* c0 = ColliderOf(m->getBody0(), p.m_index0);
                    Collider* c1 = ColliderOf(m->getBody1(), p.m_index1);
                    const bool aFirst = c0 == a->collider && c1 == b->collider;
                    const bool bFirst = c0 == b->collider && c1 == a->collider;
                    // A manifold between compounds also holds points of other part pairs, which do
                    // not belong in this event.
                    if (!aFirst && !bFirst) continue;
                    ContactPoint cp;
                    // The point halfway between the two surfaces, so both sides are told the same
                    // place whichever way round Bullet stored them.
                    cp.point = FromBt((p.m_positionWorldOnA + p.m_positionWorldOnB) * 0.5f);
                    cp.separation = p.getDistance();
                    // Bullet's normal points from body 1 towards body 0.
                    const Vector3 towards0 = FromBt(p.m_normalWorldOnB);
                    // Turned so that the normal points towards the collider being told; it is
                    // flipped below for the other side.
                    cp.normal = aFirst ? towards0 : -towards0;
                    ea.contacts.push_back(cp);
                    cp.normal = -cp.normal;
                    eb.contacts.push_back(cp);
                }
                auto deepest = [](const ContactPoint& x, const ContactPoint& y) {
                    return x.separation < y.separation;
                };
                // Penetration is a negative separation, so ascending order puts the deepest
                // contact first: -0.02 comes before 0.001.
                std::stable_sort(ea.contacts.begin(), ea.contacts.end(), deepest);
                std::stable_sort(eb.contacts.begin(), eb.contacts.end(), deepest);
            }
        }
        events.push_back(std::move(ea));
        events.push_back(std::move(eb));
    };
    // Walks both sorted lists together. If 3-7 and 4-9 were touching and now 4-9 and 5-6 are, then
    // 3-7 exits, 4-9 stays silent and 5-6 enters.
    size_t i = 0, j = 0;
    while (i < now.size() || j < touching.size()) {
        if (j == touching.size() || (i < now.size() && now[i].key < touching[j].key)) {
            emit(now[i].key, now[i].manifold, true);
            ++i;
        } else if (i == now.size() || touching[j].key < now[i].key) {
            emit(touching[j].key, nullptr, false);
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    // Stored before any handler runs, as handlers may change the world. On the next step this
    // method reads only the keys from it, because the manifold pointers may no longer be valid by
    // then.
    touching = std::move(now);
    for (const PendingEvent& ev : events)
        Dispatch(ev);
}

// ---------------------------------------------------------------- layers

void PhysicsWorld::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    // A row has 32 bits, so a layer outside 0 to 31 would index past the matrix or shift by an
    // invalid amount.
    if (layerA < 0 || layerA >= 32 || layerB < 0 || layerB >= 32) {
        impl_->world.log().Error("IgnoreLayerCollision: layers must be 0 to 31, got " +
                                 std::to_string(layerA) + " and " + std::to_string(layerB));
        return;
    }
    auto& m = impl_->collidesWith;
    if (ignore) {
        m[size_t(layerA)] &= ~(1u << layerB);
        m[size_t(layerB)] &= ~(1u << layerA);
    } else {
        m[size_t(layerA)] |= 1u << layerB;
        m[size_t(layerB)] |= 1u << layerA;
    }
    // Pairs already found are dropped and found again under the new matrix.
    for (auto& b : impl_->bodies) {
        // The layer last given to Bullet is used here; if the object's layer has changed since,
        // the next sync notices and adds the body again. Body parts have no object of their own
        // and are covered by their body.
        if (b->body && b->body->getBroadphaseHandle()) impl_->Readd(*b->body, b->layer);
    }
    for (auto& e : impl_->colliders) {
        if (e->object && e->object->getBroadphaseHandle()) impl_->Readd(*e->object, e->layer);
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int layerA, int layerB) const {
    // Layers out of range are reported as not ignored. The matrix is symmetric, so looking at one
    // direction is enough.
    if (layerA < 0 || layerA >= 32 || layerB < 0 || layerB >= 32) return false;
    return !(impl_->collidesWith[size_t(layerA)] & (1u << layerB));
}

}  // namespace rs
