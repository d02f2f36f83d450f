// The GPU renderer of the window (OpenGL 3.3 core, through libepoxy). It needs a current context, so only
// the window runner creates it; headless runs never do. Each frame it draws every enabled camera in depth
// order: clear (sky, colour or depth), the device camera image behind the stage, opaque meshes, world
// sprites and 3D texts (the interface's world items), particles, transparent meshes far to near; then the
// post-processing of the main camera's profile (ambient occlusion from the depth buffer, then exposure and
// contrast) as shader passes onto the screen. Cameras with a target texture draw there and the pixels are
// copied back into the texture.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/matrix4x4.h"
#include "platform/device/image.h"

namespace rs {

class Camera;
class World;
struct Material;
struct Mesh;
struct UiDrawList;

struct RenderStats {
    int cameras = 0;
    int drawCalls = 0;
    int triangles = 0;
    bool postProcessed = false;
    bool ambientOcclusion = false;
    /// Images and meshes held on the GPU after the frame.
    int textures = 0;
    int meshes = 0;
};

class GlRenderer {
  public:
    /// Compiles the shaders; check `Ok()`.
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    /// Draws the world into the default framebuffer of `width` x `height` pixels.
    void Render(World& world, int width, int height);
    /// Draws the interface's screen items over the frame through ImGui's background draw list; call between
    /// Window::BeginInterface and EndInterface. `pixelsPerPoint` is the drawable's scale over window points.
    void DrawInterface(World& world, void* imguiFont, float pixelsPerPoint);
    /// Only clears the default framebuffer (the benchmark's reference).
    void Clear(int width, int height);
    /// The default framebuffer as an image (top row first).
    Image ReadScreen(int width, int height);
    const RenderStats& stats() const { return stats_; }

  private:
    struct GpuMesh {
        unsigned vao = 0, vbo = 0, ebo = 0;
        int indexCount = 0;
        std::shared_ptr<const Mesh> keep;
    };
    struct GpuTexture {
        unsigned id = 0;
        std::shared_ptr<const Image> keep;
        std::uint64_t revision = 0;
        int width = 0, height = 0;
    };
    struct Target {
        unsigned fbo = 0, color = 0, depth = 0;
        int width = 0, height = 0;
    };
    struct Program {
        unsigned id = 0;
        std::map<std::string, int> uniforms;
        int U(const char* name);
    };
    struct DrawItem;

    void RenderCamera(World& world, Camera& cam, const Target& target, bool first);
    void DrawMesh(const GpuMesh& mesh, const Matrix4x4& model, const Material& material, World& world);
    /// Draws `indexCount` vertices without indices (streamed text).
    void DrawMeshArrays(const GpuMesh& mesh, const Matrix4x4& model, const Material& material, World& world);
    void SetupMaterial(const Matrix4x4& model, const Material& material, World& world);
    void DrawBackground(World& world, Camera& cam, int width, int height);
    void DrawSky();
    void DrawWorldInterface(World& world, const UiDrawList& list);
    void DrawParticles(World& world, Camera& cam);
    /// The physics outlines, when the physics world asks for them (debugDrawEnabled).
    void DrawPhysicsLines(World& world);
    std::shared_ptr<const Image> SpriteImage(World& world, const std::string& sprite);
    void PostProcess(World& world, Camera* main, int width, int height);
    GpuMesh* Upload(const std::shared_ptr<const Mesh>& mesh);
    unsigned Texture(const std::shared_ptr<const Image>& image, std::uint64_t revision);
    unsigned UploadImage(const Image& image, unsigned existing);
    void EnsureTarget(Target& t, int width, int height);
    /// Frees the GPU copies nothing in the game uses any more.
    void ReleaseUnused();
    void FreeTarget(Target& t);
    bool Build(Program& p, const char* vs, const char* fs, const char* name);

    std::string error_;
    Program mesh_, fullscreen_, sky_, post_;
    unsigned emptyVao_ = 0, whiteTexture_ = 0, flatNormal_ = 0;
    unsigned textVao_ = 0, textVbo_ = 0;
    unsigned particleVao_ = 0, particleVbo_ = 0;
    std::shared_ptr<const Image> particleTexture_;
    std::shared_ptr<const Mesh> quad_;
    std::map<const Mesh*, GpuMesh> meshes_;
    std::map<const Image*, GpuTexture> textures_;
    std::map<int, GpuTexture> backgrounds_;  // by CameraBackground instance id
    std::set<int> backgroundsDrawn_;
    Target scene_;
    std::map<const void*, std::pair<std::weak_ptr<void>, Target>> offscreen_;
    RenderStats stats_;
    Matrix4x4 viewProj_;
    Vector3 cameraPos_;
};

}  // namespace rs
