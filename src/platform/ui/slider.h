// A horizontal slider from `minValue` (left) to `maxValue` (right). A pointer down or drag on it sets the
// value from the pointer's x over the slider's rectangle. With `wholeNumbers` every value is rounded to the
// nearest whole number (halves away from zero). `fillRect` and `handleRect`, when set, follow the value
// (their anchors are moved), as the designer's artwork expects.
#pragma once

#include "platform/ui/rect_transform.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_event.h"

namespace rs {

class Slider : public Selectable, public IDragHandler {
  public:
    static void Reflect(TypeBuilder<Slider>& t);

    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    /// Runs with the new value whenever it changes.
    UiEvent<float> onValueChanged;

    float value() const { return value_; }
    /// Clamps to the range (and rounds with wholeNumbers); notifies when the value changes. NaN is ignored.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    /// The value as 0 … 1 over the range.
    float normalizedValue() const;
    void SetNormalizedValue(float t);

    void Awake() override;
    void OnPointerDown(const PointerEventData& e) override;
    void OnDrag(const PointerEventData& e) override;

  private:
    float Constrain(float v) const;
    void SetFromPointer(Vector2 position);
    void UpdateVisuals();
    float value_ = 0.0f;
};

}  // namespace rs
