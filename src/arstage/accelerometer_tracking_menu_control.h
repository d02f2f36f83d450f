// The sensor camera's menu: its buttons store the yaw source and open the sensor camera demo, whose back
// button returns here.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class AccelerometerTrackingMenuControl : public Component {
  public:
    static void Reflect(TypeBuilder<AccelerometerTrackingMenuControl>& t);

    static constexpr const char* kDemoScene = "Demo_ARCameraACCELEROMETER";
    static constexpr const char* kMenuScene = "Menu_ARCameraACCELEROMETER";

    /// Stores the yaw source (0 camera image, 1 sideways tilt, other values none) and opens the demo.
    void SetAccelerometerTrackingWay(int tracking);
    void BackToMenu();
};

}  // namespace rs
