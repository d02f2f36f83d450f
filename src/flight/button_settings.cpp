#include "flight/button_settings.h"
#include "economy/settings_keys.h"

#include "flight/panel_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

void Button_Settings::Reflect(TypeBuilder<Button_Settings>& t) {
    t.Field("panel", &Button_Settings::panel)
        .Field("rateButton", &Button_Settings::rateButton)
        .Field("lockPanel", &Button_Settings::lockPanel)
        .Method("OpenPanel", &Button_Settings::OpenPanel);
}
RS_COMPONENT(Button_Settings)

void Button_Settings::Start() {
    PreparePanel();
}

void Button_Settings::PreparePanel() {
    if (prepared_) return;
    prepared_ = true;
    if (!panel) return;
    if (auto* settings = panel->GetComponent<Panel_Settings>()) settings->RefreshVariables();
    panel->SetActive(false);
}

void Button_Settings::Update() {
    // An open panel handles the back key itself (it closes).
    if (panel && !panel->ActiveSelf() && world().System<UiSystem>().BackKeyDown()) OpenPanel();
}

void Button_Settings::OpenPanel() {
    // A click in the scene's first frame comes before Start; hiding the panel after it would leave the
    // game paused with no panel to close.
    PreparePanel();
    if (lockPanel) lockPanel->SetActive(false);
    if (panel) panel->SetActive(true);
    world().time().SetTimeScale(0.0f);
    if (rateButton && world().settings().Get(keys::Rated) == 1) rateButton->SetActive(false);
}

}  // namespace rs
