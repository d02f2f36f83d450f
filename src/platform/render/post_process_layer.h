// Post-processing for the camera on the same object: colour grading and ambient occlusion from a shared
// profile (post_process_profile.h).
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/post_process_profile.h"

namespace rs {

class PostProcessLayer : public Component {
  public:
    static void Reflect(TypeBuilder<PostProcessLayer>& t);

    std::string profileName = "Default";

    /// The shared profile named by `profileName`.
    PostProcessProfile& profile();
    /// The colour-grading settings, or null when the profile has none.
    ColorGradingSettings* colorGrading() {
        return profile().colorGrading ? &*profile().colorGrading : nullptr;
    }
    AmbientOcclusionSettings* ambientOcclusion() {
        return profile().ambientOcclusion ? &*profile().ambientOcclusion : nullptr;
    }
};

}  // namespace rs
