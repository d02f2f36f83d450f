// The game window: an SDL2 window with an OpenGL 3.3 core context, Dear ImGui set up on it (the interface
// is drawn through ImGui's draw lists), and a PNG screenshot of what was drawn last.
#pragma once

#include <functional>
#include <string>

#include "platform/device/image.h"

union SDL_Event;
struct SDL_Window;
struct ImFont;

namespace rs {

struct WindowOptions {
    std::string title = "rotorstage";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
};

class Window {
  public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Opens the window and its context; false with `outError` set (no display, no OpenGL 3.3).
    bool Open(const WindowOptions& options, std::string& outError);
    bool IsOpen() const { return window_ != nullptr; }
    /// Closes the window and its context (also done when the object goes).
    void Close();

    /// Hands every pending event to `handler` (ImGui sees them first); false once the window was closed.
    bool PollEvents(const std::function<void(const SDL_Event&)>& handler);
    /// Size of the drawable area in pixels.
    int drawableWidth() const;
    int drawableHeight() const;
    /// Drawable pixels per window point (above 1 on high-density screens).
    float pixelsPerPoint() const;

    /// Starts the interface frame; ImGui draw calls may follow until EndInterface.
    void BeginInterface();
    /// Draws the interface recorded since BeginInterface over the frame.
    void EndInterface();
    void Present();
    /// Full screen (at the desktop's size) or back to a window.
    void SetFullscreen(bool fullscreen);
    /// The default framebuffer now (before Present).
    Image ReadPixels() const;
    /// The font the interface text is drawn with (DejaVu Sans when the system has it, else ImGui's own).
    ImFont* font() const { return font_; }

  private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool imgui_ = false;
    ImFont* font_ = nullptr;
};

}  // namespace rs
