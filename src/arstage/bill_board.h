// Keeps an object facing the camera: after every frame its forward axis points against the main
// camera's.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class BillBoard : public Component {
  public:
    void LateUpdate() override;
};

}  // namespace rs
