// The swipe pad: a tap fires the helicopter's gun volley, a horizontal swipe of more than 50 pixels makes it
// dodge sideways between the lanes.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"
#include "platform/ui/pointer_handlers.h"

namespace rs {

class Player;

class Panel_Thumb : public Component,
                    public IPointerDownHandler,
                    public IDragHandler,
                    public IPointerUpHandler {
  public:
    static void Reflect(TypeBuilder<Panel_Thumb>& t);

    /// Current drag offset from the touch-down point, pixels; kept after the finger is lifted.
    Vector2 direction;
    /// Screen position of the touch-down, pixels.
    Vector2 touchStartPos;
    /// Length of `direction`; 0 when no drag is in progress.
    float dragAmount = 0.0f;
    /// The helicopter (tag "Player") and its Player component, looked up once when the pad starts.
    Ref<SceneObject> player;
    Ref<Player> script;

    /// Drags longer than this are swipes; shorter ones released are taps.
    static constexpr float kSwipeThreshold = 50.0f;

    void Start() override;
    void Update() override;
    void OnPointerDown(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;
    void OnPointerUp(const PointerEventData& e) override;
};

}  // namespace rs
