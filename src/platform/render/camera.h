// A camera: perspective (vertical field of view) or orthographic (half height), in the engine's
// left-handed axes (looking along its +z, y up). Screen points are pixels from the top-left corner with y
// down (as the interface's), viewport points run from (0, 0) bottom-left to (1, 1) top-right.
#pragma once

#include <memory>
#include <span>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/matrix4x4.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"

namespace rs {

class RenderTexture;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };
std::span<const char* const> EnumNames(CameraClearFlags*);

struct Ray {
    Vector3 origin;
    Vector3 direction;
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera;

/// A component on a camera's object that runs right after the camera has drawn a frame (and, for a camera
/// drawing into a texture, after the texture's pixels were copied back): inherit it beside Component.
class CameraRenderHook {
  public:
    virtual ~CameraRenderHook() = default;
    virtual void OnPostRender(Camera& camera) = 0;
};

class Camera : public Component {
  public:
    static void Reflect(TypeBuilder<Camera>& t);

    /// Vertical, degrees.
    float fieldOfView = 60.0f;
    /// A tracked camera that shows the device camera behind the stage takes its field of view from the
    /// device's camera (as AR kits do), so that the stage and the picture behind it agree.
    bool fovFromDevice = true;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float nearClipPlane = 0.1f;
    float farClipPlane = 1000.0f;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    /// Cameras draw in increasing depth; a later one draws over an earlier one.
    float depth = 0.0f;
    /// Layers drawn (bit per layer).
    int cullingMask = -1;
    /// Draws into this texture instead of the screen when set.
    std::shared_ptr<RenderTexture> targetTexture;

    /// The enabled camera tagged "MainCamera" (the first in scene order), or null.
    static Camera* Main(const World& world);

    /// The vertical field of view in use: `fieldOfView`, or the device camera's when `fovFromDevice` applies.
    float effectiveFieldOfView() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;
    /// Camera space (left-handed, +z ahead) from world space, without scale.
    Matrix4x4 worldToCameraMatrix() const;
    /// Camera space to OpenGL clip space (depth -1 at the near plane, +1 at the far one).
    Matrix4x4 projectionMatrix() const;

    /// (x, y) in screen pixels, z the distance ahead of the camera in world units.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    /// Screen pixels plus z = distance ahead, back to world space.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Ray ScreenPointToRay(Vector2 screen) const;
    Ray ViewportPointToRay(Vector2 viewport) const;

    /// Runs `OnPostRender` of every enabled component of this object that is a CameraRenderHook, in
    /// component order; destroys they ask for wait until all have run. The renderer calls it after the
    /// camera has drawn; headless, cameras never draw.
    void NotifyRendered();
};

}  // namespace rs
