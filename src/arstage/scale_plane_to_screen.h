// Sizes a plane to the screen in pixels (mirrored vertically), with its texture repeated across by the
// screen's whole width-to-height ratio.
#pragma once

#include "platform/core/type_builder.h"

namespace rs {

class ScalePlaneToScreen : public Component {
  public:
    void Start() override;
    void Update() override;
};

}  // namespace rs
