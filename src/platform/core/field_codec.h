// Reading designer fields from scene data and writing them back (to copy live objects).
// Supported field types: bool, int, float, double, std::string, enums (number or name), Vector2, Vector3,
// Quaternion (Euler degrees [x,y,z] or [x,y,z,w]), Color ([r,g,b,a] or "#RRGGBB[AA]"), TemplateRef,
// Ref<SceneObject>, Ref<Transform>, Ref<AnyComponent> (references: {"ref": "path"} or null),
// std::vector of any of these, and records with `static void Reflect(RecordBuilder<R>&)`.
#pragma once

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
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

template <>
struct FieldCodec<bool> {
    static const char* Name() { return "bool"; }
    static bool Read(const nlohmann::json& j, bool& out, FieldReadContext& ctx) {
        if (j.is_boolean()) {
            out = j.get<bool>();
            return true;
        }
        if (j.is_number_integer() && (j.get<long long>() == 0 || j.get<long long>() == 1)) {
            out = j.get<long long>() == 1;
            return true;
        }
        ctx.Error("expected true or false");
        return false;
    }
    static void Write(const bool& v, nlohmann::json& j, FieldWriteContext&) { j = v; }
};

template <>
struct FieldCodec<int> {
    static const char* Name() { return "int"; }
    static bool Read(const nlohmann::json& j, int& out, FieldReadContext& ctx) {
        if (j.is_number_unsigned()) {
            if (j.get<unsigned long long>() <= INT32_MAX) {
                out = static_cast<int>(j.get<unsigned long long>());
                return true;
            }
        } else if (j.is_number_integer()) {
            long long v = j.get<long long>();
            if (v >= INT32_MIN && v <= INT32_MAX) {
                out = static_cast<int>(v);
                return true;
            }
        } else if (j.is_number_float()) {
            double v = j.get<double>();
            if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 2147483647.0) {
                out = static_cast<int>(v);
                return true;
            }
        }
        ctx.Error("expected a whole number");
        return false;
    }
    static void Write(const int& v, nlohmann::json& j, FieldWriteContext&) { j = v; }
};

/// A number that fits a 32-bit float; anything else (not a number, infinite, too large) is a logged error.
bool ReadFloat(const nlohmann::json& j, float& out, FieldReadContext& ctx);

template <>
struct FieldCodec<float> {
    static const char* Name() { return "float"; }
    static bool Read(const nlohmann::json& j, float& out, FieldReadContext& ctx) {
        return ReadFloat(j, out, ctx);
    }
    static void Write(const float& v, nlohmann::json& j, FieldWriteContext&) { j = v; }
};

template <>
struct FieldCodec<double> {
    static const char* Name() { return "double"; }
    static bool Read(const nlohmann::json& j, double& out, FieldReadContext& ctx) {
        if (!j.is_number() || !std::isfinite(j.get<double>())) {
            ctx.Error(j.is_number() ? "number out of range" : "expected a number");
            return false;
        }
        out = j.get<double>();
        return true;
    }
    static void Write(const double& v, nlohmann::json& j, FieldWriteContext&) { j = v; }
};

template <>
struct FieldCodec<std::string> {
    static const char* Name() { return "string"; }
    static bool Read(const nlohmann::json& j, std::string& out, FieldReadContext& ctx) {
        if (!j.is_string()) {
            ctx.Error("expected a string");
            return false;
        }
        out = j.get<std::string>();
        return true;
    }
    static void Write(const std::string& v, nlohmann::json& j, FieldWriteContext&) { j = v; }
};

/// Reads an array of `n` numbers (n in [minCount, maxCount]) into `out`.
bool ReadFloatArray(const nlohmann::json& j, float* out, int minCount, int maxCount, FieldReadContext& ctx);

template <>
struct FieldCodec<Vector2> {
    static const char* Name() { return "Vector2"; }
    static bool Read(const nlohmann::json& j, Vector2& out, FieldReadContext& ctx) {
        float v[2];
        if (!ReadFloatArray(j, v, 2, 2, ctx)) return false;
        out = {v[0], v[1]};
        return true;
    }
    static void Write(const Vector2& v, nlohmann::json& j, FieldWriteContext&) { j = {v.x, v.y}; }
};

template <>
struct FieldCodec<Vector3> {
    static const char* Name() { return "Vector3"; }
    static bool Read(const nlohmann::json& j, Vector3& out, FieldReadContext& ctx) {
        float v[3];
        if (!ReadFloatArray(j, v, 3, 3, ctx)) return false;
        out = {v[0], v[1], v[2]};
        return true;
    }
    static void Write(const Vector3& v, nlohmann::json& j, FieldWriteContext&) { j = {v.x, v.y, v.z}; }
};

template <>
struct FieldCodec<Quaternion> {
    static const char* Name() { return "Quaternion"; }
    static bool Read(const nlohmann::json& j, Quaternion& out, FieldReadContext& ctx) {
        float v[4] = {0, 0, 0, 1};
        if (!ReadFloatArray(j, v, 3, 4, ctx)) return false;
        out = j.size() == 3 ? Quaternion::Euler(v[0], v[1], v[2])
                            : Quaternion{v[0], v[1], v[2], v[3]}.normalized();
        return true;
    }
    static void Write(const Quaternion& v, nlohmann::json& j, FieldWriteContext&) {
        j = {v.x, v.y, v.z, v.w};
    }
};

template <>
struct FieldCodec<Color> {
    static const char* Name() { return "Color"; }
    static bool Read(const nlohmann::json& j, Color& out, FieldReadContext& ctx);
    static void Write(const Color& v, nlohmann::json& j, FieldWriteContext&) { j = {v.r, v.g, v.b, v.a}; }
};

template <>
struct FieldCodec<TemplateRef> {
    static const char* Name() { return "template"; }
    static bool Read(const nlohmann::json& j, TemplateRef& out, FieldReadContext& ctx);
    static void Write(const TemplateRef& v, nlohmann::json& j, FieldWriteContext&) {
        j = v.empty() ? nlohmann::json() : nlohmann::json(v.name);
    }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static const char* Name() { return "enum"; }
    static bool Read(const nlohmann::json& j, E& out, FieldReadContext& ctx) {
        if (j.is_number_integer()) {
            out = static_cast<E>(j.get<int>());
            return true;
        }
        if constexpr (NamedEnum<E>) {
            if (j.is_string()) {
                auto names = EnumNames(static_cast<E*>(nullptr));
                for (size_t i = 0; i < names.size(); ++i) {
                    if (j.get<std::string>() == names[i]) {
                        out = static_cast<E>(i);
                        return true;
                    }
                }
                ctx.Error("unknown value '" + j.get<std::string>() + "'");
                return false;
            }
        }
        ctx.Error("expected an enum value");
        return false;
    }
    static void Write(const E& v, nlohmann::json& j, FieldWriteContext&) {
        if constexpr (NamedEnum<E>) {
            auto names = EnumNames(static_cast<E*>(nullptr));
            auto i = static_cast<size_t>(v);
            if (i < names.size()) {
                j = names[i];
                return;
            }
        }
        j = static_cast<int>(v);
    }
};

template <>
struct FieldCodec<Ref<SceneObject>> {
    static const char* Name() { return "object reference"; }
    static bool Read(const nlohmann::json& j, Ref<SceneObject>& out, FieldReadContext& ctx) {
        ctx.DeferObject(j, [&out](SceneObject* o) {
            out = o;
            return std::string();
        });
        return true;
    }
    static void Write(const Ref<SceneObject>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        j = ctx.ObjectRef(v.get());
    }
};

template <>
struct FieldCodec<Ref<Transform>> {
    static const char* Name() { return "transform reference"; }
    static bool Read(const nlohmann::json& j, Ref<Transform>& out, FieldReadContext& ctx) {
        ctx.DeferObject(j, [&out](SceneObject* o) {
            out = o ? &o->transform() : nullptr;
            return std::string();
        });
        return true;
    }
    static void Write(const Ref<Transform>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        j = ctx.ObjectRef(v ? &v->gameObject() : nullptr);
    }
};

template <class C>
struct FieldCodec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static const char* Name() { return "component reference"; }
    static bool Read(const nlohmann::json& j, Ref<C>& out, FieldReadContext& ctx) {
        ctx.DeferObject(j, [&out](SceneObject* o) {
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
        j = ctx.ObjectRef(v ? &v->gameObject() : nullptr);
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static const char* Name() { return "list"; }
    static bool Read(const nlohmann::json& j, std::vector<T>& out, FieldReadContext& ctx) {
        if (!j.is_array()) {
            ctx.Error("expected a list");
            return false;
        }
        out.clear();
        out.resize(j.size());  // sized once, so deferred references keep valid element addresses
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.EnterField("[" + std::to_string(i) + "]");
            bool ok = FieldCodec<T>::Read(j[i], out[i], ctx);
            ctx.LeaveField();
            if (!ok) return false;
        }
        return true;
    }
    static void Write(const std::vector<T>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        j = nlohmann::json::array();
        for (const T& e : v) {
            nlohmann::json item;
            FieldCodec<T>::Write(e, item, ctx);
            j.push_back(std::move(item));
        }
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
        if (!j.is_object()) {
            ctx.Error("expected an object");
            return false;
        }
        const auto& entries = RecordEntries<R>();
        for (auto item = j.begin(); item != j.end(); ++item) {
            const std::string& key = item.key();
            const nlohmann::json& value = item.value();
            auto it =
                std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == key; });
            if (it == entries.end()) {
                ctx.Error("unknown record field '" + key + "'");
                return false;
            }
            ctx.EnterField("." + key);
            bool ok = it->read(out, value, ctx);
            ctx.LeaveField();
            if (!ok) return false;
        }
        return true;
    }
    static void Write(const R& v, nlohmann::json& j, FieldWriteContext& ctx) {
        j = nlohmann::json::object();
        for (const auto& e : RecordEntries<R>())
            e.write(v, j[e.name], ctx);
    }
};

}  // namespace rs
