// The fire objective: fires break out at fixed spots, at most `maxConcurrentFires` at a time, a new one
// every `newFireTime` seconds; the helicopter's water hose puts them out, and the mission is complete the
// first frame no fire burns.
#pragma once

#include <vector>

#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class FireCounter : public Component, public FireWatch {
  public:
    static void Reflect(TypeBuilder<FireCounter>& t);

    /// The fire spots (children of this object, tagged "FireBox", each with a collider and a FireBox).
    std::vector<Ref<Transform>> fireList;
    /// Seconds between outbreaks.
    float newFireTime = 30.0f;
    /// Cap on fires burning at once.
    int maxConcurrentFires = 3;
    /// Fires burning now; the water hose lowers it when it puts one out.
    int currFires = 0;
    /// The fire template (a particle effect).
    TemplateRef firePrefab;
    /// Shows the completion message.
    Ref<Text> missionText;
    bool missionComplete = false;

    /// One outbreak attempt: a fire at a random free spot unless the cap is reached or no spot is free.
    void StartFire();
    /// The water hose put one of the fires out.
    void FireExtinguished() override { --currFires; }

    void Awake() override;
    void Update() override;
};

}  // namespace rs
