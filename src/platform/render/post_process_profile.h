// A post-processing profile shared by the cameras that name it: colour grading (post-exposure in stops,
// contrast from -100 to 100) and ambient occlusion, each present or absent. Profiles are designer data
// (content/postprocessing/NAME.json) loaded once per world, so changes made during a run apply to every
// camera that uses the profile and last for the rest of the run.
#pragma once

#include <optional>
#include <string>

namespace rs {

struct ColorGradingSettings {
    bool enabled = true;
    /// Stops of exposure: the colour is multiplied by 2^postExposure.
    float postExposure = 0.0f;
    /// -100 ... 100: values move away from (or towards) mid grey by 1 + contrast / 100.
    float contrast = 0.0f;
};

struct AmbientOcclusionSettings {
    bool enabled = false;
    /// Darkening strength, 0 ... 4.
    float intensity = 1.0f;
    /// World units around each point that can occlude it.
    float radius = 0.3f;
};

struct PostProcessProfile {
    std::string name;
    std::optional<ColorGradingSettings> colorGrading;
    std::optional<AmbientOcclusionSettings> ambientOcclusion;
};

}  // namespace rs
