/*
 * Converts single field values between JSON and C++ types. A reader checks the JSON first, reports
 * a mismatch through ctx.Error and returns false with the field unchanged; number lists, colours
 * and rotations go through ReadFloatArray and ReadFloat. Object references differ: their readers
 * return true at once and the field is set later by the deferred assignment. The field_json
 * functions do the JSON work for the codec templates of enums, component references, lists and
 * records.
 */
#include "platform/core/field_codec.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"

namespace rs {

bool FieldCodec<bool>::Read(const nlohmann::json& j, bool& out, FieldReadContext& ctx) {
    if (j.is_boolean()) {
        out = j.get<bool>();
        return true;
    }
    // The whole numbers 0 and 1 also count as booleans; 2 and 1.0 are errors.
    if (j.is_number_integer() && (j.get<long long>() == 0 || j.get<long long>() == 1)) {
        out = j.get<long long>() == 1;
        return true;
    }
    ctx.Error("expected true or false");
    return false;
}
void FieldCodec<bool>::Write(const bool& v, nlohmann::json& j, FieldWriteContext&) {
    j = v;
}

bool FieldCodec<int>::Read(const nlohmann::json& j, int& out, FieldReadContext& ctx) {
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed 64-bit range would wrap: 18446744073709551615 would read as -1. A value that is too
    // large falls through to the error at the end.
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
        // Accepts 3.0 but not 3.5. The strict bound keeps the cast within int; 2147483647.0 is
        // refused although the integer 2147483647 is accepted.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 2147483647.0) {
            out = static_cast<int>(v);
            return true;
        }
    }
    ctx.Error("expected a whole number");
    return false;
}
void FieldCodec<int>::Write(const int& v, nlohmann::json& j, FieldWriteContext&) {
    j = v;
}

bool FieldCodec<float>::Read(const nlohmann::json& j, float& out, FieldReadContext& ctx) {
    return ReadFloat(j, out, ctx);
}
void FieldCodec<float>::Write(const float& v, nlohmann::json& j, FieldWriteContext&) {
    // JSON holds the number as a double, which represents a finite float exactly, so ReadFloat
    // gets the same value back.
    j = v;
}

bool FieldCodec<double>::Read(const nlohmann::json& j, double& out, FieldReadContext& ctx) {
    if (!j.is_number() || !std::isfinite(j.get<double>())) {
        ctx.Error(j.is_number() ? "number out of range" : "expected a number");
        return false;
    }
    out = j.get<double>();
    return true;
}
void FieldCodec<double>::Write(const double& v, nlohmann::json& j, FieldWriteContext&) {
    j = v;
}

bool FieldCodec<std::string>::Read(const nlohmann::json& j, std::string& out, FieldReadContext& ctx) {
    if (!j.is_string()) {
        ctx.Error("expected a string");
        return false;
    }
    out = j.get<std::string>();
    return true;
}
void FieldCodec<std::string>::Write(const std::string& v, nlohmann::json& j, FieldWriteContext&) {
    j = v;
}

bool FieldCodec<Vector2>::Read(const nlohmann::json& j, Vector2& out, FieldReadContext& ctx) {
    float v[2];
    if (!ReadFloatArray(j, v, 2, 2, ctx)) return false;
    out = {v[0], v[1]};
    return true;
}
void FieldCodec<Vector2>::Write(const Vector2& v, nlohmann::json& j, FieldWriteContext&) {
    j = {v.x, v.y};
}

bool FieldCodec<Vector3>::Read(const nlohmann::json& j, Vector3& out, FieldReadContext& ctx) {
    float v[3];
    if (!ReadFloatArray(j, v, 3, 3, ctx)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}
void FieldCodec<Vector3>::Write(const Vector3& v, nlohmann::json& j, FieldWriteContext&) {
    j = {v.x, v.y, v.z};
}

bool FieldCodec<Quaternion>::Read(const nlohmann::json& j, Quaternion& out, FieldReadContext& ctx) {
    float v[4] = {0, 0, 0, 1};
    if (!ReadFloatArray(j, v, 3, 4, ctx)) return false;
    // The element count picks the meaning: three numbers are Euler angles, four are the
    // components, normalized on reading. Write emits four, so copying a rotation does not pass
    // through angles.
    out =
        j.size() == 3 ? Quaternion::Euler(v[0], v[1], v[2]) : Quaternion{v[0], v[1], v[2], v[3]}.normalized();
    return true;
}
void FieldCodec<Quaternion>::Write(const Quaternion& v, nlohmann::json& j, FieldWriteContext&) {
    j = {v.x, v.y, v.z, v.w};
}

void FieldCodec<Color>::Write(const Color& v, nlohmann::json& j, FieldWriteContext&) {
    j = {v.r, v.g, v.b, v.a};
}

void FieldCodec<TemplateRef>::Write(const TemplateRef& v, nlohmann::json& j, FieldWriteContext&) {
    // An empty reference becomes null, which Read turns back into an empty reference.
    j = v.empty() ? nlohmann::json() : nlohmann::json(v.name);
}

bool FieldCodec<Ref<SceneObject>>::Read(const nlohmann::json& j, Ref<SceneObject>& out,
                                        FieldReadContext& ctx) {
    // The assignment keeps the address of `out`, so the object holding the field must not move or
    // be destroyed before the loader runs it. The empty string means no error, and a null object
    // simply clears the reference.
    ctx.DeferObject(j, [&out](SceneObject* o) {
        out = o;
        return std::string();
    });
    return true;
}
void FieldCodec<Ref<SceneObject>>::Write(const Ref<SceneObject>& v, nlohmann::json& j,
                                         FieldWriteContext& ctx) {
    j = ctx.ObjectRef(v.get());
}

bool FieldCodec<Ref<Transform>>::Read(const nlohmann::json& j, Ref<Transform>& out, FieldReadContext& ctx) {
    ctx.DeferObject(j, [&out](SceneObject* o) {
        out = o ? &o->transform() : nullptr;
        return std::string();
    });
    return true;
}
void FieldCodec<Ref<Transform>>::Write(const Ref<Transform>& v, nlohmann::json& j, FieldWriteContext& ctx) {
    // A transform is written as a reference to its object; reading finds the object and takes its
    // transform again.
    j = ctx.ObjectRef(v ? &v->gameObject() : nullptr);
}

namespace field_json {

bool ReadEnum(const nlohmann::json& j, std::span<const char* const> names, int& out, FieldReadContext& ctx) {
    if (j.is_number_integer()) {
        // A number is not compared with the names, because WriteEnum writes a value without a name
        // as a number and that must read back.
        out = j.get<int>();
        return true;
    }
    if (!names.empty() && j.is_string()) {
        const auto& text = j.get_ref<const std::string&>();
        for (size_t i = 0; i < names.size(); ++i) {
            if (text == names[i]) {
                // The position in the list is the value, so the names must stand in value order
                // starting at 0.
                out = static_cast<int>(i);
                return true;
            }
        }
        ctx.Error("unknown value '" + text + "'");
        return false;
    }
    ctx.Error("expected an enum value");
    return false;
}

void WriteEnum(int value, std::span<const char* const> names, nlohmann::json& j) {
    if (value >= 0 && static_cast<size_t>(value) < names.size()) {
        j = names[static_cast<size_t>(value)];
        return;
    }
    j = value;
}

void DeferObject(const nlohmann::json& j, FieldReadContext& ctx,
                 std::function<std::string(SceneObject*)> assign) {
    ctx.DeferObject(j, std::move(assign));
}

void WriteObjectRef(const SceneObject* object, nlohmann::json& j, FieldWriteContext& ctx) {
    j = ctx.ObjectRef(object);
}

bool ListSize(const nlohmann::json& j, size_t& count, FieldReadContext& ctx) {
    if (!j.is_array()) {
        ctx.Error("expected a list");
        return false;
    }
    count = j.size();
    return true;
}

const nlohmann::json& ListItem(const nlohmann::json& j, size_t index) {
    // The index is not checked here; it must be below the count from ListSize.
    return j[index];
}

void MakeList(nlohmann::json& j) {
    // Set before any element is appended, so an empty list is written as [] and not left as null.
    j = nlohmann::json::array();
}

nlohmann::json& AppendListItem(nlohmann::json& j) {
    // Adds a null placeholder for the caller to fill. The next append may move the elements, so
    // the returned reference must be used before then.
    j.push_back(nullptr);
    return j.back();
}

bool ReadObjectMembers(
    const nlohmann::json& j, FieldReadContext& ctx,
    const std::function<bool(const std::string& key, const nlohmann::json& value)>& readMember) {
    if (!j.is_object()) {
        ctx.Error("expected an object");
        return false;
    }
    // The library keeps object members sorted by key, so they arrive in that order and not in the
    // order of the file. Members read before a failure stay read, and a field the JSON does not
    // mention is not touched.
    for (auto item = j.begin(); item != j.end(); ++item) {
        if (!readMember(item.key(), item.value())) return false;
    }
    return true;
}

void MakeObject(nlohmann::json& j) {
    j = nlohmann::json::object();
}

nlohmann::json& ObjectMember(nlohmann::json& j, const std::string& key) {
    return j[key];
}

}  // namespace field_json

bool ReadFloat(const nlohmann::json& j, float& out, FieldReadContext& ctx) {
    if (!j.is_number()) {
        ctx.Error("expected a number");
        return false;
    }
    const double v = j.get<double>();
    // Checked as a double, before the cast: 1e39 is finite here but beyond the largest float,
    // about 3.4e38.
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
        ctx.Error("number out of range for a 32-bit float: " + j.dump());
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

bool ReadFloatArray(const nlohmann::json& j, float* out, int minCount, int maxCount, FieldReadContext& ctx) {
    // -1 stands for "not a list" and fails the same range test as a wrong count, so both give one
    // message.
    int n = j.is_array() ? static_cast<int>(j.size()) : -1;
    if (n < minCount || n > maxCount) {
        ctx.Error(minCount == maxCount ? "expected a list of " + std::to_string(minCount) + " numbers"
                                       : "expected a list of " + std::to_string(minCount) + " to " +
                                             std::to_string(maxCount) + " numbers");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const auto& v = j[static_cast<size_t>(i)];
        if (!v.is_number()) {
            ctx.Error("expected numbers");
            return false;
        }
        // Elements before a failing one are already in `out`, which is why the codecs read into a
        // local array first. Slots past the list's end keep the caller's values: the colour [1, 0,
        // 0] keeps the preset alpha of 1.
        if (!ReadFloat(v, out[i], ctx)) return false;
    }
    return true;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FieldCodec<Color>::Read(const nlohmann::json& j, Color& out, FieldReadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float channels[4] = {0, 0, 0, 1};
            bool ok = true;
            // Takes two digits per channel after the '#'. "#FF8000" gives 255, 128 and 0, stored
            // as 1, about 0.502 and 0, and alpha stays 1; nine characters fill alpha too.
            for (size_t i = 1, c = 0; i + 1 < s.size() + 1 && c < (s.size() - 1) / 2; i += 2, ++c) {
                int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
                // The loop still runs on after a bad digit, but its channels are then discarded
                // and the error below is reported.
                if (hi < 0 || lo < 0) ok = false;
                channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
            }
            if (ok) {
                out = {channels[0], channels[1], channels[2], channels[3]};
                return true;
            }
        }
        ctx.Error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        return false;
    }
    float v[4] = {0, 0, 0, 1};
    if (!ReadFloatArray(j, v, 3, 4, ctx)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool FieldCodec<TemplateRef>::Read(const nlohmann::json& j, TemplateRef& out, FieldReadContext& ctx) {
    if (j.is_null()) {
        out = {};
        return true;
    }
    if (!j.is_string()) {
        ctx.Error("expected a template name");
        return false;
    }
    std::string parseError;
    // Looking the template up now, which loads and parses it if needed, ties a bad name to the
    // field that uses it. An empty parseError means the template was not found, as opposed to
    // found but unreadable as JSON.
    if (!ctx.content().Template(j.get<std::string>(), &parseError)) {
        ctx.Error(parseError.empty() ? "unknown template '" + j.get<std::string>() + "'" : parseError);
        return false;
    }
    // Keeps the name alone, not the document, so users of the reference look the template up
    // again.
    out.name = j.get<std::string>();
    return true;
}

}  // namespace rs
