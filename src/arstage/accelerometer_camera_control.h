// A camera whose pitch and roll follow the accelerometer and whose yaw comes from the live camera image
// (how far the picture shifted since the last frame) or from sideways tilt. The yaw source is stored under
// "AccelerometerTracking" by the sensor camera's menu.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class CameraBackground;
class CameraImageTexture;
class StoredSettings;

class AccelerometerCameraControl : public Component {
  public:
    static void Reflect(TypeBuilder<AccelerometerCameraControl>& t);

    /// Yaw sources (`trackingWay`); any other value turns no yaw.
    static constexpr int kYawFromCameraImage = 0;
    static constexpr int kYawFromTilt = 1;

    Ref<Transform> cameraTransform;
    /// Shows the device camera full-screen and owns the image the yaw is read from.
    Ref<CameraBackground> cameraAsBackground;
    /// The live image, taken from `cameraAsBackground` at start; null without a camera.
    CameraImageTexture* cameraYaw = nullptr;
    /// Pitch and roll follow rate, the angle below which the slower follow is used, and degrees per g.
    float sensitivityXZ = 5.0f;
    float smoothLimitXZ = 0.5f;
    float rotationalAngleFactorXZ = -90.0f;
    Vector3 currentRotationXZ;
    Quaternion resultSharpRotationXZ;
    bool IsTrackingWayFromStoredSettings = true;
    int trackingWay = kYawFromCameraImage;
    int cameraWidth = 0;
    int cameraHeight = 0;
    float cameraResolutionFactor = 1.0f;
    /// Row spacing of the image comparison, as a fraction of the image width.
    float cameraInsensitivityYaw = 0.3f;
    /// The image width divided by this gives the shift step.
    int dimensionSensitivityYaw = 64;
    /// Shift step in pixels, set at start.
    int dimensionSensitivityFactorYaw = 0;
    /// Shift candidates, in steps.
    std::vector<int> dimensionYaw{-4, -3, -2, -1, 0, 1, 2, 3, 4};
    /// Row spacing in pixels, replaced at start.
    int pixelRowsForSkippingYaw = 16;
    /// Score per candidate shift [horizontal × candidates + vertical] of the last comparison.
    std::vector<std::int64_t> pixelDifferenceYaw;
    int minPixelDifferenceXindexYaw = 0;
    std::int64_t minPixelDifferenceYaw = 0;
    std::vector<int> previusFrameYaw;
    std::vector<int> currentFrameYaw;
    /// Degrees per second per step of shift.
    int rotationalSpeedFactorYaw = 32;
    /// Raw and smoothed yaw rate.
    float currentRotationYaw = 0.0f;
    float flatteningYaw = 0.0f;
    /// Tilt dead zone and tilt-to-yaw factor of the yaw without camera.
    float sensitivityYNoneCamera = 0.11f;
    float rotationalSpeedFactorYNoneCamera = 50.0f;
    float rotationalSpeedYNoneCamera = 0.0f;
    Vector3 dirNormalized;

    /// Stores the yaw source for the next start of the control.
    static void SetTrackingWayWithStoredSettings(StoredSettings& settings, int trackingWay);

    void Start() override;
    void Update() override;

  private:
    void StartCamera();
    void YawFromCameraImage(float dt);
    void YawFromTilt(Vector3 acceleration);
    void PitchAndRoll(Vector3 acceleration, float dt);
    bool reportedNoCameraTransform_ = false;
};

}  // namespace rs
