// The argument forms of named method calls: none, a number, a flag, a string, an array of strings,
// a list of string arrays, or any other value record (such as a damage record) carried in std::any.
#pragma once

#include <any>
#include <string>
#include <variant>
#include <vector>

namespace rs {

using StringArray = std::vector<std::string>;
using StringArrayList = std::vector<StringArray>;

using MethodArg =
    std::variant<std::monostate, bool, int, float, std::string, StringArray, StringArrayList, std::any>;

/// Wraps a value record for a named call: `obj.SendMessage("ApplyDamage", RecordArg(damage))`.
template <class T>
MethodArg RecordArg(T value) {
    return MethodArg{std::in_place_type<std::any>, std::move(value)};
}

/// Name of the form an argument has, for log lines.
inline const char* ArgFormName(const MethodArg& a) {
    static constexpr const char* names[] = {
        "none", "bool", "int", "float", "string", "string array", "list of string arrays", "record"};
    return names[a.index()];
}

}  // namespace rs
