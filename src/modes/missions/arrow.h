// A spinning marker over a mission target (the active ring, a free container): a copy of the `arrow`
// template kept at `arrowOffset` from the target, pointing straight down and spinning about the vertical.
#pragma once

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Arrow : public Component {
  public:
    static void Reflect(TypeBuilder<Arrow>& t);

    /// The marker template.
    TemplateRef arrow;
    /// Degrees per second about the vertical.
    float rotSpeed = 200.0f;
    /// From the target's position to the marker.
    Vector3 arrowOffset;
    /// The marker instance; empty until it is created.
    Ref<Transform> t;

    /// Creates the marker as a child of the target unless it exists; safe to call again.
    void CreateMarker();
    void ShowArrow();
    void HideArrow();

    void Awake() override;
    void Update() override;
};

}  // namespace rs
