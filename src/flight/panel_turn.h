// The drag area over the hangar's stats screen: dragging sideways turns the selected helicopter's model
// about its own up axis (dragging right turns it clockwise seen from above).
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/ui/pointer_handlers.h"

namespace rs {

class Panel_Turn : public Component, public IDragHandler {
  public:
    static void Reflect(TypeBuilder<Panel_Turn>& t);

    /// Degrees per pixel of drag per second of frame time.
    float speed = 1.0f;

    void OnDrag(const PointerEventData& e) override;

  private:
    bool warnedNoHangar_ = false;
};

}  // namespace rs
