// The settings button: applies the stored settings through the settings panel when the scene starts,
// then opens the panel on a click or the back key, pausing the game clock until the panel is closed.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Button_Settings : public Component {
  public:
    static void Reflect(TypeBuilder<Button_Settings>& t);

    /// The settings panel (carrying Panel_Settings).
    Ref<SceneObject> panel;
    /// The panel's rate button, hidden once the game has been rated.
    Ref<SceneObject> rateButton;
    /// The hangar's lock overlay, hidden while the panel is open; none outside the hangar.
    Ref<SceneObject> lockPanel;

    /// Start rather than Awake: the cameras whose profile the panel changes are active by then.
    void Start() override;
    void Update() override;

    void OpenPanel();

  private:
    /// Applies the stored values and hides the panel, once: at Start, or at a click that comes first.
    void PreparePanel();
    bool prepared_ = false;
};

}  // namespace rs
