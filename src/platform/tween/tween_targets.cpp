// What colour and audio tweens drive on an object.
#include "platform/tween/tween_internal.h"

namespace rs {

std::vector<ColorSlot> CollectColorSlots(SceneObject&, bool, NamedValueColor) {
    return {};
}

bool FindAudioSlot(SceneObject&, const TweenArgs&, AudioSlot&) {
    return false;
}

}  // namespace rs
