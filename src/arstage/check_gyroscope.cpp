// World tracking is always used: the device's gyroscope support and the stored "ForceXR" do not change it.
#include "arstage/check_gyroscope.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/device/markerless_tracking.h"
#include "platform/device/surface_controller.h"

namespace rs {

// Publishes the scene's configuration and, in Awake, swaps the markerless kit for world tracking.
// The object references come from the designer and each may be unset, in which case its step is
// skipped.
void CheckGyroscope::Reflect(TypeBuilder<CheckGyroscope>& t) {
    t.Field("arCamera", &CheckGyroscope::arCamera)
        .Field("xrCamera", &CheckGyroscope::xrCamera)
        .Field("xrController", &CheckGyroscope::xrController)
        .Field("arPlane", &CheckGyroscope::arPlane)
        .Field("spawnSprite", &CheckGyroscope::spawnSprite)
        .Field("useXR", &CheckGyroscope::useXR)
        .Field("useMultiplayer", &CheckGyroscope::useMultiplayer);
}
RS_COMPONENT(CheckGyroscope)

void CheckGyroscope::Awake() {
    world().SetInstance(this);
    useXR = true;
    if (arCamera) world().Destroy(arCamera.get());
    if (xrCamera) xrCamera->SetActive(true);
    if (xrController) xrController->SetActive(true);
    // The steps below all act on the stage root, so without one the switch ends here.
    if (!arPlane) return;
    for (MarkerlessTracking* m : arPlane->GetComponents<MarkerlessTracking>())
        world().Destroy(m);
    // A controller already on the root is reused, which keeps its settings and avoids a second
    // one; it is enabled explicitly in case it was set up disabled.
    SurfaceController* surface = arPlane->GetComponent<SurfaceController>();
    if (!surface) surface = &arPlane->AddComponent<SurfaceController>();
    surface->SetEnabled(true);
}

// Withdraws the registration made in Awake.
void CheckGyroscope::OnDestroy() {
    world().ClearInstance(this);
}

}  // namespace rs
