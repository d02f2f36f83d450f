#include "modes/missions/fire_box.h"

namespace rs {

RS_COMPONENT(FireBox)

}  // namespace rs
