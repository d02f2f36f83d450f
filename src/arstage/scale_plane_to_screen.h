// Sizes a plane to the screen in pixels (mirrored vertically), with its texture repeated across by the
// screen's whole width-to-height ratio.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class ScalePlaneToScreen : public Component {
  public:
    void Start() override;
    void Update() override;
};

}  // namespace rs
