// The keyed argument table every tween operation takes: a short list of lower-case keys ("time",
// "easetype", "oncomplete", ...) with one value each. Numbers may be given as float, double or int,
// names of eases and loops as the enum or its designer name; see docs/tween.md for every key.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/method_arg.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/core/transform.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"
#include "platform/tween/ease.h"
#include "platform/ui/ui_types.h"

namespace rs {

/// Which colour of a material a colour or fade tween changes ("_Color" is the main tint).
enum class NamedValueColor { Color, SpecColor, Emission, ReflectColor };
std::span<const char* const> EnumNames(NamedValueColor*);
bool ParseNamedValueColor(std::string_view name, NamedValueColor& out);

/// Parameters handed to a callback method ("onstartparams", ...); plain numbers, flags and strings given
/// for those keys are taken as parameters too.
struct TweenParams {
    MethodArg arg;
};

/// A value of the table. Transform references stand for their position, Euler angles or scale where a
/// key takes a vector; `Ref<Component>` carries an audio source.
using TweenValue =
    std::variant<std::monostate, bool, int, float, double, std::string, Vector2, Vector3, Color, UiRect,
                 EaseType, LoopType, Space, NamedValueColor, Ref<SceneObject>, Ref<Transform>, Ref<Component>,
                 std::vector<Vector3>, std::vector<Ref<Transform>>, TweenParams>;

/// Name of a value's kind, for log lines ("float", "Vector3", ...).
const char* TweenValueKindName(const TweenValue& value);
/// Equality for the conflict check: record parameters held in std::any never compare equal.
bool TweenValuesEqual(const TweenValue& a, const TweenValue& b);

class TweenArgs {
  public:
    using Entry = std::pair<std::string, TweenValue>;

    TweenArgs() = default;
    TweenArgs(std::initializer_list<Entry> entries);

    /// Sets (or replaces) a key; keys are kept in lower case.
    TweenArgs& Set(std::string_view key, TweenValue value);
    TweenArgs& Set(std::string_view key, const char* text) { return Set(key, TweenValue(std::string(text))); }
    TweenArgs& Set(std::string_view key, SceneObject& object) {
        return Set(key, TweenValue(Ref<SceneObject>(object)));
    }
    TweenArgs& Set(std::string_view key, Transform& t) { return Set(key, TweenValue(Ref<Transform>(&t))); }
    bool Remove(std::string_view key);
    void Clear() { entries_.clear(); }

    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    const TweenValue* Find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    /// Typed reads; nullopt when the key is absent or holds a value of another kind.
    std::optional<float> GetFloat(std::string_view key) const;
    std::optional<bool> GetBool(std::string_view key) const;
    std::optional<std::string> GetString(std::string_view key) const;
    template <class T>
    const T* GetIf(std::string_view key) const {
        const TweenValue* v = Find(key);
        return v ? std::get_if<T>(v) : nullptr;
    }

    /// Same keys with equal values (the "id"-like "name" included).
    bool SameAs(const TweenArgs& other) const;

  private:
    std::vector<Entry> entries_;
};

}  // namespace rs
