/*
 * Opens a window and drives a loaded world in it until the frame count is reached, the window
 * closes, a stop is requested or the game quits. Each pass handles events, tests for the end,
 * applies a change of fullscreen mode, steps the world, draws the scene and then the interface,
 * and presents the picture. The window, the video driver and the renderer are checked before the
 * world is touched, so a failed start returns 2 and leaves the world as it was.
 */
#include "window_runner.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/device/device_system.h"
#include "platform/media/media_system.h"
#include "platform/render/desktop_controls.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/render_system.h"
#include "platform/render/window.h"

namespace rs::app {

int RunWindow(World& world, const AppOptions& options, const std::function<bool()>& stopRequested) {
    Window window;
    WindowOptions wo;
    wo.width = options.width;
    wo.height = options.height;
    wo.fullscreen = options.fullscreen;
    // Scripted runs (a frame count) step a fixed time per frame and need not wait for the display.
    const bool scripted = options.frames > 0;
    wo.vsync = !scripted;
    std::string error;
    if (!window.Open(wo, error)) {
        std::fprintf(stderr, "rotorstage: %s (run with --headless to play without a window)\n",
                     error.c_str());
        return 2;
    }
    // Without a display SDL falls back to drivers that show nothing; say so instead of running unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    // A driver chosen through SDL_VIDEODRIVER is accepted even if it shows nothing; only SDL's own
    // fallback is refused.
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr,
                     "rotorstage: no display to open a window on (set DISPLAY, run under Xvfb, or use "
                     "--headless)\n");
        return 2;
    }
    // Declared after the window so that it is destroyed first, while the window still exists.
    GlRenderer renderer;
    if (!renderer.Ok()) {
        std::fprintf(stderr, "rotorstage: the renderer cannot start: %s\n", renderer.error().c_str());
        return 2;
    }
    world.System<DeviceSystem>().windowControls = true;
    world.System<MediaSystem>().OpenAudioOutput();
    DesktopControls controls(world);
    RenderSystem& render = world.System<RenderSystem>();
    render.fullscreen = options.fullscreen;
    // The mode last applied to the window. The loop compares it with render.fullscreen, so setting
    // that flag is enough to switch modes.
    bool fullscreen = options.fullscreen;

    auto last = std::chrono::steady_clock::now();
    int exitCode = 0;
    bool paused = false;
    for (int frame = 0; options.frames == 0 || frame < options.frames; ++frame) {
        const float pixelsPerPoint = window.pixelsPerPoint();
        bool open = window.PollEvents([&](const SDL_Event& e) {
            // Losing focus or being minimised pauses the game as a phone app going to the background does.
            if (e.type == SDL_WINDOWEVENT) {
                const bool lost = e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                                  e.window.event == SDL_WINDOWEVENT_MINIMIZED;
                const bool back = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                  e.window.event == SDL_WINDOWEVENT_RESTORED;
                // One user action can send two events, such as focus lost and minimised. Comparing
                // with `paused` lets only the first reach world.Pause.
                if ((lost && !paused) || (back && paused)) {
                    paused = lost;
                    world.Pause(paused);
                }
            }
            controls.Handle(e, pixelsPerPoint);
        });
        if (!open || stopRequested()) world.Quit();
        if (world.QuitRequested()) break;
        if (render.fullscreen != fullscreen) {
            fullscreen = render.fullscreen;
            window.SetFullscreen(fullscreen);
        }
        auto now = std::chrono::steady_clock::now();
        // Measured time is capped at 0.1 s, so after a 3 s stall the game moves on by 0.1 s and
        // not in one huge step. Scripted runs ignore the clock and give the same steps on a slow
        // machine.
        float dt =
            scripted ? options.dt : std::clamp(std::chrono::duration<float>(now - last).count(), 0.0f, 0.1f);
        last = now;
        // Read anew in each frame, after a possible mode change, so that the render size follows
        // the window.
        const int w = window.drawableWidth(), h = window.drawableHeight();
        render.SetScreenSize({static_cast<float>(w), static_cast<float>(h)});
        controls.Update(dt);
        world.Step(dt);
        renderer.Render(world, w, h);
        window.BeginInterface();
        renderer.DrawInterface(world, window.font(), pixelsPerPoint);
        window.EndInterface();
        // With --frames 60 this is frame 59. The picture is read after the interface is drawn and
        // before Present, since a buffer swap may leave the back buffer undefined. A run that
        // quits earlier writes no file.
        if (!options.screenshot.empty() && options.frames > 0 && frame == options.frames - 1) {
            if (!SavePng(options.screenshot, window.ReadPixels(), error)) {
                std::fprintf(stderr, "rotorstage: %s\n", error.c_str());
                exitCode = 1;
            } else {
                world.log().Info("Screenshot written to " + options.screenshot);
            }
        }
        window.Present();
        // Without a display that waits for vertical sync, keep an interactive window near 60 frames a second.
        if (!scripted) std::this_thread::sleep_until(now + std::chrono::microseconds(16000));
    }
    // Tells the game about the end when the frame count stopped the loop; audio output is closed
    // only after that.
    world.Quit();
    world.System<MediaSystem>().CloseAudioOutput();
    return exitCode;
}

}  // namespace rs::app
