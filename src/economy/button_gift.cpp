/*
 * Runs a countdown to a coin gift and pays it when the button is pressed. The count goes up by one
 * each second through UpdateGiftTime, while Update derives the remaining time, the label and the
 * button colour from it each frame. GiveGift pays only at a full count and then starts again from
 * zero. The count lives in the field while the scene runs; it is written to the settings on pause,
 * quit, destruction and payment, and read back on start and resume.
 */
#include "economy/button_gift.h"

#include <climits>

#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "economy/timer_math.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/save/auto_save_manager.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"

namespace rs {

void Button_Gift::Reflect(TypeBuilder<Button_Gift>& t) {
    t.Field("maxGiftTime", &Button_Gift::maxGiftTime)
        .Field("currGiftTime", &Button_Gift::currGiftTime)
        .Field("normalColor", &Button_Gift::normalColor)
        .Field("activeColor", &Button_Gift::activeColor)
        .Field("blinkTime", &Button_Gift::blinkTime)
        .Field("timeText", &Button_Gift::timeText)
        .Field("currCoinsText", &Button_Gift::currCoinsText)
        .Method("GiveGift", &Button_Gift::GiveGift)
        .Method("UpdateGiftTime", &Button_Gift::UpdateGiftTime)
        .Method("UpdateCurrCoinsUI", &Button_Gift::UpdateCurrCoinsUI);
}
RS_COMPONENT(Button_Gift)

namespace {
// Without a TimeCounter the time away counts as 0, so the gift count resumes from its stored value
// alone.
int AppCloseTime(World& world) {
    const TimeCounter* tc = world.Instance<TimeCounter>();
    return tc ? tc->GetAppCloseTime() : 0;
}
}  // namespace

void Button_Gift::Start() {
    if (!world().Instance<TimeCounter>()) LogError("Button_Gift: the scene has no TimeCounter");
    // The load has to come before RestoreGiftTime below, which asks for the closing time again.
    if (AppCloseTime(world()) == 0) {
        if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    }
    image_ = GetComponent<UiImage>();
    UpdateCurrCoinsUI();
    InvokeRepeating("UpdateGiftTime", 1.0f, 1.0f);
    RestoreGiftTime();
}

void Button_Gift::RestoreGiftTime() {
    // With nothing stored the full period is the default, so a new player finds the first gift
    // ready.
    const int stored = world().settings().GetInt(keys::CurrGiftTime.name, maxGiftTime);
    currGiftTime = timers::Restore(stored, AppCloseTime(world()), maxGiftTime);
}

void Button_Gift::StoreGiftTime() {
    world().settings().Set(keys::CurrGiftTime, currGiftTime);
}

void Button_Gift::UpdateGiftTime() {
    // The guard keeps the addition from overflowing; Update brings the count back down to
    // maxGiftTime anyway.
    if (currGiftTime < INT_MAX) ++currGiftTime;
}

void Button_Gift::Update() {
    if (UiImage* img = image_.get()) {
        if (currGiftTime < maxGiftTime) {
            img->color = normalColor;
        } else if (img->color == normalColor) {
            StartRoutine(Blink());
        }
    }
    // The count is capped first, so the time left cannot go negative: 43201 becomes 43200 and
    // leaves 0, which hides the label, while 43190 leaves 10 seconds.
    if (currGiftTime > maxGiftTime) currGiftTime = maxGiftTime;
    currTimeLeft = maxGiftTime - currGiftTime;
    if (currTimeLeft <= 0) currTimeLeft = 0;
    if (timeText) {
        timeText->gameObject().SetActive(currTimeLeft > 0);
        timeText->text = timers::HoursMinutesSeconds(currTimeLeft);
    }
}

TimedRoutine Button_Gift::Blink() {
    co_await WaitRealSeconds{blinkTime};
    if (UiImage* img = image_.get()) img->color = activeColor;
    co_await WaitRealSeconds{blinkTime};
    if (UiImage* img = image_.get()) img->color = normalColor;
}

void Button_Gift::GiveGift() {
    if (currGiftTime < maxGiftTime) return;
    StoredSettings& settings = world().settings();
    {
        // The coins and the new period are kept together, so a crash cannot pay the same gift twice.
        StoredSettings::Batch batch(settings);
        // The upper bound is exclusive, so the + 1 lets kMaxGift itself be drawn.
        const int gift = world().random().Range(kMinGift, kMaxGift + 1);
        settings.Set(keys::CurrentCoins, timers::SaturatingAdd(settings.Get(keys::CurrentCoins), gift));
        // The count is zeroed before StoreGiftTime, which writes whatever the field holds.
        currGiftTime = 0;
        StoreGiftTime();
    }
    UpdateCurrCoinsUI();
}

void Button_Gift::UpdateCurrCoinsUI() {
    if (currCoinsText) currCoinsText->text = std::to_string(world().settings().Get(keys::CurrentCoins));
}

void Button_Gift::OnApplicationPause(bool paused) {
    if (paused) {
        StoreGiftTime();
    } else {
        RestoreGiftTime();
    }
}

void Button_Gift::OnApplicationQuit() {
    StoreGiftTime();
}

void Button_Gift::OnDestroy() {
    // Leaving the scene destroys the button without a pause or quit, so the count is stored here
    // too.
    StoreGiftTime();
}

}  // namespace rs
