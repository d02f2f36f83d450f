// Reading designer fields from scene data and writing them back (to copy live objects).
// Supported field types: bool, int, float, double, std::string, enums (number or name), Vector2, Vector3,
// Quaternion (Euler degrees [x,y,z] or [x,y,z,w]), Color ([r,g,b,a] or "#RRGGBB[AA]"), TemplateRef,
// Ref<SceneObject>, Ref<Transform>, Ref<AnyComponent> (references: {"ref": "path"} or null),
// std::vector of any of these, and records with `static void Reflect(RecordBuilder<R>&)`.
#pragma once

#include <algorithm>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/object.h"
#include "platform/core/quaternion.h"
#include "platform/core/scene_object.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"

namespace rs {

class ContentLibrary;
class World;

/// What a codec may ask of the loader while reading.
class FieldReadContext {
  public:
    virtual ~FieldReadContext() = default;
    /// Records a data error; the loader adds the file, the object path and the field.
    virtual void Error(std::string message) = 0;
    /// Resolves an object reference after every object of the file exists; `assign` returns an error or "".
    virtual void DeferObject(const nlohmann::json& ref, std::function<std::string(SceneObject*)> assign) = 0;
    virtual const ContentLibrary& content() const = 0;
    /// Names the list element or record field being read, for error messages.
    virtual void EnterField(std::string name) = 0;
    virtual void LeaveField() = 0;
};

class FieldWriteContext {
  public:
    virtual ~FieldWriteContext() = default;
    virtual nlohmann::json ObjectRef(const SceneObject* object) = 0;
};

template <class R>
concept ReflectedRecord = requires(RecordBuilder<R>& b) {
    R::Reflect(b);
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E* e) {
    { EnumNames(e) } -> std::convertible_to<std::span<const char* const>>;
};

// The codecs of plain values are defined in field_codec.cpp, and the templates below reach the JSON value
// only through the helpers declared here, so a component source that declares fields never compiles the
// JSON library.
#define RS_PLAIN_FIELD_CODEC(T, TypeName)                                         \
    template <>                                                                   \
    struct FieldCodec<T> {                                                        \
        static const char* Name() { return TypeName; }                            \
        static bool Read(const nlohmann::json& j, T& out, FieldReadContext& ctx); \
        static void Write(const T& v, nlohmann::json& j, FieldWriteContext& ctx); \
    };

RS_PLAIN_FIELD_CODEC(bool, "bool")
RS_PLAIN_FIELD_CODEC(int, "int")
RS_PLAIN_FIELD_CODEC(float, "float")
RS_PLAIN_FIELD_CODEC(double, "double")
RS_PLAIN_FIELD_CODEC(std::string, "string")
RS_PLAIN_FIELD_CODEC(Vector2, "Vector2")
RS_PLAIN_FIELD_CODEC(Vector3, "Vector3")
RS_PLAIN_FIELD_CODEC(Quaternion, "Quaternion")
RS_PLAIN_FIELD_CODEC(Color, "Color")
RS_PLAIN_FIELD_CODEC(TemplateRef, "template")
RS_PLAIN_FIELD_CODEC(Ref<SceneObject>, "object reference")
RS_PLAIN_FIELD_CODEC(Ref<Transform>, "transform reference")
#undef RS_PLAIN_FIELD_CODEC

/// A number that fits a 32-bit float; anything else (not a number, infinite, too large) is a logged error.
bool ReadFloat(const nlohmann::json& j, float& out, FieldReadContext& ctx);

/// Reads an array of `n` numbers (n in [minCount, maxCount]) into `out`.
bool ReadFloatArray(const nlohmann::json& j, float* out, int minCount, int maxCount, FieldReadContext& ctx);

namespace field_json {

/// An enum value given as a number or, where the enum has names, as one of them.
bool ReadEnum(const nlohmann::json& j, std::span<const char* const> names, int& out, FieldReadContext& ctx);
void WriteEnum(int value, std::span<const char* const> names, nlohmann::json& j);

/// Defers an object reference, handing the assignment the referenced object (or null).
void DeferObject(const nlohmann::json& j, FieldReadContext& ctx,
                 std::function<std::string(SceneObject*)> assign);
void WriteObjectRef(const SceneObject* object, nlohmann::json& j, FieldWriteContext& ctx);

/// The element count of a list, or an error (and false) when `j` is not one.
bool ListSize(const nlohmann::json& j, size_t& count, FieldReadContext& ctx);
const nlohmann::json& ListItem(const nlohmann::json& j, size_t index);
void MakeList(nlohmann::json& j);
nlohmann::json& AppendListItem(nlohmann::json& j);

/// Hands each member of an object to `readMember` in order; stops at the first that fails.
bool ReadObjectMembers(
    const nlohmann::json& j, FieldReadContext& ctx,
    const std::function<bool(const std::string& key, const nlohmann::json& value)>& readMember);
void MakeObject(nlohmann::json& j);
nlohmann::json& ObjectMember(nlohmann::json& j, const std::string& key);

}  // namespace field_json

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static const char* Name() { return "enum"; }
    static std::span<const char* const> Names() {
        if constexpr (NamedEnum<E>) {
            return EnumNames(static_cast<E*>(nullptr));
        } else {
            return {};
        }
    }
    static bool Read(const nlohmann::json& j, E& out, FieldReadContext& ctx) {
        int value = 0;
        if (!field_json::ReadEnum(j, Names(), value, ctx)) return false;
        out = static_cast<E>(value);
        return true;
    }
    static void Write(const E& v, nlohmann::json& j, FieldWriteContext&) {
        field_json::WriteEnum(static_cast<int>(v), Names(), j);
    }
};

template <class C>
struct FieldCodec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static const char* Name() { return "component reference"; }
    static bool Read(const nlohmann::json& j, Ref<C>& out, FieldReadContext& ctx) {
        field_json::DeferObject(j, ctx, [&out](SceneObject* o) {
            if (!o) {
                out = nullptr;
                return std::string();
            }
            C* c = o->GetComponent<C>();
            if (!c) return "object '" + o->Path() + "' has no component of the field's type";
            out = c;
            return std::string();
        });
        return true;
    }
    static void Write(const Ref<C>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        field_json::WriteObjectRef(v ? &v->gameObject() : nullptr, j, ctx);
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static const char* Name() { return "list"; }
    static bool Read(const nlohmann::json& j, std::vector<T>& out, FieldReadContext& ctx) {
        size_t count = 0;
        if (!field_json::ListSize(j, count, ctx)) return false;
        out.clear();
        out.resize(count);  // sized once, so deferred references keep valid element addresses
        for (size_t i = 0; i < count; ++i) {
            ctx.EnterField("[" + std::to_string(i) + "]");
            bool ok = FieldCodec<T>::Read(field_json::ListItem(j, i), out[i], ctx);
            ctx.LeaveField();
            if (!ok) return false;
        }
        return true;
    }
    static void Write(const std::vector<T>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        field_json::MakeList(j);
        for (const T& e : v)
            FieldCodec<T>::Write(e, field_json::AppendListItem(j), ctx);
    }
};

/// Declares the fields of a plain record type used inside component fields (`Gameplay::Level`).
template <class R>
class RecordBuilder {
  public:
    struct Entry {
        std::string name;
        std::function<bool(R&, const nlohmann::json&, FieldReadContext&)> read;
        std::function<void(const R&, nlohmann::json&, FieldWriteContext&)> write;
    };
    template <class F>
    RecordBuilder& Field(std::string name, F R::*member) {
        entries.push_back({std::move(name),
                           [member](R& r, const nlohmann::json& j, FieldReadContext& ctx) {
                               return FieldCodec<F>::Read(j, r.*member, ctx);
                           },
                           [member](const R& r, nlohmann::json& j, FieldWriteContext& ctx) {
                               FieldCodec<F>::Write(r.*member, j, ctx);
                           }});
        return *this;
    }
    std::vector<Entry> entries;
};

template <class R>
const std::vector<typename RecordBuilder<R>::Entry>& RecordEntries() {
    static const std::vector<typename RecordBuilder<R>::Entry> entries = [] {
        RecordBuilder<R> b;
        R::Reflect(b);
        return b.entries;
    }();
    return entries;
}

template <ReflectedRecord R>
struct FieldCodec<R> {
    static const char* Name() { return "record"; }
    static bool Read(const nlohmann::json& j, R& out, FieldReadContext& ctx) {
        const auto& entries = RecordEntries<R>();
        return field_json::ReadObjectMembers(
            j, ctx, [&](const std::string& key, const nlohmann::json& value) {
                auto it = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.name == key; });
                if (it == entries.end()) {
                    ctx.Error("unknown record field '" + key + "'");
                    return false;
                }
                ctx.EnterField("." + key);
                bool ok = it->read(out, value, ctx);
                ctx.LeaveField();
                return ok;
            });
    }
    static void Write(const R& v, nlohmann::json& j, FieldWriteContext& ctx) {
        field_json::MakeObject(j);
        for (const auto& e : RecordEntries<R>())
            e.write(v, field_json::ObjectMember(j, e.name), ctx);
    }
};

}  // namespace rs
