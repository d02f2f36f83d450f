// Base of the interactive widgets (button, hold button, toggle, slider, input field): the interactable flag,
// the pointers holding the widget, and the state tint the draw list multiplies into the target graphic (the
// graphic's own colour is never changed by it).
#pragma once

#include <vector>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/ui/graphic.h"
#include "platform/ui/pointer_handlers.h"

namespace rs {

class Selectable : public Component, public IPointerDownHandler, public IPointerUpHandler {
  public:
    static void Reflect(TypeBuilder<Selectable>& t);

    /// A widget that is not interactable still catches pointers but does nothing with them.
    bool interactable = true;
    /// The graphic tinted by the state; the Graphic on the same object when not set.
    Ref<Graphic> targetGraphic;
    Color normalColor = Color::white();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    /// interactable, enabled and active in the hierarchy.
    bool IsInteractable() const;
    /// A pointer that went down on this widget has not been lifted yet.
    bool IsPressed() const { return !heldPointers_.empty(); }
    /// The state tint: disabled, pressed or normal colour.
    Color CurrentTint() const;

    void Awake() override;
    void OnDisable() override;
    void OnPointerDown(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;

  protected:
    std::vector<int> heldPointers_;
};

}  // namespace rs
