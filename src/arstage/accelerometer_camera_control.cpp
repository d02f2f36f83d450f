/*
 * Turns a camera transform every frame from the device's acceleration and, for yaw, from either
 * the live camera image or sideways tilt. Start settles the yaw source and opens the camera only
 * for the image source; Update then applies yaw first and pitch and roll after it. The image
 * source compares the brightness of the current frame with the previous one, so it needs two
 * frames before it can turn anything. If the camera cannot be opened, `cameraYaw` stays null and
 * only pitch and roll go on.
 */
#include "arstage/accelerometer_camera_control.h"

#include "platform/core/type_builder.h"

#include <cmath>

#include "arstage/image_shift.h"
#include "arstage/math_helper.h"
#include "economy/settings_keys.h"
#include "platform/core/stored_settings.h"
#include "platform/core/world.h"
#include "platform/device/camera_background.h"
#include "platform/device/device_system.h"

namespace rs {

// Registers the configurable fields under their names; working state such as the frame buffers and
// the smoothed yaw is left out. `pixelRowsForSkippingYaw` is registered too, but a successful
// camera start overwrites it.
void AccelerometerCameraControl::Reflect(TypeBuilder<AccelerometerCameraControl>& t) {
    t.Field("cameraTransform", &AccelerometerCameraControl::cameraTransform)
        .Field("cameraAsBackground", &AccelerometerCameraControl::cameraAsBackground)
        .Field("sensitivityXZ", &AccelerometerCameraControl::sensitivityXZ)
        .Field("smoothLimitXZ", &AccelerometerCameraControl::smoothLimitXZ)
        .Field("rotationalAngleFactorXZ", &AccelerometerCameraControl::rotationalAngleFactorXZ)
        .Field("IsTrackingWayFromStoredSettings",
               &AccelerometerCameraControl::IsTrackingWayFromStoredSettings)
        .Field("trackingWay", &AccelerometerCameraControl::trackingWay)
        .Field("cameraResolutionFactor", &AccelerometerCameraControl::cameraResolutionFactor)
        .Field("cameraInsensitivityYaw", &AccelerometerCameraControl::cameraInsensitivityYaw)
        .Field("dimensionSensitivityYaw", &AccelerometerCameraControl::dimensionSensitivityYaw)
        .Field("dimensionYaw", &AccelerometerCameraControl::dimensionYaw)
        .Field("pixelRowsForSkippingYaw", &AccelerometerCameraControl::pixelRowsForSkippingYaw)
        .Field("rotationalSpeedFactorYaw", &AccelerometerCameraControl::rotationalSpeedFactorYaw)
        .Field("sensitivityYNoneCamera", &AccelerometerCameraControl::sensitivityYNoneCamera)
        .Field("rotationalSpeedFactorYNoneCamera",
               &AccelerometerCameraControl::rotationalSpeedFactorYNoneCamera);
}
RS_COMPONENT(AccelerometerCameraControl)

void AccelerometerCameraControl::SetTrackingWayWithStoredSettings(StoredSettings& settings, int way) {
    settings.Set(keys::AccelerometerTracking, way);
}

void AccelerometerCameraControl::Start() {
    // The stored choice wins over the component's own `trackingWay`, which stays in force when
    // nothing has been stored yet.
    StoredSettings& settings = world().settings();
    if (IsTrackingWayFromStoredSettings && settings.HasKey(keys::AccelerometerTracking.name))
        trackingWay = settings.GetInt(keys::AccelerometerTracking.name, trackingWay);
    if (trackingWay != kYawFromCameraImage) return;
    StartCamera();
}

void AccelerometerCameraControl::StartCamera() {
    std::string failure;
    if (!cameraAsBackground) {
        // This test also guards the division by `dimensionSensitivityYaw` further down.
        failure = "no camera-feed view";
    } else if (dimensionSensitivityYaw <= 0) {
        failure = "dimensionSensitivityYaw must be above 0";
    } else {
        CameraImageTexture& texture = cameraAsBackground->texture();
        if (!cameraAsBackground->ChangeResolutionAndPlay(cameraResolutionFactor)) {
            failure = texture.error();
        } else {
            // Set only once the camera plays, because a non-null pointer is what lets
            // YawFromCameraImage run.
            cameraYaw = &texture;
            cameraWidth = texture.width();
            cameraHeight = texture.height();
            // Rounded up, so a small positive fraction still gives at least one row: 0.3 of a
            // width of 642 is 192.6, giving 193.
            pixelRowsForSkippingYaw = static_cast<int>(std::ceil(cameraInsensitivityYaw * cameraWidth));
            // A width of 640 with the default 64 gives steps of 10 pixels, so candidates of -4 to
            // 4 reach 40 pixels either way. Narrow images get a step of at least 2.
            const int q = cameraWidth / dimensionSensitivityYaw;
            dimensionSensitivityFactorYaw = q < 3 ? 2 : q;
            // One score for each pair of horizontal and vertical candidates, 81 for the nine
            // defaults.
            pixelDifferenceYaw.assign(dimensionYaw.size() * dimensionYaw.size(), 0);
            return;
        }
    }
    LogWarning("Camera \xF0\x9F\x8E\xA5 is not available: " + failure);
}

void AccelerometerCameraControl::Update() {
    if (!cameraTransform) {
        // Logged once, since this branch would otherwise report on every frame.
        if (!reportedNoCameraTransform_) LogError("AccelerometerCameraControl: no camera transform to turn");
        reportedNoCameraTransform_ = true;
        return;
    }
    const float dt = world().time().deltaTime();
    const Vector3 acceleration = world().System<DeviceSystem>().acceleration();
    if (trackingWay == kYawFromCameraImage)
        YawFromCameraImage(dt);
    else if (trackingWay == kYawFromTilt)
        YawFromTilt(acceleration);
    // Has to follow the yaw step, because it reads the camera's current yaw and keeps it in its
    // target.
    PitchAndRoll(acceleration, dt);
}

void AccelerometerCameraControl::YawFromCameraImage(float dt) {
    if (!cameraYaw || !cameraYaw->IsPlaying()) return;
    ImageShift::Brightness(cameraYaw->GetPixels(), currentFrameYaw);
    // Empty on the first frame, which is then only stored for the next comparison.
    if (!previusFrameYaw.empty()) {
        const ImageShift::Best best =
            ImageShift::BestShift(currentFrameYaw, previusFrameYaw, cameraWidth, cameraHeight, dimensionYaw,
                                  dimensionSensitivityFactorYaw, pixelRowsForSkippingYaw, pixelDifferenceYaw);
        minPixelDifferenceYaw = best.score;
        minPixelDifferenceXindexYaw = best.horizontal;
        // A best score of 0 counts as no movement. Otherwise the winning index is turned back into
        // steps: index 6 of the defaults means 2, and a smoothed value of 2 turns at 2 * 32 = 64
        // degrees per second.
        const float raw =
            minPixelDifferenceYaw == 0 ? 0.0f : static_cast<float>(dimensionYaw[minPixelDifferenceXindexYaw]);
        currentRotationYaw = MathHelper::Smooth(flatteningYaw, 10.0f, raw, dt);
        cameraTransform->Rotate(Vector3::up(),
                                currentRotationYaw * dt * static_cast<float>(rotationalSpeedFactorYaw));
    }
    // Makes this frame the next one's reference without copying pixels; the older buffer is reused
    // for the next image.
    std::swap(previusFrameYaw, currentFrameYaw);
}

void AccelerometerCameraControl::YawFromTilt(Vector3 acceleration) {
    rotationalSpeedYNoneCamera = acceleration.x * rotationalSpeedFactorYNoneCamera;
    // The dead zone is tested on the normalized vector, so it depends on direction and not on
    // strength. With (0.1, 0, -1), x becomes about 0.0995, below 0.11, and nothing turns; with
    // (0.2, 0, -1) it is about 0.196 and the camera turns.
    dirNormalized = acceleration.normalized();
    if (dirNormalized.x >= sensitivityYNoneCamera || dirNormalized.x <= -sensitivityYNoneCamera)
        cameraTransform->Rotate(Vector3::up(), sensitivityYNoneCamera * rotationalSpeedYNoneCamera);
}

void AccelerometerCameraControl::PitchAndRoll(Vector3 acceleration, float dt) {
    Transform& camera = *cameraTransform;
    // Pitch comes from z and roll from x; at the default factor of -90, an x of 0.5 asks for a
    // roll of -45 degrees. The y angle is the camera's own, so this step does not pull the yaw
    // back.
    currentRotationXZ = {acceleration.z * rotationalAngleFactorXZ, camera.localEulerAngles().y,
                         acceleration.x * rotationalAngleFactorXZ};
    const Quaternion target = Quaternion::Euler(currentRotationXZ);
    // With a frame time of 0.02 and the default sensitivity of 5, this goes a tenth of the way to
    // the target.
    resultSharpRotationXZ = Quaternion::Slerp(camera.localRotation(), target, dt * sensitivityXZ);
    if (Quaternion::Angle(camera.rotation(), resultSharpRotationXZ) > smoothLimitXZ)
        camera.SetLocalRotation(resultSharpRotationXZ);
    else
        camera.SetLocalRotation(Quaternion::Slerp(camera.localRotation(), target, dt));
}

}  // namespace rs
