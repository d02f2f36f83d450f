/*
 * Stores the registered component classes and looks them up by name or by C++ type. Add makes a
 * heap-held entry and indexes it both ways, so pointers from Find survive later registrations; a
 * miss gives null. IsA asks the global table again for bases whose names were unknown when the
 * class registered.
 */
#include "platform/core/type_registry.h"

#include <algorithm>

namespace rs {

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
    for (const auto& f : fields) {
        if (f.name == n) return &f;
    }
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view n) const {
    for (const auto& m : methods) {
        if (m.name == n) return &m;
    }
    return nullptr;
}

bool TypeInfo::IsA(std::string_view typeName) const {
    if (name == typeName || std::find(baseNames.begin(), baseNames.end(), typeName) != baseNames.end())
        return true;
    for (const std::type_index& base : baseTypes) {
        const TypeInfo* info = TypeRegistry::Global().Find(base);
        if (info && info->name == typeName) return true;
    }
    return false;
}

TypeRegistry& TypeRegistry::Global() {
    // Built on first use, so static initialisers in other source files can register whatever their
    // order.
    static TypeRegistry registry;
    return registry;
}

TypeInfo& TypeRegistry::Add(std::string name, std::type_index type) {
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->type = type;
    TypeInfo& ref = *info;
    infos_.push_back(std::move(info));
    byName_[name] = &ref;
    byType_[type] = &ref;
    return ref;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
    std::vector<const TypeInfo*> out;
    // Comes out in name order; an entry whose name was taken over is left out.
    for (const auto& [name, info] : byName_)
        out.push_back(info);
    return out;
}

}  // namespace rs
