/*
 * Compares the text of a console field with fixed codes and carries out the one that matches. Some
 * codes act at once on coins or on the timed mode, while the others only write a stored option for
 * its readers to pick up. ToggleConsole shows or hides the field together with its enter button,
 * and both methods do nothing without the field.
 */
#include "economy/cheat_codes.h"

#include "economy/menu_buttons.h"
#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "economy/timer_math.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/text.h"

namespace rs {

void CheatCodes::Reflect(TypeBuilder<CheatCodes>& t) {
    t.Field("input", &CheatCodes::input)
        .Field("buttonEnter", &CheatCodes::buttonEnter)
        .Field("currCoinsText", &CheatCodes::currCoinsText)
        .Field("mb", &CheatCodes::mb)
        .Method("ToggleConsole", &CheatCodes::ToggleConsole)
        .Method("ApplyCheat", &CheatCodes::ApplyCheat);
}
RS_COMPONENT(CheatCodes)

void CheatCodes::ToggleConsole() {
    if (!input) return;
    // The field's own state decides for both objects, so the button follows the field even if the
    // two had got out of step.
    const bool show = !input->gameObject().ActiveSelf();
    input->gameObject().SetActive(show);
    if (buttonEnter) buttonEnter->SetActive(show);
}

void CheatCodes::ApplyCheat() {
    if (!input) return;
    const std::string& code = input->text();
    StoredSettings& settings = world().settings();
    if (code == "vorte") {
        // The sum saturates, so a balance near the top of the int range cannot wrap to a negative
        // one.
        const int coins = timers::SaturatingAdd(settings.Get(keys::CurrentCoins), kCoinCode);
        settings.Set(keys::CurrentCoins, coins);
        if (currCoinsText) currCoinsText->text = std::to_string(coins);
    } else if (code == "lantrix") {
        // MenuButtons treats a count at or above its maximum as locked, so zero opens a whole new
        // period.
        if (TimeCounter* tc = world().Instance<TimeCounter>()) tc->s_currGameModeTime = 0;
        if (mb && mb->gameModeButton) mb->gameModeButton->interactable = true;
    } else if (code == "qedu") {
        settings.Set(keys::ForceXR, 1);
    } else if (code == "qedax") {
        settings.Set(keys::ForceXR, 0);
    } else if (code == "tamsina") {
        // EnableDebugConsole reads this option in Awake, so a change shows when the console object
        // is next created.
        settings.Set(keys::DebugOn, 1);
    } else if (code == "tamsinox") {
        settings.Set(keys::DebugOn, 0);
    } else if (code == "welk") {
        settings.Set(keys::AoOn, 1);
    } else if (code == "welkz") {
        settings.Set(keys::AoOn, 0);
    }
}

}  // namespace rs
