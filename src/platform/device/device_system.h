// The simulated AR device of one world: where the phone is in the demo room (driven by the mouse and keys
// in the window, by a scripted path headless, or set directly by tests), the world-tracking origin and
// Recenter, the accelerometer in g, the gyroscope flag, the camera image and the detected surfaces.
// See docs/device.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"
#include "platform/core/world.h"
#include "platform/device/image.h"

namespace rs {

class DetectedSurface;
class TrackedCamera;

/// A position and rotation in world space.
struct Pose {
    Vector3 position;
    Quaternion rotation;

    /// The pose of `local` (given relative to this pose) in world space.
    Pose operator*(const Pose& local) const {
        return {position + rotation * local.position, rotation * local.rotation};
    }
    Pose Inverse() const {
        Quaternion inv = Quaternion::Inverse(rotation);
        return {inv * -position, inv};
    }
};

/// One point of a scripted device path: at `time` seconds after the path starts the device is at
/// `position` with rotation `eulerAngles` (degrees, engine order); poses in between are interpolated.
struct DevicePathKey {
    float time = 0.0f;
    Vector3 position;
    Vector3 eulerAngles;
    static void Reflect(RecordBuilder<DevicePathKey>& r);
};

/// One accelerometer reading of a recording: at `time` seconds the vector (in g) is `value`.
struct AccelerationSample {
    float time = 0.0f;
    Vector3 value;
};

struct SurfaceHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
    DetectedSurface* surface = nullptr;
};

/// The markerless kit's estimate of the room light: average brightness of what the camera sees (0..1)
/// and its colour temperature in kelvin.
struct LightEstimate {
    float ambientIntensity = 1.0f;
    float colorTemperature = 6500.0f;
};

class DeviceSystem : public WorldSystem {
  public:
    explicit DeviceSystem(World& world);

    // ---- pose
    /// The device (the phone's camera) in world space. It starts at the pose of the first tracked camera of
    /// each scene (a pose set in the same scene before that camera starts is kept).
    const Pose& pose() const { return pose_; }
    void SetPose(Vector3 position, Quaternion rotation);
    /// Heading in degrees, (-180, 180]; positive turns right (clockwise seen from above).
    float yaw() const { return yaw_; }
    /// Degrees; positive looks down.
    float pitch() const { return pitch_; }
    /// The pose relative to the tracking origin (what a tracking kit would report).
    Pose TrackedPose() const { return origin_.Inverse() * pose_; }
    const Pose& trackingOrigin() const { return origin_; }
    /// Makes the device's current position and heading the tracking origin; the camera keeps its view and
    /// the orbit centre moves to the surface point the device looks at (or stays put when it sees none).
    void Recenter();
    int recenterCount() const { return recenterCount_; }

    // ---- desktop controls (the window feeds these)
    /// Turns the device around the orbit centre by degrees (right and down positive), keeping it aimed there.
    void Orbit(float yawDegrees, float pitchDegrees);
    /// Moves towards (positive) or away from the orbit centre, staying between 0.2 and 8 units.
    void Dolly(float units);
    /// Moves device and orbit centre together: x right and z forward along the heading, y up.
    void Move(Vector3 headingRelative);
    Vector3 orbitCenter() const { return orbitCenter_; }
    /// Set by the window runner: a person drives the device, so scene paths do not play.
    bool windowControls = false;

    // ---- scripted path
    /// Plays a path of poses from now on (real time); a path wins over the desktop controls.
    void PlayPath(std::vector<DevicePathKey> keys, bool loop);
    void StopPath() { path_.clear(); }
    bool PathPlaying() const { return !path_.empty(); }

    // ---- sensors
    /// Acceleration in g in the device's axes (x across the screen, y along it, z out of the screen):
    /// gravity seen from the device pose plus the desktop tilt, unless a set value or a recording plays.
    Vector3 acceleration() const;
    /// Holds the accelerometer at `g` until ClearAcceleration (scripted input).
    void SetAcceleration(Vector3 g);
    void ClearAcceleration();
    /// Extra tilt from the desktop keys, in g, added to x (right) and z (towards the screen).
    void SetTilt(Vector2 tilt) { tilt_ = tilt; }
    /// Replays readings from now on (real time); the last one holds after the end unless `loop`.
    void PlayAccelerationRecording(std::vector<AccelerationSample> samples, bool loop);
    /// Reads a recording: one reading per line, "time x y z" (seconds, g); '#' starts a comment.
    /// False with a logged error naming the file and line when it is malformed.
    bool LoadAccelerationRecording(const std::string& path, std::vector<AccelerationSample>& out);
    bool gyroscopeSupported = true;

    // ---- camera image
    bool cameraAvailable = true;
    /// Horizontal field of view of the simulated camera (a wide phone camera), degrees.
    float cameraFieldOfView = 90.0f;
    /// The camera's current frame at `width` x `height`: a view cut from the panorama by yaw and pitch
    /// (square pixels: degrees per pixel = cameraFieldOfView / width), or the current recorded frame
    /// scaled to that size. False (and `out` empty) when the camera is not available.
    bool CameraImage(int width, int height, Image& out);
    /// Counts the camera's frames: the image changes only when this does.
    std::uint64_t cameraFrame() const;
    /// Use this panorama (equirectangular, 360 x 180 degrees) instead of the demo room's.
    void SetPanorama(Image panorama);
    /// Plays recorded frames (in name order) at `framesPerSecond` instead of the panorama; false with a
    /// logged error when the folder holds no readable image.
    bool UseRecordedImages(const std::string& folder, float framesPerSecond);
    void UsePanorama() { recorded_.clear(); }
    const Image& panorama() const;

    // ---- detected surfaces
    /// The nearest detected surface hit by the ray within `maxDistance`.
    bool RaycastSurfaces(Vector3 origin, Vector3 direction, float maxDistance, SurfaceHit& outHit) const;
    const std::vector<DetectedSurface*>& surfaces() const { return surfaces_; }

    // ---- used by the device components
    void AddSurface(DetectedSurface& s);
    void RemoveSurface(DetectedSurface& s);
    void AddCamera(TrackedCamera& c);
    void RemoveCamera(TrackedCamera& c);
    /// Light estimate from the current camera frame.
    LightEstimate EstimateLight();

    void BeforeUpdate() override;
    void OnObjectDestroyed(SceneObject& object) override;

  private:
    void SetPoseInternal(Vector3 position, Quaternion rotation);
    void ApplyToCameras();
    void AimAtOrbitCenter();
    void CutPanorama(const Image& pano, int width, int height, Image& out) const;

    World& world_;
    Pose pose_;
    Pose origin_;
    float yaw_ = 0.0f, pitch_ = 0.0f;
    bool posed_ = false;
    std::string poseScene_;  // the scene the pose was set in
    int recenterCount_ = 0;
    Vector3 orbitCenter_{0, 0, 2.5f};

    std::vector<DevicePathKey> path_;
    bool pathLoop_ = false;
    double pathStart_ = 0.0;

    bool accelerationSet_ = false;
    Vector3 accelerationValue_;
    Vector2 tilt_;
    std::vector<AccelerationSample> recording_;
    bool recordingLoop_ = false;
    double recordingStart_ = 0.0;

    Image customPanorama_;
    std::vector<Image> recorded_;
    float recordedFps_ = 30.0f;
    double recordedStart_ = 0.0;

    std::vector<DetectedSurface*> surfaces_;
    std::vector<TrackedCamera*> cameras_;
};

}  // namespace rs
