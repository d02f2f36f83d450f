// The hidden code console of the menu: a hidden control shows or hides a text field and its enter button;
// enter compares the text exactly with a few fixed codes that grant coins, unlock the timed game mode or
// switch stored options (XR, the debug console, ambient occlusion). Any other text does nothing.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class InputField;
class MenuButtons;
class Text;

class CheatCodes : public Component {
  public:
    static void Reflect(TypeBuilder<CheatCodes>& t);

    static constexpr int kCoinCode = 10000;

    Ref<InputField> input;
    Ref<SceneObject> buttonEnter;
    Ref<Text> currCoinsText;
    Ref<MenuButtons> mb;

    /// Shows the field and the enter button, or hides them when they are shown.
    void ToggleConsole();
    /// Applies the first code the field's text equals.
    void ApplyCheat();
};

}  // namespace rs
