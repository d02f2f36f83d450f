// Text placed in the 3D world (name tags over vehicles), drawn by the renderer at the object's pose.
#pragma once

#include <string>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/ui/ui_types.h"

namespace rs {

class TextMesh : public Component {
  public:
    static void Reflect(TypeBuilder<TextMesh>& t);

    std::string text;
    Color color = Color::white();
    /// Font size of the glyphs; `characterSize` is the world size of one font unit.
    int fontSize = 13;
    float characterSize = 0.1f;
    TextAnchor anchor = TextAnchor::MiddleCenter;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace rs
