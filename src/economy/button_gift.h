// The menu's gift button and coin label: a gift of 300 to 600 coins every 12 hours (counted also while the
// app is closed), a countdown to the next one, and a blink while it is ready.
#pragma once

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;
class UiImage;

class Button_Gift : public Component {
  public:
    static void Reflect(TypeBuilder<Button_Gift>& t);

    /// A gift pays a random whole number of coins from kMinGift to kMaxGift.
    static constexpr int kMinGift = 300;
    static constexpr int kMaxGift = 600;

    int maxGiftTime = 43200;
    /// Seconds since the last gift; stored under "CurrGiftTime".
    int currGiftTime = 43200;
    int currTimeLeft = 0;
    Color normalColor = Color::white();
    Color activeColor = Color::white();
    float blinkTime = 0.5f;
    Ref<Text> timeText;
    Ref<Text> currCoinsText;

    /// Bound to the button: a ready gift adds its coins and starts the next period.
    void GiveGift();
    void UpdateGiftTime();
    void UpdateCurrCoinsUI();
    /// The button's image shows `activeColor` for `blinkTime` real seconds, after `blinkTime` real seconds.
    TimedRoutine Blink();
    /// The button's own image, found when created.
    UiImage* image() const { return image_.get(); }

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void RestoreGiftTime();
    void StoreGiftTime();
    Ref<UiImage> image_;
};

}  // namespace rs
