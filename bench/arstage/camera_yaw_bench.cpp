// The image-steered rig's yaw estimator against OpenCV's phase correlation on the same camera frames:
// sequences cut from the demo room's panorama by a device of known yaw (slow and fast turns, a still
// device, and a textureless wall). Per-frame cost is timed interleaved; accuracy is the per-frame turn each
// reports against the true turn. Both work on the frame scaled to 64 × 64.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_ratio.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "arstage/lol_controller.h"
#include "arstage/math_helper.h"
#include "platform/core/world.h"
#include "platform/device/device_system.h"

namespace rs {
namespace {

constexpr int kWidth = 640;  // the rig's camera at half a 1280 × 720 screen
constexpr int kHeight = 360;
constexpr int kFrames = 90;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kFieldOfView = 90.0f;
// Degrees per pixel of the 64-wide working image.
constexpr float kDegreesPerPixel = kFieldOfView / LolController::kWorkingSize;
// The rig's settings: sensorsens 42 gives a one-pixel step; turnpower so that a smoothed shift of one step
// turns the rig by one pixel's worth of degrees per frame (at 60 frames a second).
constexpr float kSensorSens = 42.0f;
constexpr int kRowSkip = 8;
constexpr float kTurnPower = kDegreesPerPixel / kDt;

struct Sequence {
    const char* name;
    std::vector<Image> frames;
    std::vector<float> trueTurn;  // degrees from frame k-1 to k (right positive)
};

Sequence Cut(const char* name, float degreesPerFrame, bool textureless) {
    WorldOptions options;
    options.logToStderr = false;
    World world(options);
    DeviceSystem& device = world.System<DeviceSystem>();
    device.cameraFieldOfView = kFieldOfView;
    if (textureless) {
        Image wall(720, 360);
        for (int y = 0; y < wall.height; ++y)
            for (int x = 0; x < wall.width; ++x)
                wall.SetPixel(x, y, 150, 146, 140);
        device.SetPanorama(wall);
    }
    Sequence s{name, {}, {}};
    for (int k = 0; k < kFrames; ++k) {
        device.SetPose({0, 1.2f, 0}, Quaternion::Euler(5, degreesPerFrame * k, 0));
        Image frame;
        device.CameraImage(kWidth, kHeight, frame);
        s.frames.push_back(std::move(frame));
        s.trueTurn.push_back(k == 0 ? 0.0f : degreesPerFrame);
    }
    return s;
}

const std::vector<Sequence>& Sequences() {
    static const std::vector<Sequence> all = {
        Cut("slow turn 0.7 deg/frame", 0.7f, false), Cut("fast turn 2.8 deg/frame", 2.8f, false),
        Cut("still", 0.0f, false), Cut("textureless wall, 1.4 deg/frame", 1.4f, true)};
    return all;
}

/// The rig's turn per frame: its raw shift smoothed at rate 10, times dt and turnpower.
std::vector<float> RigTurns(const Sequence& s) {
    LolController rig;
    rig.sensorsens = kSensorSens;
    rig.rowSkip = kRowSkip;
    float smooth = 0.0f;
    std::vector<float> turns;
    for (const Image& frame : s.frames) {
        const float raw = rig.MeasureShift(frame);
        turns.push_back(MathHelper::Smooth(smooth, 10.0f, raw, kDt) * kDt * kTurnPower);
    }
    turns[0] = 0.0f;
    return turns;
}

/// Phase correlation of consecutive frames scaled to 64 × 64 (grey, Hanning window); the picture moves left
/// when the device turns right, so the turn is minus the measured shift.
std::vector<float> PhaseCorrelationTurns(const Sequence& s) {
    const int n = LolController::kWorkingSize;
    cv::Mat window;
    cv::createHanningWindow(window, {n, n}, CV_32F);
    cv::Mat previous, grey, small, current;
    std::vector<float> turns;
    for (const Image& frame : s.frames) {
        const cv::Mat rgba(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.rgba.data()));
        cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
        cv::resize(grey, small, {n, n}, 0, 0, cv::INTER_LINEAR);
        small.convertTo(current, CV_32F);
        turns.push_back(previous.empty()
                            ? 0.0f
                            : static_cast<float>(-cv::phaseCorrelate(previous, current, window).x) *
                                  kDegreesPerPixel);
        std::swap(previous, current);
    }
    return turns;
}

void BM_Yaw_Rig(benchmark::State& state) {
    const Sequence& s = Sequences()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(RigTurns(s));
    state.SetItemsProcessed(state.iterations() * kFrames);
}
void BM_Yaw_PhaseCorrelation(benchmark::State& state) {
    const Sequence& s = Sequences()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(PhaseCorrelationTurns(s));
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Yaw_Rig)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(9);
BENCHMARK(BM_Yaw_PhaseCorrelation)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(9);

struct Error {
    double mean = 0, worst = 0, drift = 0;  // per frame (degrees), and of the summed turn at the end
};
Error ErrorOf(const std::vector<float>& turns, const std::vector<float>& truth) {
    Error e;
    double estimated = 0, real = 0;
    for (std::size_t k = 1; k < turns.size(); ++k) {
        const double d = std::fabs(turns[k] - truth[k]);
        e.mean += d;
        e.worst = std::max(e.worst, d);
        estimated += turns[k];
        real += truth[k];
    }
    e.mean /= static_cast<double>(turns.size() - 1);
    e.drift = std::fabs(estimated - real);
    return e;
}

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    using namespace rs;
    Sequences();
    const bench::Samples samples = bench::RunInterleaved(argc, argv);
    std::printf(
        "\nsettings: %d x %d frames scaled to 64 x 64, field of view %.0f deg, sensorsens %.0f (step 1), "
        "rowSkip %d, turnpower %.1f; phase correlation with a Hanning window\n",
        kWidth, kHeight, kFieldOfView, kSensorSens, kRowSkip, kTurnPower);
    for (std::size_t i = 0; i < Sequences().size(); ++i) {
        const Sequence& s = Sequences()[i];
        const std::string arg = "/" + std::to_string(i);
        const Error rig = ErrorOf(RigTurns(s), s.trueTurn);
        const Error phase = ErrorOf(PhaseCorrelationTurns(s), s.trueTurn);
        std::printf(
            "%s:\n  cost rig / phase correlation: %s (goal <= 1.2x)\n", s.name,
            bench::Format(bench::RatioSpread(samples, "BM_Yaw_Rig" + arg, "BM_Yaw_PhaseCorrelation" + arg))
                .c_str());
        std::printf(
            "  per-frame turn error, mean / worst: rig %.3f / %.3f deg, phase correlation %.3f / %.3f deg; "
            "summed-turn drift after %d frames: rig %.2f deg, phase correlation %.2f deg\n",
            rig.mean, rig.worst, phase.mean, phase.worst, kFrames, rig.drift, phase.drift);
    }
    return 0;
}
