// An object of the scene graph: name, tag, layer, active flag, a transform and attached components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/method_arg.h"
#include "platform/core/object.h"
#include "platform/core/transform.h"

namespace rs {

namespace detail {
class SceneBuilder;
}

class Component;
class World;
struct Collision;

/// Whether a named call that nobody answers is an error (logged) or quietly ignored.
enum class SendOptions { RequireReceiver, DontRequireReceiver };

class SceneObject final : public Object {
  public:
    SceneObject(World& world, std::string name);
    ~SceneObject() override;

    std::string name;

    World& world() const { return world_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    static constexpr std::string_view kUntagged = "Untagged";
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    /// Physics layer index (0..31); names come from the project settings.
    int layer = 0;

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    /// Activating runs Awake (first time) and OnEnable below; deactivating runs OnDisable and stops routines.
    void SetActive(bool active);

    /// Path from the scene root, "Canvas/Panel_Controls/Button_Up".
    std::string Path() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    /// First component whose class (or a base registered with it) has this name.
    Component* GetComponent(std::string_view typeName) const;

    /// Adds a component; Awake and OnEnable run at once when the object is active.
    template <class T>
    T& AddComponent();
    /// Adds a registered component by class name; null (logged) for an unknown class.
    Component* AddComponent(std::string_view typeName);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    /// Adds a component of the source's class with a copy of its designer fields (set before Awake); null
    /// (logged) for an unregistered class or a field that does not copy.
    Component* AddCopyOf(const Component& source);
    /// What the engine calls when a contact begins: OnCollisionEnter of every enabled component, as a
    /// contact of this object's own collider would.
    void SendCollisionEnter(const Collision& collision);

    /// Calls the named method on every component of this object that has it.
    void SendMessage(std::string_view method, const MethodArg& arg = {},
                     SendOptions options = SendOptions::RequireReceiver);
    /// Calls the named method on every component of this object and all its descendants.
    void BroadcastMessage(std::string_view method, const MethodArg& arg = {},
                          SendOptions options = SendOptions::RequireReceiver);
    /// Like BroadcastMessage, but only methods marked remote-callable are reached; others are refused and
    /// logged. Returns the number of components that answered.
    int BroadcastRemoteCall(std::string_view method, const MethodArg& arg, bool includeInactive = false);

  private:
    friend class World;
    friend class Transform;
    friend class detail::SceneBuilder;
    friend class Component;
    Component& Attach(std::unique_ptr<Component> c);
    int CallOnSelf(std::string_view method, const MethodArg& arg, bool remoteOnly, bool& refused);
    int CallOnTree(std::string_view method, const MethodArg& arg, bool remoteOnly, bool includeInactive,
                   bool& refused);

    World& world_;
    Transform transform_;
    std::string tag_{kUntagged};
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;  // set when the world registers the object
    bool awoken_ = false;
    bool destroyPending_ = false;
    bool destroying_ = false;  // its destroy hooks are running; its place in the tree is fixed
    bool registered_ = false;  // false while a scene file is still being built
    bool dontDestroyOnLoad_ = false;
    std::size_t slot_ = 0;     // index in the world's ownership list
    std::size_t tagSlot_ = 0;  // index in the world's list of objects with its tag (when tagged)
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace rs

#include "platform/core/scene_object_inl.h"
