// The rendering state of one world that exists with or without a window: the screen size, the shared
// post-processing profiles, the ambient light, and the meshes and images the renderers use (loaded from
// content on first use). The window's GPU renderer (gl_renderer.h) reads it; headless runs never create one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/color.h"
#include "platform/core/vector2.h"
#include "platform/core/world.h"
#include "platform/device/image.h"
#include "platform/render/mesh.h"
#include "platform/render/post_process_profile.h"

namespace rs {

class RenderSystem : public WorldSystem {
  public:
    explicit RenderSystem(World& world) : world_(world) {}

    /// The window's drawable size in pixels: the interface's screen size (1280 x 720 headless unless set),
    /// so that cameras and canvases agree.
    Vector2 screenSize() const;
    void SetScreenSize(Vector2 pixels);
    /// The window fills the screen; the window runner follows this (headless it only records it).
    bool fullscreen = false;

    Color ambientLight{0.42f, 0.42f, 0.45f, 1.0f};

    /// The profile of this name: content/postprocessing/NAME.json, loaded on first use. A missing or bad
    /// document gives a profile without settings and one logged error.
    PostProcessProfile& Profile(const std::string& name);

    /// A primitive by name ("Cube", ...) or an OBJ model by content path ("models/rotor.obj"); null
    /// (logged once) when it cannot be had.
    std::shared_ptr<const Mesh> GetMesh(const std::string& name);
    /// A content image or a built-in one (see Material::mainTexture); null (logged once) when missing.
    std::shared_ptr<const Image> GetImage(const std::string& name);

  private:
    World& world_;
    std::map<std::string, std::unique_ptr<PostProcessProfile>, std::less<>> profiles_;
    std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> meshes_;
    std::map<std::string, std::shared_ptr<const Image>, std::less<>> images_;
};

/// The built-in procedural images: "builtin/white", "builtin/checker", "builtin/grid", "builtin/noise",
/// "builtin/wood"; empty for another name.
Image BuiltinImage(std::string_view name);

}  // namespace rs
