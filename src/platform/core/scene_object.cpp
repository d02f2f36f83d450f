/*
 * Implements a scene object: its tag and active state, the components it owns, and messages sent
 * to them by method name. New components pass through Attach, which gives them an owner and an id
 * and activates them if the object is already active in the world. CallOnSelf serves one object
 * and CallOnTree a subtree. Code called on the way may destroy the object or change its lists, so
 * these paths hold Ref handles and test them before going on.
 */
#include "platform/core/scene_object.h"

#include "platform/core/scene_loader.h"
#include "platform/core/world.h"

namespace rs {

SceneObject::SceneObject(World& world, std::string name_)
    : name(std::move(name_)), world_(world), transform_(*this) {}

SceneObject::~SceneObject() {
    // The destructor body runs before the members are destroyed, so the components are all marked
    // dead before the first one goes.
    for (auto& c : components_)
        c->life_->alive = false;
    if (tag_ != kUntagged) world_.ForgetTag(*this);
}

void SceneObject::SetTag(std::string tag) {
    if (tag == tag_) return;
    // ForgetTag is given just the object, so it runs while tag_ still holds the old name.
    if (tag_ != kUntagged) world_.ForgetTag(*this);
    tag_ = std::move(tag);
    if (tag_ == kUntagged) return;
    std::vector<SceneObject*>& same = world_.taggedObjects_[tag_];
    // The slot is the index push_back is about to fill: with two objects already listed under the
    // tag, this one gets slot 2.
    tagSlot_ = same.size();
    same.push_back(this);
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // An unregistered object just records the flag; no activation is passed on.
    if (!registered_) return;
    Transform* p = transform_.parent();
    // A root has no parent to switch it off, so it counts as being under an active one.
    world_.UpdateActivation(*this, p ? p->gameObject().activeInHierarchy_ : true);
}

std::string SceneObject::Path() const {
    std::string path = name;
    for (const Transform* t = transform_.parent(); t; t = t->parent())
        path = t->gameObject().name + "/" + path;
    return path;
}

// Returns the first match in attach order, passing over components that are waiting to be
// destroyed or have no type information.
Component* SceneObject::GetComponent(std::string_view typeName) const {
    for (const auto& c : components_) {
        if (!c->destroyPending_ && c->type_ && c->type_->IsA(typeName)) return c.get();
    }
    return nullptr;
}

Component* SceneObject::AddComponent(std::string_view typeName) {
    const TypeInfo* info = TypeRegistry::Global().Find(typeName);
    if (!info) {
        world_.log().Error("AddComponent: unknown component '" + std::string(typeName) + "' on '" + Path() +
                           "'");
        return nullptr;
    }
    auto c = info->factory();
    c->type_ = info;
    return &Attach(std::move(c));
}

// Copies the fields before attaching, because Attach may activate the component and it should have
// its values by then. If the copy fails, the new component is dropped without having been
// attached.
Component* SceneObject::AddCopyOf(const Component& source) {
    const TypeInfo* info = source.Type();
    if (!info) {
        world_.log().Error("AddCopyOf: an unregistered component cannot be copied onto '" + Path() + "'");
        return nullptr;
    }
    auto c = info->factory();
    c->type_ = info;
    std::string error;
    if (!SceneLoader::CopyFields(source, *c, error)) {
        world_.log().Error("AddCopyOf: " + info->name + " onto '" + Path() + "': " + error);
        return nullptr;
    }
    return &Attach(std::move(c));
}

void SceneObject::SendCollisionEnter(const Collision& collision) {
    // A handler may add or remove components, so the list is copied first and each entry is tested
    // again before its call. Components added meanwhile are not called.
    std::vector<Ref<Component>> receivers;
    for (const auto& c : components_)
        receivers.push_back(c.get());
    for (const Ref<Component>& c : receivers) {
        if (c && c->IsActiveAndEnabled()) c->OnCollisionEnter(collision);
    }
}

Component& SceneObject::Attach(std::unique_ptr<Component> c) {
    c->owner_ = this;
    c->instanceId_ = world_.nextInstantiatedId_++;
    Component& ref = *c;
    components_.push_back(std::move(c));
    // Comes last, so the component is owned, numbered and listed before any activation code runs.
    if (registered_ && activeInHierarchy_) world_.ActivateComponent(ref);
    return ref;
}

// Returns how many components ran the method without error; failures are logged and not counted.
// refused is set but not cleared here, so callers start it at false.
int SceneObject::CallOnSelf(std::string_view method, const MethodArg& arg, bool remoteOnly, bool& refused) {
    int answered = 0;
    // A called method may destroy this object (at once when called between frames): stop there.
    Ref<SceneObject> self(this);
    // Indexed because a called method may attach components and move the vector's storage. self is
    // tested first, so a destroyed object's list is not touched.
    for (std::size_t i = 0; self && i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->destroyPending_ || !c->type_) continue;
        const MethodInfo* m = c->type_->FindMethod(method);
        if (!m) continue;
        if (remoteOnly && !m->remote) {
            refused = true;
            continue;
        }
        std::string error;
        if (m->invoke(*c, arg, error)) {
            ++answered;
        } else {
            world_.log().Error(Path() + ": " + c->type_->name + "." + std::string(method) + ": " + error);
        }
    }
    return answered;
}

// Calls the object's own components first, then its children depth first. Unless includeInactive
// is set, an inactive object ends the walk for its whole subtree.
int SceneObject::CallOnTree(std::string_view method, const MethodArg& arg, bool remoteOnly,
                            bool includeInactive, bool& refused) {
    if (!includeInactive && !activeInHierarchy_) return 0;
    Ref<SceneObject> self(this);
    int answered = CallOnSelf(method, arg, remoteOnly, refused);
    if (!self) return answered;
    // Handles are collected first, since a call may destroy or move children while the loop runs.
    std::vector<Ref<SceneObject>> children;
    for (Transform* t : transform_.children())
        children.emplace_back(&t->gameObject());
    for (auto& child : children) {
        if (child) answered += child->CallOnTree(method, arg, remoteOnly, includeInactive, refused);
    }
    return answered;
}

void SceneObject::SendMessage(std::string_view method, const MethodArg& arg, SendOptions options) {
    World::CallbackScope scope(world_);
    bool refused = false;
    int answered = activeInHierarchy_ ? CallOnSelf(method, arg, false, refused) : 0;
    if (answered == 0 && options == SendOptions::RequireReceiver) {
        world_.log().Error("SendMessage " + std::string(method) + " has no receiver! (object '" + Path() +
                           "')");
    }
}

void SceneObject::BroadcastMessage(std::string_view method, const MethodArg& arg, SendOptions options) {
    World::CallbackScope scope(world_);
    bool refused = false;
    int answered = CallOnTree(method, arg, false, false, refused);
    if (answered == 0 && options == SendOptions::RequireReceiver) {
        world_.log().Error("BroadcastMessage " + std::string(method) + " has no receiver! (object '" +
                           Path() + "')");
    }
}

int SceneObject::BroadcastRemoteCall(std::string_view method, const MethodArg& arg, bool includeInactive) {
    World::CallbackScope scope(world_);
    bool refused = false;
    // A procedure that answered may have destroyed this object (at once when called between frames).
    Ref<SceneObject> self(this);
    // Taken before the call, because world_ cannot be read through this object once it is
    // destroyed, and the log is still needed.
    World& world = world_;
    int answered = CallOnTree(method, arg, true, includeInactive, refused);
    // One message per broadcast, however many components refused; the path is left blank if the
    // object is gone.
    if (refused) {
        std::string where = self ? Path() : std::string();
        world.log().Error("refused remote call of '" + std::string(method) + "' on '" + where +
                          "': the method is not remote-callable");
    }
    return answered;
}

}  // namespace rs
