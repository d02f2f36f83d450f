// An on/off switch: a click flips it; `graphic` (the check mark) is shown only while it is on.
#pragma once

#include "platform/ui/selectable.h"
#include "platform/ui/ui_event.h"

namespace rs {

class Toggle : public Selectable, public IPointerClickHandler {
  public:
    static void Reflect(TypeBuilder<Toggle>& t);

    Ref<Graphic> graphic;
    /// Runs with the new state whenever it changes through SetIsOn or a click.
    UiEvent<bool> onValueChanged;

    bool IsOn() const { return isOn_; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void Awake() override;
    void OnPointerClick(const PointerEventData& e) override;

  private:
    void UpdateGraphic();
    bool isOn_ = true;
};

}  // namespace rs
