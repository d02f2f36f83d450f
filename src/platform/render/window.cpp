/*
 * Owns the SDL window, its OpenGL context and the ImGui context drawn into it. Open creates them
 * in that order and Close takes them down in reverse. A frame runs PollEvents, BeginInterface, the
 * interface calls, EndInterface and then Present; ReadPixels belongs before Present, while the
 * back buffer still holds the frame. Sizes come in window units and drawable pixels, which differ
 * on high-density displays, and pixelsPerPoint converts between them.
 */
#include "platform/render/window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <filesystem>

namespace rs {

Window::~Window() {
    Close();
}

void Window::Close() {
    // ImGui goes first because its OpenGL backend frees GL objects, which needs the context alive.
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    imgui_ = false;
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    // A window or context stands as proof that Open started the video system, so a second Close,
    // or the destructor after one, doesn't stop it twice.
    if (window_ || context_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    context_ = nullptr;
    window_ = nullptr;
    // The font belonged to the ImGui context destroyed above.
    font_ = nullptr;
}

bool Window::Open(const WindowOptions& options, std::string& outError) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        outError = std::string("cannot start the video system: ") + SDL_GetError();
        return false;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options.width, options.height, flags);
    if (!window_) {
        outError = std::string("cannot open a window: ") + SDL_GetError();
        // Stopped here directly, because with no window Close would skip it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    // From here on a failure leaves the window in place for Close or the destructor to release.
    if (!context_) {
        outError = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // Applies to the current context, hence after SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
    // epoxy reports 10 * major + minor, so 3.3 is 33 and a 3.1 driver, 31, is refused as "3.1".
    if (epoxy_gl_version() < 33) {
        outError = "OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) +
                   "." + std::to_string(epoxy_gl_version() % 10);
        return false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the layout is the game's, nothing to remember
    io.LogFilename = nullptr;
    const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Checked beforehand because ImGui asserts on a font file it can't open; the built-in font
    // takes over when this one is absent.
    if (std::filesystem::exists(fontPath)) font_ = io.Fonts->AddFontFromFileTTF(fontPath, 32.0f);
    if (!font_) font_ = io.Fonts->AddFontDefault();
    ImGui_ImplSDL2_InitForOpenGL(window_, context_);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    // Set last, so Close shuts the backends down only after both were started.
    imgui_ = true;
    return true;
}

// Drains the whole queue even after a quit request, so the handler still sees the remaining
// events. ImGui gets each event first; false means that closing was asked for.
bool Window::PollEvents(const std::function<void(const SDL_Event&)>& handler) {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT) open = false;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
        handler(e);
    }
    return open;
}

int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // At least 1, so that aspect ratios and image sizes built from it stay valid.
    return std::max(w, 1);
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return std::max(h, 1);
}

float Window::pixelsPerPoint() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // A 1280-wide window with 2560 drawable pixels gives 2.
    return w > 0 ? static_cast<float>(drawableWidth()) / static_cast<float>(w) : 1.0f;
}

void Window::BeginInterface() {
    // The backends supply display size, input and time, so they must run before ImGui::NewFrame.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void Window::EndInterface() {
    ImGui::Render();
    // The viewport is reset to the full drawable, since earlier drawing may have left a smaller
    // one.
    glViewport(0, 0, drawableWidth(), drawableHeight());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void Window::SetFullscreen(bool fullscreen) {
    if (window_) SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::Present() {
    SDL_GL_SwapWindow(window_);
}

// Copies the back buffer into an opaque, top-down image; after a swap that buffer's content is
// undefined.
Image Window::ReadPixels() const {
    int w = drawableWidth(), h = drawableHeight();
    Image raw(w, h), out(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.rgba.data());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    // OpenGL's first row is the bottom one, so rows are flipped: with h = 3, output row 0 comes
    // from raw row 2.
    for (int y = 0; y < h; ++y)
        std::copy_n(&raw.rgba[static_cast<std::size_t>(h - 1 - y) * row], row,
                    &out.rgba[static_cast<std::size_t>(y) * row]);
    // Alpha left by blending means nothing on screen but would make a saved image see-through.
    for (std::size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 255;
    return out;
}

}  // namespace rs
