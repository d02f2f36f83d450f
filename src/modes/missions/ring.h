// One ring of a ring chain (a child of the RingCounter's object, with a trigger volume).
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Arrow;

class Ring : public Component {
  public:
    static void Reflect(TypeBuilder<Ring>& t);

    /// Only the active ring counts when flown through.
    bool activeRing = false;
    /// The ring's marker.
    Ref<Arrow> arrow;

    /// Makes this the ring to fly through next and shows its marker.
    void ActivateRing();
    /// The ring's Arrow, looked up on first use.
    Arrow* FindArrow();

    void Awake() override;
    void OnTriggerEnter(Collider& other) override;
};

}  // namespace rs
