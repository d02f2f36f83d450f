// The reflection registry: one entry per component class with its factory, its designer fields by name
// and its named methods. Named calls from the network reach only methods marked remote-callable.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/method_arg.h"

namespace rs {

class Component;
class FieldReadContext;
class FieldWriteContext;

/// Lifecycle hooks a class overrides; the frame loop only visits components that have the hook.
enum HookBits : unsigned {
    kHookUpdate = 1u << 0,
    kHookFixedUpdate = 1u << 1,
    kHookLateUpdate = 1u << 2,
    kHookStart = 1u << 3,
    /// OnAnimatorMove: the animator then hands root motion to the component instead of moving the object.
    kHookAnimatorMove = 1u << 4,
    kHookAll = ~0u,
};

struct FieldInfo {
    std::string name;
    std::string typeName;
    /// Sets the field from scene data; false with ctx errors on bad data.
    std::function<bool(Component&, const nlohmann::json&, FieldReadContext&)> read;
    /// The field as scene data (references as paths or ids), for copying live objects.
    std::function<void(const Component&, nlohmann::json&, FieldWriteContext&)> write;
};

struct MethodInfo {
    std::string name;
    bool remote = false;
    std::string argForm;  // "none", "int", ... as ArgFormName names them
    /// Calls the method; false (with `error` set) when the argument does not fit.
    std::function<bool(Component&, const MethodArg&, std::string& error)> invoke;
};

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> factory;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    std::vector<std::string> baseNames;  // ancestors registered with Inherit, nearest first
    /// Every ancestor taken over with Inherit; their names are looked up when asked, because a base class
    /// may register after the classes that inherit from it.
    std::vector<std::type_index> baseTypes;
    unsigned hooks = kHookAll;

    const FieldInfo* FindField(std::string_view n) const;
    const MethodInfo* FindMethod(std::string_view n) const;
    /// True for this class and for any class it inherits from by name.
    bool IsA(std::string_view typeName) const;
};

class TypeRegistry {
  public:
    /// The process-wide registry; class metadata is read-only after start-up, so worlds share it.
    static TypeRegistry& Global();

    template <class T>
    bool Register(std::string name);

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    std::vector<const TypeInfo*> All() const;

  private:
    TypeInfo& Add(std::string name, std::type_index type);
    std::map<std::string, TypeInfo*, std::less<>> byName_;
    std::map<std::type_index, TypeInfo*> byType_;
    // Owns every entry ever made: a later class registered under a taken name shadows the name only, and
    // the earlier class (and its live components) keep their info.
    std::vector<std::unique_ptr<TypeInfo>> infos_;
};

}  // namespace rs
