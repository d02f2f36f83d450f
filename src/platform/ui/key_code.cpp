/*
 * Translates between key codes and their names through one table indexed by the enum's value.
 * KeyName reads the table directly, and KeyCodeFromName searches it without regard to letter case.
 */
#include "platform/ui/key_code.h"

#include <array>
#include <cctype>

namespace rs {

namespace {

// The order must follow KeyCode exactly: Alpha0 has value 20 and its name sits at index 20. A
// surplus name does not compile, but a missing one leaves an empty entry at the end without an
// error.
constexpr std::array<std::string_view, static_cast<int>(KeyCode::Count)> kNames = {
    "None",    "Backspace",   "Tab",       "Return",     "Escape",      "Space",
    "Delete",  "KeypadEnter", "UpArrow",   "DownArrow",  "RightArrow",  "LeftArrow",
    "Home",    "End",         "LeftShift", "RightShift", "LeftControl", "RightControl",
    "LeftAlt", "RightAlt",    "Alpha0",    "Alpha1",     "Alpha2",      "Alpha3",
    "Alpha4",  "Alpha5",      "Alpha6",    "Alpha7",     "Alpha8",      "Alpha9",
    "A",       "B",           "C",         "D",          "E",           "F",
    "G",       "H",           "I",         "J",          "K",           "L",
    "M",       "N",           "O",         "P",          "Q",           "R",
    "S",       "T",           "U",         "V",          "W",           "X",
    "Y",       "Z",           "F1",        "F2",         "F3",          "F4",
    "F5",      "F6",          "F7",        "F8",         "F9",          "F10",
    "F11",     "F12"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string_view KeyName(KeyCode key) {
    // KeyCode::Count and values beyond it fall outside the table and give "None".
    auto i = static_cast<std::size_t>(key);
    return i < kNames.size() ? kNames[i] : "None";
}

KeyCode KeyCodeFromName(std::string_view name) {
    for (std::size_t i = 1; i < kNames.size(); ++i) {
        if (SameIgnoringCase(kNames[i], name)) return static_cast<KeyCode>(i);
    }
    return KeyCode::None;
}

}  // namespace rs
