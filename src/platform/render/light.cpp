/*
 * Describes a light's four settings to the component system, so scene data can name its kind as a
 * word instead of a number.
 */
#include "platform/render/light.h"
#include "platform/core/type_builder.h"

namespace rs {

std::span<const char* const> EnumNames(LightType*) {
    static constexpr const char* names[] = {"Directional", "Point"};
    return names;
}

void Light::Reflect(TypeBuilder<Light>& t) {
    t.Field("lightType", &Light::type)
        .Field("color", &Light::color)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range);
}
RS_COMPONENT(Light)

}  // namespace rs
