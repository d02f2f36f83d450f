// Base of everything that lives in a world (scene objects and components) and the checked reference to it.
// A reference to a destroyed object reads as null, as the engine's own object references do.
#pragma once

#include <memory>
#include <type_traits>

namespace rs {

/// Shared liveness flag; references keep it alive after the object is gone.
struct ObjectLife {
    bool alive = true;
};

class Object {
  public:
    Object() : life_(std::make_shared<ObjectLife>()) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { life_->alive = false; }

    /// Unique per world and run: negative for objects loaded from a scene file, positive for instantiated
    /// ones.
    int GetInstanceID() const { return instanceId_; }
    const std::shared_ptr<ObjectLife>& Life() const { return life_; }
    /// False once the object has been destroyed (at the end of the frame Destroy was called in).
    bool IsAlive() const { return life_->alive; }

  protected:
    friend class World;
    int instanceId_ = 0;
    std::shared_ptr<ObjectLife> life_;
};

/// A reference that reads as null once its target is destroyed. T needs `Life()`.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p), life_(p ? p->Life() : nullptr) {}
    Ref(T& p) : Ref(&p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}

    T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    void reset() {
        ptr_ = nullptr;
        life_.reset();
    }

  private:
    T* ptr_ = nullptr;
    std::shared_ptr<ObjectLife> life_;
};

}  // namespace rs
