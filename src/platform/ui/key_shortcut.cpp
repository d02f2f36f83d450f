/*
 * Mirrors a keyboard key onto its widget: Update presses the widget when the key goes down and
 * releases it when the key is up, with pressed_ pairing the two calls.
 */
#include "platform/ui/key_shortcut.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/key_code.h"
#include "platform/ui/ui_system.h"

namespace rs {

void KeyShortcut::Reflect(TypeBuilder<KeyShortcut>& t) {
    t.Field("key", &KeyShortcut::key);
}
RS_COMPONENT(KeyShortcut)

void KeyShortcut::Start() {
    if (KeyCodeFromName(key) == KeyCode::None)
        LogError("unknown key '" + key + "' for " + gameObject().Path());
}

void KeyShortcut::Update() {
    // Looked up on each update, so a changed key name takes effect without a restart.
    const KeyCode code = KeyCodeFromName(key);
    if (code == KeyCode::None) return;
    UiSystem& ui = world().System<UiSystem>();
    if (!pressed_ && ui.GetKeyDown(code)) {
        ui.PressWidget(gameObject().Path());
        pressed_ = true;
    } else if (pressed_ && !ui.GetKey(code)) {
        ui.ReleaseWidget(gameObject().Path());
        pressed_ = false;
    }
}

// Ends a press still in progress, so disabling the component does not leave the widget held.
void KeyShortcut::OnDisable() {
    if (pressed_) world().System<UiSystem>().ReleaseWidget(gameObject().Path());
    pressed_ = false;
}

}  // namespace rs
