// An invisible marker on the stage (a patrol point): its renderer, if it has one, is switched off when it
// is created, so designers can see it in the editor data but players do not.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Waypoint : public Component {
  public:
    void Awake() override;
};

}  // namespace rs
