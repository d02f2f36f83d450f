// A light: directional (shines along its +z), or point with a range. Up to four lights light a frame.
// In scene data the kind is the field "lightType" ("type" names the component).
#pragma once

#include <span>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

enum class LightType { Directional, Point };
std::span<const char* const> EnumNames(LightType*);

class Light : public Component {
  public:
    static void Reflect(TypeBuilder<Light>& t);

    LightType type = LightType::Directional;
    Color color = Color::white();
    float intensity = 1.0f;
    float range = 10.0f;
};

}  // namespace rs
