// Drawing the demo room with its stage and 50 more props at 1280 x 720, against only clearing the same
// window, in the same run; and cutting the 640 x 480 camera image from the panorama, against copying an
// image of that size. Without a display the program starts its own Xvfb.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "bench_ratio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "platform/device/device_system.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/window.h"

namespace rs {
namespace {

// The window benchmarks share one Gpu that main fills and passes by pointer, and they are
// registered only once the window, the renderer and the room are all ready. The camera-image pair
// registers itself and needs no window, so it can run on its own. After the interleaved run main
// looks samples up by name and prints a comparison only if both of its sides were measured.
// Teardown then goes from the renderer back to the X server.
constexpr int kWidth = 1280, kHeight = 720;

// Returns null if the scene does not load, which main treats like a missing window.
std::unique_ptr<World> MakeDemoRoom() {
    WorldOptions options;
    options.logToStderr = false;
    options.content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    auto world = std::make_unique<World>(options);
    if (!world->LoadSceneNow("DemoRoom")) return nullptr;
    // 50 more props on and around the stage, of every primitive.
    const char* meshes[] = {"Cube", "Sphere", "Cylinder", "Capsule", "Torus", "Cone"};
    // The props become children of this object, so their positions and scales below are relative
    // to it.
    Transform* stage = &world->Find("ARPlane")->transform();
    for (int i = 0; i < 50; ++i) {
        SceneObject& o = world->CreateObject("Prop " + std::to_string(i), stage);
        float a = static_cast<float>(i) * 0.7f;
        // Spreads the props along a flattened spiral: the angle grows by 0.7 radians per prop and
        // the radius factor from 0.3 to 0.986. Prop 0 sits at (0.18, 0.04, 0), and none goes
        // beyond 0.6 in x or 0.35 in z.
        o.transform().SetLocalPosition(
            {0.6f * std::cos(a) * (0.3f + 0.014f * i), 0.04f, 0.35f * std::sin(a) * (0.3f + 0.014f * i)});
        o.transform().SetLocalScale({0.05f, 0.05f, 0.05f});
        o.AddComponent<MeshFilter>().mesh = meshes[i % 6];
        o.AddComponent<MeshRenderer>().material.color = Color(0.3f + 0.01f * i, 0.8f - 0.01f * i, 0.5f);
    }
    return world;
}

// The window comes first so that it is destroyed last, after the renderer that draws in its GL
// context.
struct Gpu {
    Window window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<World> world;
};

void ClearFrame(benchmark::State& state, Gpu* gpu) {
    for (auto _ : state) {
        gpu->renderer->Clear(kWidth, kHeight);
        // Waits until the GPU has finished; otherwise the time would cover little more than
        // handing over the commands.
        glFinish();
    }
}

void RenderFrame(benchmark::State& state, Gpu* gpu) {
    for (auto _ : state) {
        // The world's update is part of the measured frame, not just the drawing.
        gpu->world->Step(1.0f / 60.0f);
        gpu->renderer->Render(*gpu->world, kWidth, kHeight);
        glFinish();
    }
    state.counters["draw_calls"] = gpu->renderer->stats().drawCalls;
    state.counters["triangles"] = gpu->renderer->stats().triangles;
}

void BM_CameraImage_FromPanorama(benchmark::State& state) {
    WorldOptions options;
    options.logToStderr = false;
    World world(options);
    DeviceSystem& device = world.System<DeviceSystem>();
    Image out;
    float yaw = 0;
    device.CameraImage(640, 480, out);  // the panorama is made once per process, not in the loop
    for (auto _ : state) {
        // The yaw moves on every time, so no image is asked for from the same pose as the one
        // before.
        device.SetPose({0, 1.45f, -1.3f}, Quaternion::Euler(30, yaw += 0.5f, 0));
        device.CameraImage(640, 480, out);
        benchmark::DoNotOptimize(out.rgba.data());
    }
}
BENCHMARK(BM_CameraImage_FromPanorama)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_CameraImage_CopyReference(benchmark::State& state) {
    Image src(640, 480), dst(640, 480);
    for (auto _ : state) {
        std::memcpy(dst.rgba.data(), src.rgba.data(), src.rgba.size());
        benchmark::DoNotOptimize(dst.rgba.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CameraImage_CopyReference)->Unit(benchmark::kMicrosecond)->Repetitions(5);

/// An X server of our own when there is no display.
pid_t StartXvfb() {
    // Takes the first display number with neither a socket nor a lock file. If the server started
    // there does not come up, the function returns -1 and tries no further number.
    for (int n = 140; n < 400; ++n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(socket) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        pid_t pid = fork();
        if (pid == 0) {
            std::string display = ":" + std::to_string(n);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // Reached only if Xvfb could not be started. _exit ends the child without running the
            // parent's exit handlers or flushing its copied output buffers.
            _exit(127);
        }
        // The socket shows that the server is accepting connections. The wait lasts at most 200 x
        // 25 ms = 5 s.
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!std::filesystem::exists(socket)) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        // Set in this process, so the window opened later connects to the new server.
        setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
        return pid;
    }
    return -1;
}

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    pid_t xvfb = -1;
    if (!std::getenv("DISPLAY")) xvfb = rs::StartXvfb();
    // The final 0 keeps a driver the user has already chosen.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    rs::Gpu gpu;
    std::string error;
    rs::WindowOptions wo;
    // With vsync on, frame times could be tied to the display's refresh rate.
    wo.vsync = false;
    wo.width = rs::kWidth;
    wo.height = rs::kHeight;
    bool haveGpu = gpu.window.Open(wo, error);
    if (haveGpu) {
        gpu.renderer = std::make_unique<rs::GlRenderer>();
        gpu.world = rs::MakeDemoRoom();
        haveGpu = gpu.renderer->Ok() && gpu.world;
    }
    if (haveGpu) {
        benchmark::RegisterBenchmark("BM_Window_Clear", rs::ClearFrame, &gpu)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
        benchmark::RegisterBenchmark("BM_Window_DemoRoom50Props", rs::RenderFrame, &gpu)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    } else {
        std::printf("no window (%s): only the camera-image benchmark runs\n", error.c_str());
    }
    using namespace rs::bench;
    const Samples samples = RunInterleaved(argc, argv);
    auto spread = [&](const char* name) {
        auto it = samples.find(name);
        // A benchmark that did not run gives an empty list instead of a failed lookup.
        return SpreadOf(it == samples.end() ? std::vector<double>{} : it->second);
    };
    if (samples.count("BM_Window_Clear") && samples.count("BM_Window_DemoRoom50Props")) {
        std::printf(
            "demo room + stage + 50 props at 1280x720 (min / median / max): frame / clear = %s (%s against "
            "%s)\n",
            Format(RatioSpread(samples, "BM_Window_DemoRoom50Props", "BM_Window_Clear"), 1).c_str(),
            Format(spread("BM_Window_DemoRoom50Props"), 2, " ms").c_str(),
            Format(spread("BM_Window_Clear"), 3, " ms").c_str());
    }
    if (samples.count("BM_CameraImage_FromPanorama") && samples.count("BM_CameraImage_CopyReference")) {
        std::printf(
            "camera image 640x480 from the device pose (min / median / max): %s per frame, %s a plain copy "
            "of the image\n",
            Format(spread("BM_CameraImage_FromPanorama"), 0, " us").c_str(),
            Format(RatioSpread(samples, "BM_CameraImage_FromPanorama", "BM_CameraImage_CopyReference"), 1)
                .c_str());
    }
    benchmark::Shutdown();
    // The renderer and the world go while the window's GL context still exists.
    gpu.renderer.reset();
    gpu.world.reset();
    gpu.window.Close();
    // Only a server started here is stopped, after the window has closed its connection; waitpid
    // then collects the child so no zombie remains.
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
}
