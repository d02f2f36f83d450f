// A camera rig that needs no tracking kit: the accelerometer sets the view's pitch and roll and walks the rig
// over the floor, and the yaw is estimated from the live camera image by comparing each frame with the last
// at a grid of candidate shifts. An overlay on the left half of the screen tunes the estimator, shows the
// table of match scores and saves the settings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"
#include "platform/device/image.h"

namespace rs {

class CameraImageTexture;
class CharacterController;
class MeshRenderer;

class LolController : public Component {
  public:
    static void Reflect(TypeBuilder<LolController>& t);

    /// The candidate shifts, horizontal and vertical, in steps.
    static constexpr std::array<int, 7> kShifts{-3, -2, -1, 0, 1, 2, 3};
    /// The size of the working image the frames are compared at.
    static constexpr int kWorkingSize = 64;

    /// This frame's normalised acceleration.
    Vector3 value;
    /// The live camera image; null without a camera.
    CameraImageTexture* background = nullptr;
    /// The renderer whose material shows the camera image behind the scene.
    Ref<MeshRenderer> backgroundMaterial;
    /// The camera frame scaled to the working size.
    Image webcam;
    /// The rig "Controller" that carries the camera.
    Ref<SceneObject> container;
    /// Row spacing of the comparison; never below 1.
    int rowSkip = 8;
    /// Yaw speed, degrees per second per unit of shift.
    float turnpower = 45.0f;
    /// Divides the working width into the shift step.
    float sensorsens = 42.0f;
    /// Shown and stored; the estimator does not use it.
    float webcamQuality = 64.0f;
    bool showConfig = false;
    bool showLog = false;
    /// Score of every candidate shift [horizontal × 7 + vertical] of the last comparison; empty before.
    std::vector<std::int64_t> diffs;
    int bestX = 0;
    int bestY = 0;
    std::vector<int> prevPixels;
    float smoothTP = 0.0f;
    float fspeed = 0.0f;
    float fspeedd = 0.0f;
    float smoothEAZ = 0.0f;
    float smoothEAX = 0.0f;
    float smoothfspeed = 0.0f;
    float smoothfspeedd = 0.0f;

    /// The shift step in pixels for a `sensorsens`: the integer part of 64 ÷ sensorsens, 1 when below 2,
    /// and no more than the working size (a divisor of 0 compares nothing but the zero shift).
    static int ShiftStep(float sensorsens);
    /// The density glyph of a score ÷ 1000 in the score table.
    static const char* DensityGlyph(std::int64_t scoreThousandths);

    /// Compares `frame` (scaled to the working size) with the previous frame and keeps it as the previous
    /// one; returns the raw yaw in steps (−3 … 3; 0 for a still picture and for the first frame).
    float MeasureShift(const Image& frame);

    LolController();
    ~LolController() override;
    void Start() override;
    void Update() override;

  private:
    void EstimateYaw(float dt);
    void DrawOverlay();
    std::unique_ptr<CameraImageTexture> camera_;
    std::vector<int> currentPixels_;
};

}  // namespace rs
