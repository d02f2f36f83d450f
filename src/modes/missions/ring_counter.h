// The ring objective: a chain of rings flown through in a fixed order. Only the active ring counts; passing
// it hides it and activates the next, and passing the last one completes the mission.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class RingCounter : public Component {
  public:
    static void Reflect(TypeBuilder<RingCounter>& t);

    /// The rings in flight order (children of this object, each with a Ring).
    std::vector<Ref<SceneObject>> ringList;
    /// The length of `ringList`.
    int targetRingCount = 0;
    /// Rings passed so far; never reset, so a despawn and respawn continues where it stopped.
    int currRingCount = 0;
    /// Shows the completion message.
    Ref<Text> missionText;

    /// Counts the rings, hides every ring's marker and activates the ring at `currRingCount`.
    void PrepareRings();
    void MissionComplete();

    void Awake() override;
    void OnEnable() override;
};

}  // namespace rs
