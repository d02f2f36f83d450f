// Keeps an object facing the camera: after every frame its forward axis points against the main
// camera's.
#pragma once

#include "platform/core/type_builder.h"

namespace rs {

class BillBoard : public Component {
  public:
    void LateUpdate() override;
};

}  // namespace rs
