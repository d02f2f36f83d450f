// A button held down: `onPress` runs when the first pointer goes down on it and `onRelease` when the last
// holding pointer is lifted, wherever that pointer is then (also outside the button). A held button that is
// disabled or deactivated is released at once, so a held action never sticks.
#pragma once

#include "platform/ui/selectable.h"
#include "platform/ui/ui_event.h"

namespace rs {

class HoldButton : public Selectable {
  public:
    static void Reflect(TypeBuilder<HoldButton>& t);

    UiEvent<> onPress;
    UiEvent<> onRelease;

    /// onPress has run and onRelease has not yet.
    bool IsHeld() const { return held_; }

    void OnDisable() override;
    void OnPointerDown(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;

  private:
    void Release();
    bool held_ = false;
};

}  // namespace rs
