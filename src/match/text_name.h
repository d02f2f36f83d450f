// A debug label over a player object: its 3D text shows the parent's name, which is the player id.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class TextMesh;

class Text_Name : public Component {
  public:
    static void Reflect(TypeBuilder<Text_Name>& t);

    /// The label's text on the same object.
    Ref<TextMesh> nameText;

    void Awake() override;
    void Update() override;
};

}  // namespace rs
