/*
 * Moves tween arguments between designer JSON, the typed fields of TweenArg and the values of the
 * library's argument table. All three directions go through VisitSelected, which maps the value
 * kind in use to its field, so a new kind needs a case there. Overloads of ToTableValue, ReadValue
 * and WriteValue then handle the field's type. Reading must settle the argument kind first, then
 * the value kind, then the value, because each decides how the next is understood.
 */
#include "presentation/tween_arg.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "presentation/velquist_args.h"

namespace rs {

TweenArg::TweenArg(std::string key, std::string label, TypeOfArg kind, std::vector<DisplayType> allowed,
                   DisplayType initial)
    : argName(std::move(key)),
      argDisplayName(std::move(label)),
      typeOfArg(kind),
      allowedDisplayTypes(std::move(allowed)),
      typeOfDisplay(initial) {}

bool TweenArg::Allows(DisplayType kind) const {
    return std::find(allowedDisplayTypes.begin(), allowedDisplayTypes.end(), kind) !=
           allowedDisplayTypes.end();
}

namespace {

/// Calls `fn` with the value field the argument's value kind selects; false for a kind outside 0 to 19.
template <class Arg, class Fn>
bool VisitSelected(Arg& a, Fn&& fn) {
    // Arg may be const or not, so the same mapping serves both reading and filling a field. Every
    // case is compiled for the given function, which therefore has to accept each field type.
    switch (a.typeOfDisplay) {
        case DisplayType::Int:
            fn(a.intValue);
            return true;
        case DisplayType::Float:
            fn(a.floatValue);
            return true;
        case DisplayType::Double:
            fn(a.doubleValue);
            return true;
        case DisplayType::String:
            fn(a.stringValue);
            return true;
        case DisplayType::Bool:
            fn(a.boolValue);
            return true;
        case DisplayType::Color:
            fn(a.colorValue);
            return true;
        case DisplayType::SceneObject:
            fn(a.sceneObjectValue);
            return true;
        case DisplayType::Object:
            fn(a.objectValue);
            return true;
        case DisplayType::AudioSource:
            fn(a.audioSourceValue);
            return true;
        // The clip is held as a content path, so it is handled as a string just like the String
        // kind, though in a field of its own.
        case DisplayType::AudioClip:
            fn(a.audioClipValue);
            return true;
        case DisplayType::Vector3:
            fn(a.vector3Value);
            return true;
        case DisplayType::Vector3Array:
            fn(a.vector3ArrayValue);
            return true;
        case DisplayType::Vector2:
            fn(a.vector2Value);
            return true;
        case DisplayType::Transform:
            fn(a.transformValue);
            return true;
        case DisplayType::TransformArray:
            fn(a.transformArrayValue);
            return true;
        case DisplayType::Rect:
            fn(a.rectValue);
            return true;
        case DisplayType::EaseType:
            fn(a.easeTypeValue);
            return true;
        case DisplayType::LoopType:
            fn(a.loopTypeValue);
            return true;
        case DisplayType::NameColorValue:
            fn(a.namedValueColorValue);
            return true;
        case DisplayType::Space:
            fn(a.spaceValue);
            return true;
    }
    // Reached only when the kind holds a number that matches no case; the function has not been
    // called then.
    return false;
}

// Being a non-template, this overload wins over the general one below, so an audio source enters
// the table as a component reference.
TweenValue ToTableValue(const Ref<AudioSource>& source) {
    return Ref<Component>(source.get());
}
template <class T>
TweenValue ToTableValue(const T& value) {
    return value;
}

// Value kinds the core field codecs do not read: rectangles, spaces and callback parameters.
bool ReadValue(const nlohmann::json& j, UiRect& out, FieldReadContext& ctx) {
    float v[4];
    // On failure the function returns before assigning, so the rectangle keeps its previous value.
    if (!ReadFloatArray(j, v, 4, 4, ctx)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}
void WriteValue(const UiRect& v, nlohmann::json& j, FieldWriteContext&) {
    // The order x, y, width, height is the order ReadValue takes the four numbers in.
    j = {v.x, v.y, v.width, v.height};
}
bool ReadValue(const nlohmann::json& j, Space& out, FieldReadContext& ctx) {
    // Both the name and the number are accepted; anything else is an error and leaves the output
    // unchanged.
    if (j == "World" || j == 0) {
        out = Space::World;
    } else if (j == "Self" || j == 1) {
        out = Space::Self;
    } else {
        ctx.Error("expected \"World\" or \"Self\"");
        return false;
    }
    return true;
}
void WriteValue(const Space& v, nlohmann::json& j, FieldWriteContext&) {
    // Always writes the name, so a value read as 1 comes back as "Self".
    j = v == Space::World ? "World" : "Self";
}
bool ReadValue(const nlohmann::json& j, TweenParams& out, FieldReadContext& ctx) {
    if (j.is_boolean()) {
        out.arg = j.get<bool>();
    } else if (j.is_number_integer() && j.get<long long>() >= INT32_MIN && j.get<long long>() <= INT32_MAX) {
        // The range test keeps the cast from losing digits. An integer such as 3000000000 exceeds
        // INT32_MAX and falls to the next branch, where it is read as a float.
        out.arg = static_cast<int>(j.get<long long>());
    } else if (j.is_number()) {
        float f = 0;
        if (!ReadFloat(j, f, ctx)) return false;
        out.arg = f;
    } else if (j.is_string()) {
        out.arg = j.get<std::string>();
    } else if (j.is_array() && std::all_of(j.begin(), j.end(), [](const auto& e) { return e.is_string(); })) {
        // An empty array also passes the test above, since it has no element that is not a string,
        // and gives an empty list.
        out.arg = j.get<StringArray>();
    } else if (j.is_null()) {
        // Null means no parameter, which is also how WriteValue stores the empty state.
        out.arg = std::monostate{};
    } else {
        ctx.Error("expected a number, true or false, a string or a list of strings");
        return false;
    }
    return true;
}
void WriteValue(const TweenParams& v, nlohmann::json& j, FieldWriteContext&) {
    std::visit(
        [&j](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // The choice is made at compile time for each alternative, so the assignment is only
            // compiled for types listed here.
            if constexpr (std::is_same_v<A, bool> || std::is_same_v<A, int> || std::is_same_v<A, float> ||
                          std::is_same_v<A, std::string> || std::is_same_v<A, StringArray>) {
                j = a;
            } else {
                j = nullptr;  // records and lists of arrays are set by code only
            }
        },
        v.arg);
}
template <class T>
bool ReadValue(const nlohmann::json& j, T& out, FieldReadContext& ctx) {
    // Used for every type without an overload of its own above; the non-template versions are
    // preferred when the type matches exactly.
    return FieldCodec<T>::Read(j, out, ctx);
}
template <class T>
void WriteValue(const T& v, nlohmann::json& j, FieldWriteContext& ctx) {
    FieldCodec<T>::Write(v, j, ctx);
}

// Builds the list for the error text, such as "Int, Float"; the separator is left out before the
// first name.
std::string AllowedList(const TweenArg& a) {
    std::string list;
    for (DisplayType d : a.allowedDisplayTypes)
        list += (list.empty() ? "" : ", ") + EnumName(d);
    return list;
}

}  // namespace

bool TweenArg::TableValue(TweenValue& out) const {
    // The output is assigned only inside the visit, so it stays as it was when the result is
    // false.
    return VisitSelected(*this, [&out](const auto& field) { out = ToTableValue(field); });
}

bool FieldCodec<std::unique_ptr<TweenArg>>::Read(const nlohmann::json& j, std::unique_ptr<TweenArg>& out,
                                                 FieldReadContext& ctx) {
    if (!j.is_object()) {
        ctx.Error("expected an object");
        return false;
    }
    // Unknown keys are refused, so a misspelt "valeu" fails to load instead of silently leaving
    // the default value.
    for (auto item = j.begin(); item != j.end(); ++item) {
        if (item.key() != "typeOfArg" && item.key() != "typeOfDisplay" && item.key() != "value") {
            ctx.Error("unknown argument field '" + item.key() + "'");
            return false;
        }
    }
    if (!j.contains("typeOfArg")) {
        ctx.Error("an argument needs 'typeOfArg'");
        return false;
    }
    TypeOfArg kind{};
    ctx.EnterField(".typeOfArg");
    bool ok = FieldCodec<TypeOfArg>::Read(j["typeOfArg"], kind, ctx);
    ctx.LeaveField();
    if (!ok) return false;
    // The created object brings its key, initial value kind and allowed kinds, which the checks
    // below depend on.
    std::unique_ptr<TweenArg> arg = Velquist::CreateArg(kind);
    if (!arg) {
        ctx.Error("argument kind '" + EnumName(kind) + "' has no argument class");
        return false;
    }
    if (j.contains("typeOfDisplay")) {
        DisplayType display{};
        ctx.EnterField(".typeOfDisplay");
        ok = FieldCodec<DisplayType>::Read(j["typeOfDisplay"], display, ctx);
        ctx.LeaveField();
        if (!ok) return false;
        // Checked before the kind is stored, so a loaded argument never holds a value kind that
        // its class does not list.
        if (!arg->Allows(display)) {
            ctx.Error("'" + arg->argName + "' takes " + AllowedList(*arg) + ", not " + EnumName(display));
            return false;
        }
        arg->typeOfDisplay = display;
    }
    if (j.contains("value")) {
        ctx.EnterField(".value");
        // The field is chosen by the kind settled above. With "Float" and 0.5, floatValue receives
        // 0.5 and the other fields keep their defaults.
        VisitSelected(*arg, [&](auto& field) { ok = ReadValue(j["value"], field, ctx); });
        ctx.LeaveField();
        if (!ok) return false;
    }
    // Handed over only after every check has passed; each earlier return leaves the caller's
    // pointer unchanged.
    out = std::move(arg);
    return true;
}

void FieldCodec<std::unique_ptr<TweenArg>>::Write(const std::unique_ptr<TweenArg>& v, nlohmann::json& j,
                                                  FieldWriteContext& ctx) {
    if (!v) {
        j = nullptr;
        return;
    }
    j = {{"typeOfArg", EnumName(v->typeOfArg)}, {"typeOfDisplay", EnumName(v->typeOfDisplay)}};
    // The "value" key is created inside the visit, so a kind outside the enumeration is written
    // without one.
    VisitSelected(*v, [&](const auto& field) { WriteValue(field, j["value"], ctx); });
}

}  // namespace rs
