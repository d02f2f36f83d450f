/*
 * Simulates a handheld device in a scene: one pose drives the tracked cameras, the view cut from
 * the panorama and the gravity reading. Code that moves the device goes through SetPoseInternal,
 * which keeps yaw_ and pitch_ in step with the rotation, and BeforeUpdate advances a scripted path
 * and pushes the pose to the cameras again. Recorded images and recorded or set accelerations
 * replace the simulated values while present. Cameras and surfaces are held as plain pointers, so
 * they must be removed before they are freed.
 */
#include "platform/device/device_system.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/field_codec.h"
#include "platform/core/mathf.h"
#include "platform/device/demo_room.h"
#include "platform/device/detected_surface.h"
#include "platform/device/tracked_camera.h"

namespace rs {

namespace {
constexpr float kDefaultOrbitDistance = 2.0f;
// Keeps the device off the orbit centre itself, where a later orbit would have no radius to turn
// on.
constexpr float kMinOrbitDistance = 0.2f;
constexpr float kMaxOrbitDistance = 8.0f;
// Stops short of 90 degrees, where yaw and roll can no longer be told apart and yaw_ could not be
// read back from the rotation.
constexpr float kMaxPitch = 85.0f;
}  // namespace

DeviceSystem::DeviceSystem(World& world) : world_(world) {}

// Records the scene along with the pose so that AddCamera can tell a pose left over from another
// scene. It does not touch the cameras; callers that need them moved at once call ApplyToCameras
// afterwards.
void DeviceSystem::SetPoseInternal(Vector3 position, Quaternion rotation) {
    poseScene_ = world_.activeSceneName();
    pose_ = {position, rotation.normalized()};
    Vector3 e = pose_.rotation.eulerAngles();
    // Folds the angles to the range around zero: a pitch of 350 becomes -10. Without this the
    // clamps in Orbit and CutPanorama would take a slight upward look for a steep downward one.
    yaw_ = Mathf::DeltaAngle(0.0f, e.y);
    pitch_ = Mathf::DeltaAngle(0.0f, e.x);
}

void DeviceSystem::SetPose(Vector3 position, Quaternion rotation) {
    posed_ = true;
    SetPoseInternal(position, rotation);
    ApplyToCameras();
}

// Keeps the view angles and the distance but moves the device so that the orbit centre lies
// straight ahead; any roll is dropped.
void DeviceSystem::AimAtOrbitCenter() {
    float distance = std::max(Vector3::Distance(pose_.position, orbitCenter_), kMinOrbitDistance);
    Quaternion q = Quaternion::Euler(pitch_, yaw_, 0.0f);
    SetPoseInternal(orbitCenter_ - q * Vector3::forward() * distance, q);
}

void DeviceSystem::Orbit(float yawDegrees, float pitchDegrees) {
    posed_ = true;
    float distance = std::max(Vector3::Distance(pose_.position, orbitCenter_), kMinOrbitDistance);
    float yaw = yaw_ + yawDegrees;
    float pitch = Mathf::Clamp(pitch_ + pitchDegrees, -kMaxPitch, kMaxPitch);
    Quaternion q = Quaternion::Euler(pitch, yaw, 0.0f);
    // Backs away from the centre along the new view. With the centre at (0, 0.75, 0), distance 2,
    // yaw 90 and pitch 0, forward is +x and the device lands at (-2, 0.75, 0).
    SetPoseInternal(orbitCenter_ - q * Vector3::forward() * distance, q);
    ApplyToCameras();
}

void DeviceSystem::Dolly(float units) {
    posed_ = true;
    float distance = Vector3::Distance(pose_.position, orbitCenter_);
    // Positive units move closer: from 2.0, Dolly(0.5) gives 1.5. The position is then rebuilt on
    // the view line through the centre, so a device that was not aimed at the centre also shifts
    // sideways.
    distance = Mathf::Clamp(distance - units, kMinOrbitDistance, kMaxOrbitDistance);
    SetPoseInternal(orbitCenter_ - pose_.rotation * Vector3::forward() * distance, pose_.rotation);
    ApplyToCameras();
}

void DeviceSystem::Move(Vector3 headingRelative) {
    posed_ = true;
    // Uses the yaw alone, so moving forward while looking down stays level. The orbit centre moves
    // by the same step, which keeps the orbit distance.
    Vector3 d = Quaternion::Euler(0.0f, yaw_, 0.0f) * headingRelative;
    orbitCenter_ += d;
    SetPoseInternal(pose_.position + d, pose_.rotation);
    ApplyToCameras();
}

void DeviceSystem::Recenter() {
    // Leaves out pitch and roll so that the new origin stays upright.
    origin_ = {pose_.position, Quaternion::Euler(0.0f, yaw_, 0.0f)};
    SurfaceHit hit;
    // When the view meets no surface within 50 units, the previous orbit centre stays.
    if (RaycastSurfaces(pose_.position, pose_.rotation * Vector3::forward(), 50.0f, hit))
        orbitCenter_ = hit.point;
    ++recenterCount_;
    world_.log().Info("World tracking recentred");
}

void DevicePathKey::Reflect(RecordBuilder<DevicePathKey>& r) {
    r.Field("time", &DevicePathKey::time)
        .Field("position", &DevicePathKey::position)
        .Field("eulerAngles", &DevicePathKey::eulerAngles);
}

void DeviceSystem::PlayPath(std::vector<DevicePathKey> keys, bool loop) {
    // The stable sort keeps keys of equal time in their given order, so such a pair acts as a jump
    // from the first to the second. BeforeUpdate relies on the ascending order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    path_ = std::move(keys);
    pathLoop_ = loop;
    pathStart_ = world_.time().unscaledTimeAsDouble();
    if (!path_.empty()) posed_ = true;
}

// Picks the source in order: a recording, then a value from SetAcceleration, then gravity worked
// out from the pose. A recording holds its first reading before its start and its last one after
// its end, unless it loops.
Vector3 DeviceSystem::acceleration() const {
    if (!recording_.empty()) {
        double t = world_.time().unscaledTimeAsDouble() - recordingStart_;
        double end = recording_.back().time;
        // The last time stamp is the loop length: with readings at 0 and 2, five seconds in reads
        // the value at 1.
        if (recordingLoop_ && end > 0.0) t = std::fmod(t, end);
        if (t <= recording_.front().time) return recording_.front().value;
        for (std::size_t i = 1; i < recording_.size(); ++i) {
            const auto& a = recording_[i - 1];
            const auto& b = recording_[i];
            // The samples are sorted, so the first one not earlier than t closes the interval that
            // holds t.
            if (t <= b.time) {
                float span = b.time - a.time;
                float f = span > 0.0f ? static_cast<float>((t - a.time) / span) : 1.0f;
                return Vector3::LerpUnclamped(a.value, b.value, f);
            }
        }
        return recording_.back().value;
    }
    if (accelerationSet_) return accelerationValue_;
    // Gravity in camera axes; the device's z axis points out of the screen, against the camera's view.
    Vector3 g = Quaternion::Inverse(pose_.rotation) * Vector3::down();
    // Looking level gives (0, -1, 0) without tilt. Looking straight down, gravity lies along the
    // camera's +z and the result is (0, 0, -1).
    return {g.x + tilt_.x, g.y, -g.z + tilt_.y};
}

void DeviceSystem::SetAcceleration(Vector3 g) {
    accelerationSet_ = true;
    accelerationValue_ = g;
    // acceleration() prefers a recording, which would otherwise hide the value just set.
    recording_.clear();
}

void DeviceSystem::ClearAcceleration() {
    accelerationSet_ = false;
    recording_.clear();
}

// Leaves a value from SetAcceleration in place beneath the recording; empty samples therefore
// bring back that value, or gravity if none is set.
void DeviceSystem::PlayAccelerationRecording(std::vector<AccelerationSample> samples, bool loop) {
    std::stable_sort(samples.begin(), samples.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    recording_ = std::move(samples);
    recordingLoop_ = loop;
    recordingStart_ = world_.time().unscaledTimeAsDouble();
}

// Gathers the readings in a local list and moves it to `out` at the end, so a failed load leaves
// `out` as it was. Time order is not checked here because PlayAccelerationRecording sorts.
bool DeviceSystem::LoadAccelerationRecording(const std::string& path, std::vector<AccelerationSample>& out) {
    std::ifstream in(path);
    if (!in) {
        world_.log().Error("cannot open the accelerometer recording '" + path + "'");
        return false;
    }
    std::vector<AccelerationSample> samples;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        AccelerationSample s;
        std::string extra;
        // Skips blank lines and those holding just a comment.
        if (!(fields >> std::ws) || fields.eof()) continue;
        // Reading `extra` must fail: a fifth item on the line is an error, as is a missing number.
        // One bad line rejects the whole recording.
        if (!(fields >> s.time >> s.value.x >> s.value.y >> s.value.z) || (fields >> extra) ||
            !std::isfinite(s.time) || !s.value.IsFinite() || s.time < 0.0f) {
            world_.log().Error(path + ":" + std::to_string(lineNo) +
                               ": expected \"time x y z\" (seconds and g), got '" + line + "'");
            return false;
        }
        samples.push_back(s);
    }
    if (samples.empty()) {
        world_.log().Error("the accelerometer recording '" + path + "' has no readings");
        return false;
    }
    out = std::move(samples);
    return true;
}

const Image& DeviceSystem::panorama() const {
    // An empty custom image stands for the demo room, so SetPanorama with an empty image restores
    // it.
    return customPanorama_.empty() ? DemoRoomPanorama() : customPanorama_;
}

void DeviceSystem::SetPanorama(Image panorama) {
    customPanorama_ = std::move(panorama);
}

bool DeviceSystem::UseRecordedImages(const std::string& folder, float framesPerSecond) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code a folder that cannot be opened yields no entries instead of throwing,
    // and ends in the error below.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory order is unspecified. The sort compares text, so "10.png" comes before "2.png";
    // numbered frames need leading zeros.
    std::sort(files.begin(), files.end());
    std::vector<Image> frames;
    for (const auto& f : files) {
        Image image;
        std::string error;
        if (LoadImageFile(f.string(), image, error)) {
            frames.push_back(std::move(image));
        } else {
            world_.log().Warning("recorded camera frame skipped: " + error);
        }
    }
    if (frames.empty()) {
        world_.log().Error("no recorded camera frames in '" + folder + "'");
        return false;
    }
    // Replaces the earlier frames here, after loading has succeeded, so a failed call keeps them.
    recorded_ = std::move(frames);
    recordedFps_ = framesPerSecond > 0.0f ? framesPerSecond : 30.0f;
    recordedStart_ = world_.time().unscaledTimeAsDouble();
    return true;
}

// Numbers the camera's frames so that CameraImageTexture can tell when to fetch. Without recorded
// images there is one per world frame; with them, 0.5 seconds at 30 per second gives 15. The
// number does not wrap at the end of the recording.
std::uint64_t DeviceSystem::cameraFrame() const {
    if (recorded_.empty()) return world_.time().frameCount();
    double t = world_.time().unscaledTimeAsDouble() - recordedStart_;
    return static_cast<std::uint64_t>(std::max(0.0, t) * recordedFps_);
}

bool DeviceSystem::CameraImage(int width, int height, Image& out) {
    if (!cameraAvailable || width < 1 || height < 1 || width > 8192 || height > 8192) {
        out = {};
        return false;
    }
    if (!recorded_.empty()) {
        // The remainder makes the recording repeat: frame 15 of a ten-image recording shows image
        // 5.
        const Image& frame = recorded_[cameraFrame() % recorded_.size()];
        out = frame.width == width && frame.height == height ? frame : ResizeBilinear(frame, width, height);
        return true;
    }
    CutPanorama(panorama(), width, height, out);
    return true;
}

// Cuts a window around yaw_ and pitch_ out of the panorama, with the same angle per pixel both
// ways; roll is not applied. Column and row positions are worked out once up front, so the pixel
// loop does integer arithmetic alone.
void DeviceSystem::CutPanorama(const Image& pano, int width, int height, Image& out) const {
    if (out.width != width || out.height != height) out = Image(width, height);
    const double degPerPixel = static_cast<double>(cameraFieldOfView) / width;
    const double pw = pano.width, ph = pano.height;
    // Bilinear taps with 8-bit fixed-point weights: the same weights for every pixel of a column or row.
    struct Tap {
        int i0, i1;
        int w;  // weight of i1, 0..256
    };
    std::vector<Tap> cols(static_cast<std::size_t>(width)), rows(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        double angle = yaw_ + (x + 0.5 - width * 0.5) * degPerPixel;
        // Inverts the panorama's pixel-centre mapping. With yaw 0, a 60 degree view, width 640 and
        // a 2048 wide panorama, x = 320 looks at 0.047 degrees and u is 1023.77: columns 1023 and
        // 1024, the second weighted 196 of 256.
        double u = (angle + 180.0) / 360.0 * pw - 0.5;
        double u0 = std::floor(u);
        // Columns wrap around. At -180 degrees u is -0.5, so the pair is the last column and the
        // first, with equal weight; the second fmod brings negative values into range.
        int i0 = static_cast<int>(std::fmod(std::fmod(u0, pw) + pw, pw));
        // Column entries are byte offsets, four per pixel, while the row entries below are plain
        // row numbers.
        cols[static_cast<std::size_t>(x)] = {i0 * 4, ((i0 + 1) % pano.width) * 4,
                                             static_cast<int>(std::lround((u - u0) * 256.0))};
    }
    for (int y = 0; y < height; ++y) {
        double angle = std::clamp(pitch_ + (y + 0.5 - height * 0.5) * degPerPixel, -90.0, 90.0);
        // Rows do not wrap: past straight up or down the edge row repeats.
        double v = std::clamp((angle + 90.0) / 180.0 * ph - 0.5, 0.0, ph - 1.0);
        double v0 = std::floor(v);
        int i0 = static_cast<int>(v0);
        rows[static_cast<std::size_t>(y)] = {i0, std::min(i0 + 1, pano.height - 1),
                                             static_cast<int>(std::lround((v - v0) * 256.0))};
    }
    for (int y = 0; y < height; ++y) {
        const Tap& r = rows[static_cast<std::size_t>(y)];
        const std::uint8_t* rowA = pano.Pixel(0, r.i0);
        const std::uint8_t* rowB = pano.Pixel(0, r.i1);
        const int wy = r.w, wy0 = 256 - r.w;
        std::uint8_t* o = out.Pixel(0, y);
        for (int x = 0; x < width; ++x, o += 4) {
            const Tap& c = cols[static_cast<std::size_t>(x)];
            const int wx = c.w, wx0 = 256 - c.w;
            const std::uint8_t* a = rowA + c.i0;
            const std::uint8_t* b = rowA + c.i1;
            const std::uint8_t* cc = rowB + c.i0;
            const std::uint8_t* d = rowB + c.i1;
            for (int k = 0; k < 3; ++k) {
                int top = a[k] * wx0 + b[k] * wx;
                int bottom = cc[k] * wx0 + d[k] * wx;
                // The two weight pairs multiply to a total of 65536, hence the shift by 16; adding
                // 32768 rounds to nearest. The largest sum, 255 * 65536 + 32768, fits an int.
                o[k] = static_cast<std::uint8_t>((top * wy0 + bottom * wy + 32768) >> 16);
            }
            o[3] = 255;
        }
    }
}

// Averages a tiny camera image to a mean between 0 and 1 per channel; without a camera the default
// estimate is returned.
LightEstimate DeviceSystem::EstimateLight() {
    Image small;
    if (!CameraImage(32, 24, small)) return {};
    double r = 0, g = 0, b = 0;
    for (std::size_t i = 0; i < small.rgba.size(); i += 4) {
        r += small.rgba[i];
        g += small.rgba[i + 1];
        b += small.rgba[i + 2];
    }
    double n = static_cast<double>(small.width) * small.height * 255.0;
    r /= n;
    g /= n;
    b /= n;
    LightEstimate e;
    e.ambientIntensity = static_cast<float>(0.3 * r + 0.6 * g + 0.1 * b);
    // The small offsets keep a black image from dividing by zero. Equal red and blue give 6500,
    // blue at half of red gives about 4600, and strong blue stops at 10000.
    double ratio = (b + 1e-3) / (r + 1e-3);
    e.colorTemperature = static_cast<float>(std::clamp(6500.0 * std::sqrt(ratio), 2000.0, 10000.0));
    return e;
}

bool DeviceSystem::RaycastSurfaces(Vector3 origin, Vector3 direction, float maxDistance,
                                   SurfaceHit& outHit) const {
    // DetectedSurface::Raycast needs a unit direction for its distances to be right.
    Vector3 dir = direction.normalized();
    if (dir == Vector3::zero() || !origin.IsFinite()) return false;
    bool any = false;
    SurfaceHit best;
    best.distance = maxDistance;
    for (DetectedSurface* s : surfaces_) {
        SurfaceHit hit;
        // Passing the best distance so far as the limit lets a surface replace the hit only if it
        // is no farther; on an exact tie the later one wins.
        if (s->IsActiveAndEnabled() && s->Raycast(origin, dir, best.distance, hit)) {
            best = hit;
            any = true;
        }
    }
    if (any) outHit = best;
    return any;
}

void DeviceSystem::AddSurface(DetectedSurface& s) {
    if (std::find(surfaces_.begin(), surfaces_.end(), &s) == surfaces_.end()) surfaces_.push_back(&s);
}

void DeviceSystem::RemoveSurface(DetectedSurface& s) {
    std::erase(surfaces_, &s);
}

void DeviceSystem::AddCamera(TrackedCamera& c) {
    if (std::find(cameras_.begin(), cameras_.end(), &c) != cameras_.end()) return;
    cameras_.push_back(&c);
    // The first camera of a scene sets the pose; cameras added after that take over the existing
    // one.
    if (!posed_ || poseScene_ != world_.activeSceneName()) {
        // The device starts where the designer put the camera, aimed at what that camera sees.
        Transform& t = c.transform();
        SetPoseInternal(t.position(), t.rotation());
        posed_ = true;
        origin_ = {};
        SurfaceHit hit;
        // Surfaces that register later do not move this centre, so whether the ray finds one
        // depends on the order of enabling.
        orbitCenter_ = RaycastSurfaces(pose_.position, t.forward(), 50.0f, hit)
                           ? hit.point
                           : pose_.position + t.forward() * kDefaultOrbitDistance;
    }
    ApplyToCameras();
}

void DeviceSystem::RemoveCamera(TrackedCamera& c) {
    std::erase(cameras_, &c);
}

// Reads the components' owner, so it has to run while they are still alive.
void DeviceSystem::OnObjectDestroyed(SceneObject& object) {
    std::erase_if(cameras_, [&](TrackedCamera* c) { return &c->gameObject() == &object; });
    std::erase_if(surfaces_, [&](DetectedSurface* s) { return &s->gameObject() == &object; });
}

void DeviceSystem::ApplyToCameras() {
    for (TrackedCamera* c : cameras_) {
        // Disabled cameras are skipped and catch up at the first BeforeUpdate after they are
        // enabled.
        if (c->IsActiveAndEnabled()) c->transform().SetPositionAndRotation(pose_.position, pose_.rotation);
    }
}

void DeviceSystem::BeforeUpdate() {
    if (!path_.empty()) {
        double t = world_.time().unscaledTimeAsDouble() - pathStart_;
        double end = path_.back().time;
        if (pathLoop_ && end > 0.0) t = std::fmod(t, end);
        // Finds the first key, from the second on, that is not earlier than t. The min calls below
        // cover the ends: past the last key, or with a single key, a and b are the same key and f
        // is 1. Before the first key f clamps to 0.
        std::size_t i = 1;
        while (i < path_.size() && path_[i].time < t)
            ++i;
        const DevicePathKey& a = path_[std::min(i, path_.size()) - 1];
        const DevicePathKey& b = path_[std::min(i, path_.size() - 1)];
        float f =
            b.time > a.time ? Mathf::Clamp01(static_cast<float>((t - a.time) / (b.time - a.time))) : 1.0f;
        Vector3 e{Mathf::LerpAngle(a.eulerAngles.x, b.eulerAngles.x, f),
                  Mathf::LerpAngle(a.eulerAngles.y, b.eulerAngles.y, f),
                  Mathf::LerpAngle(a.eulerAngles.z, b.eulerAngles.z, f)};
        // A finished path that does not loop keeps setting its last key, so other changes to the
        // pose last until the next update.
        SetPoseInternal(Vector3::LerpUnclamped(a.position, b.position, f), Quaternion::Euler(e));
    }
    ApplyToCameras();
}

}  // namespace rs
