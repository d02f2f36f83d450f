/*
 * Update passes the kit's estimate through the `intensity` field into the light on the same
 * object.
 */
#include "arstage/environmental_light.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/light.h"

namespace rs {

void EnvironmentalLight::Reflect(TypeBuilder<EnvironmentalLight>& t) {
    t.Field("intensity", &EnvironmentalLight::intensity)
        .Field("baseIntensityLight", &EnvironmentalLight::baseIntensityLight);
}
RS_COMPONENT(EnvironmentalLight)

void EnvironmentalLight::Update() {
    if (!kit_) kit_ = world().FindObjectOfType<MarkerlessTracking>();
    // Until a kit is found the field keeps its last value, so the default start gives 1.0 + 0.5 =
    // 1.5.
    if (kit_) intensity = kit_->lightEstimate().ambientIntensity;
    if (auto* light = GetComponent<Light>()) light->intensity = intensity + baseIntensityLight;
}

}  // namespace rs
