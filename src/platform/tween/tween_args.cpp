// The tween argument table: lower-case keys, typed reads and the equality the conflict check uses.
#include "platform/tween/tween_args.h"

#include <algorithm>
#include <cctype>

namespace rs {

namespace {

// Keeps tween arguments as a flat list of key and value pairs, searched from the front. Keys are
// lowered once as they are stored, so a lookup through KeyEquals lowers only the key it is given
// and builds no string. The equality functions build on each other: SameAs finds each entry in the
// other table, TweenValuesEqual compares two values and MethodArgsEqual the callback parameters
// inside them.
constexpr const char* kNamedColorNames[] = {"_Color", "_SpecColor", "_Emission", "_ReflectColor"};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool KeyEquals(const std::string& stored, std::string_view key) {
    if (stored.size() != key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (stored[i] != std::tolower(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
}

bool MethodArgsEqual(const MethodArg& a, const MethodArg& b) {
    // The kinds must match before the visit, because std::get throws when b holds another
    // alternative.
    if (a.index() != b.index() || std::holds_alternative<std::any>(a)) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // This case has already returned above, but visit compiles the lambda for every
            // alternative and std::any has no operator==.
            if constexpr (std::is_same_v<T, std::any>) {
                return false;
            } else {
                return x == std::get<T>(b);
            }
        },
        a);
}

}  // namespace

std::span<const char* const> EnumNames(NamedValueColor*) {
    return kNamedColorNames;
}

bool ParseNamedValueColor(std::string_view name, NamedValueColor& out) {
    for (std::size_t i = 0; i < std::size(kNamedColorNames); ++i) {
        if (Lower(name) == Lower(kNamedColorNames[i])) {
            // The position in the name table is the enum value, so both must keep the same order:
            // "_emission" matches entry 2 and gives Emission. When nothing matches, out is left
            // untouched.
            out = static_cast<NamedValueColor>(i);
            return true;
        }
    }
    return false;
}

const char* TweenValueKindName(const TweenValue& value) {
    static constexpr const char* names[] = {
        "nothing",   "bool",      "int",           "float",           "double",
        "string",    "Vector2",   "Vector3",       "Color",           "Rect",
        "EaseType",  "LoopType",  "Space",         "NamedValueColor", "SceneObject",
        "Transform", "Component", "Vector3 array", "Transform array", "parameters"};
    // Catches a missing or extra name, but not a wrong order: the names must follow the variant's
    // alternatives.
    static_assert(std::size(names) == std::variant_size_v<TweenValue>);
    return names[value.index()];
}

bool TweenValuesEqual(const TweenValue& a, const TweenValue& b) {
    // Numbers are not converted here: int 1 and float 1.0 differ, although GetFloat reads both as
    // 1.0.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, TweenParams>) {
                return MethodArgsEqual(x.arg, y.arg);
            } else if constexpr (std::is_same_v<T, std::vector<Ref<Transform>>>) {
                // References are equal when they lead to the same transform; passing both ends
                // also makes lists of different lengths unequal.
                return std::equal(
                    x.begin(), x.end(), y.begin(), y.end(),
                    [](const Ref<Transform>& p, const Ref<Transform>& q) { return p.get() == q.get(); });
            } else {
                return x == y;
            }
        },
        a);
}

TweenArgs::TweenArgs(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        Set(key, value);
}

// Replacing in place keeps each key unique, which SameAs relies on; of duplicates in an
// initializer list the last one wins.
TweenArgs& TweenArgs::Set(std::string_view key, TweenValue value) {
    for (auto& e : entries_) {
        if (KeyEquals(e.first, key)) {
            e.second = std::move(value);
            return *this;
        }
    }
    entries_.emplace_back(Lower(key), std::move(value));
    return *this;
}

bool TweenArgs::Remove(std::string_view key) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return KeyEquals(e.first, key); });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

// The pointer leads into the entry list, so adding or removing keys can invalidate it.
const TweenValue* TweenArgs::Find(std::string_view key) const {
    for (const auto& e : entries_) {
        if (KeyEquals(e.first, key)) return &e.second;
    }
    return nullptr;
}

std::optional<float> TweenArgs::GetFloat(std::string_view key) const {
    const TweenValue* v = Find(key);
    if (!v) return std::nullopt;
    if (auto* f = std::get_if<float>(v)) return *f;
    if (auto* d = std::get_if<double>(v)) return static_cast<float>(*d);
    if (auto* i = std::get_if<int>(v)) return static_cast<float>(*i);
    return std::nullopt;
}

std::optional<bool> TweenArgs::GetBool(std::string_view key) const {
    if (auto* b = GetIf<bool>(key)) return *b;
    return std::nullopt;
}

std::optional<std::string> TweenArgs::GetString(std::string_view key) const {
    if (auto* s = GetIf<std::string>(key)) return *s;
    return std::nullopt;
}

bool TweenArgs::SameAs(const TweenArgs& other) const {
    // With unique keys, equal sizes and every key found in the other table mean the same key set,
    // whatever the order.
    if (entries_.size() != other.entries_.size()) return false;
    for (const auto& [key, value] : entries_) {
        const TweenValue* o = other.Find(key);
        if (!o || !TweenValuesEqual(value, *o)) return false;
    }
    return true;
}

}  // namespace rs
