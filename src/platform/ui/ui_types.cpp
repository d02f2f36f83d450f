/*
 * Lists the TextAnchor names in the enum's own order, so a value indexes its name: MiddleCenter is
 * entry 4.
 */
#include "platform/ui/ui_types.h"

namespace rs {

std::span<const char* const> EnumNames(TextAnchor*) {
    static constexpr const char* names[] = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                            "MiddleLeft", "MiddleCenter", "MiddleRight",
                                            "LowerLeft",  "LowerCenter",  "LowerRight"};
    return names;
}

}  // namespace rs
