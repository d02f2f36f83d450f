// A push button: `onClick` runs when a pointer that went down on the button is lifted over it.
#pragma once

#include "platform/ui/selectable.h"
#include "platform/ui/ui_event.h"

namespace rs {

class Button : public Selectable, public IPointerClickHandler {
  public:
    static void Reflect(TypeBuilder<Button>& t);

    UiEvent<> onClick;

    void OnPointerClick(const PointerEventData& e) override;
};

}  // namespace rs
