/*
 * Two handlers, registered by name so that UI buttons can call them, which both request left
 * landscape and then load a scene. The chosen way reaches the demo through the stored settings,
 * not through this object, so it has to be written before the load.
 */
#include "arstage/accelerometer_tracking_menu_control.h"

#include "platform/core/type_builder.h"

#include "arstage/accelerometer_camera_control.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void AccelerometerTrackingMenuControl::Reflect(TypeBuilder<AccelerometerTrackingMenuControl>& t) {
    t.Method("SetAccelerometerTrackingWay", &AccelerometerTrackingMenuControl::SetAccelerometerTrackingWay)
        .Method("BackToMenu", &AccelerometerTrackingMenuControl::BackToMenu);
}
RS_COMPONENT(AccelerometerTrackingMenuControl)

void AccelerometerTrackingMenuControl::SetAccelerometerTrackingWay(int tracking) {
    // Any integer is passed on as it is; no range check happens here.
    AccelerometerCameraControl::SetTrackingWayWithStoredSettings(world().settings(), tracking);
    world().System<UiSystem>().RequestOrientation(ScreenOrientation::LandscapeLeft);
    world().LoadScene(kDemoScene);
}

void AccelerometerTrackingMenuControl::BackToMenu() {
    world().System<UiSystem>().RequestOrientation(ScreenOrientation::LandscapeLeft);
    world().LoadScene(kMenuScene);
}

}  // namespace rs
