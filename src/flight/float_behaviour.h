// A floating bob (pickups): every `floatTime` the object rises by `floatDistance` over half the period,
// linearly, and sinks back to where it started over the other half.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class FloatBehaviour : public Component {
  public:
    static void Reflect(TypeBuilder<FloatBehaviour>& t);

    /// Seconds per bob.
    float floatTime = 2.0f;
    /// Height of a bob, units.
    float floatDistance = 0.02f;
    /// The first bob comes after a random part of a period instead of a whole one, so that neighbours
    /// do not bob together.
    bool randomStart = false;
    /// Local position at start.
    Vector3 iniPos;

    /// One bob: up and, after half a period, down again.
    void Float();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void Schedule();
    bool started_ = false;
};

}  // namespace rs
