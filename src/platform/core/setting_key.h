// A stored-settings key with its type and the default a missing key reads as.
#pragma once

#include <string_view>

namespace rs {

template <class T>
struct SettingKey {
    std::string_view name;
    T defaultValue;
};

using IntSetting = SettingKey<int>;
using FloatSetting = SettingKey<float>;
using StringSetting = SettingKey<std::string_view>;

}  // namespace rs
