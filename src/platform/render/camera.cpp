/*
 * Turns a camera's settings and its object's pose into matrices, and converts points between
 * world, viewport and screen. Sizes come first: the pixel size of the target texture or screen
 * gives the aspect, which with the field of view in use shapes both the projection and the rays,
 * so drawing and picking agree. The screen conversions go through viewport space or repeat its
 * mapping, flipping y. NotifyRendered stands apart and runs the object's hooks after a frame.
 */
#include "platform/render/camera.h"

#include <cmath>

#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/device/camera_background.h"
#include "platform/device/device_system.h"
#include "platform/device/tracked_camera.h"
#include "platform/render/render_system.h"
#include "platform/render/render_texture.h"

namespace rs {

// The pointer only selects the overload and is not read. The names must stay in the enum's order,
// since a value is the index of its name.
std::span<const char* const> EnumNames(CameraClearFlags*) {
    static constexpr const char* names[] = {"Skybox", "SolidColor", "Depth", "Nothing"};
    return names;
}

void Camera::Reflect(TypeBuilder<Camera>& t) {
    t.Field("fieldOfView", &Camera::fieldOfView)
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("clearFlags", &Camera::clearFlags)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask);
}
RS_COMPONENT(Camera)

Camera* Camera::Main(const World& world) {
    // Tagged objects without a camera, or with a disabled one, are passed over rather than ending
    // the search.
    for (SceneObject* o : world.FindGameObjectsWithTag("MainCamera")) {
        if (Camera* c = o->GetComponent<Camera>(); c && c->Enabled()) return c;
    }
    return nullptr;
}

int Camera::pixelWidth() const {
    if (targetTexture) return targetTexture->width();
    return static_cast<int>(world().System<RenderSystem>().screenSize().x);
}

int Camera::pixelHeight() const {
    if (targetTexture) return targetTexture->height();
    return static_cast<int>(world().System<RenderSystem>().screenSize().y);
}

float Camera::effectiveFieldOfView() const {
    if (!fovFromDevice || orthographic || !GetComponent<TrackedCamera>()) return fieldOfView;
    CameraBackground* bg = GetComponent<CameraBackground>();
    if (!bg || !bg->Enabled() || !bg->showBackground) return fieldOfView;
    // The background fills the view and cuts the overflow; the view spans what the shown part of the image
    // spans (square pixels, the device's field of view across the image's width).
    const float halfWidth =
        std::tan(world().System<DeviceSystem>().cameraFieldOfView * 0.5f * Mathf::Deg2Rad);
    const float imageAspect = static_cast<float>(bg->texture().requestedWidth()) /
                              static_cast<float>(bg->texture().requestedHeight());
    // With a device field of view of 60 degrees the half width is 0.577. A 4:3 image in a 16:9
    // view loses its top and bottom, so the view spans the full width: 0.577 / 1.778 = 0.325, or
    // 36 degrees vertically. In a 9:16 view the sides are cut and the full height shows: 0.577 /
    // 1.333 = 0.433, or 46.8 degrees.
    const float halfHeight = imageAspect > aspect() ? halfWidth / imageAspect : halfWidth / aspect();
    return 2.0f * std::atan(halfHeight) * Mathf::Rad2Deg;
}

float Camera::aspect() const {
    // The height is raised to at least 1 so that a view with no height does not divide by zero.
    return static_cast<float>(pixelWidth()) / static_cast<float>(std::max(1, pixelHeight()));
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    // Built with unit scale, so scaling the camera's object does not stretch the picture.
    return Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one()).inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    Matrix4x4 p;
    // The far plane is kept beyond the near one, because both projections divide by f - n.
    const float n = nearClipPlane, f = std::max(farClipPlane, nearClipPlane + 1e-3f), a = aspect();
    if (orthographic) {
        float h = std::max(orthographicSize, 1e-4f);
        p.at(0, 0) = 1.0f / (h * a);
        p.at(1, 1) = 1.0f / h;
        p.at(2, 2) = 2.0f / (f - n);
        p.at(2, 3) = -(f + n) / (f - n);
        return p;
    }
    // The clamp keeps the tangent away from 0, where this would divide by zero, and from the
    // 90-degree half angle, where it has no finite value.
    float cot = 1.0f / std::tan(Mathf::Clamp(effectiveFieldOfView(), 1e-3f, 179.0f) * 0.5f * Mathf::Deg2Rad);
    p.at(0, 0) = cot / a;
    p.at(1, 1) = cot;
    p.at(2, 2) = (f + n) / (f - n);
    p.at(2, 3) = -2.0f * f * n / (f - n);
    // Puts the distance ahead into w, so the later division by w makes far things small. At z = n
    // the depth row gives -n, and -n / n is -1, the near plane.
    p.at(3, 2) = 1.0f;
    p.at(3, 3) = 0.0f;
    return p;
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    Vector3 c = worldToCameraMatrix().MultiplyPoint(world);
    Matrix4x4 p = projectionMatrix();
    float x = p.at(0, 0) * c.x + p.at(0, 3);
    float y = p.at(1, 1) * c.y + p.at(1, 3);
    float w = orthographic ? 1.0f : c.z;
    if (std::fabs(w) < 1e-6f) w = 1e-6f;
    // The third value is the distance ahead, not the clip depth. Behind the camera it is negative
    // and x and y come out mirrored, so check it before using them.
    return {(x / w + 1.0f) * 0.5f, (y / w + 1.0f) * 0.5f, c.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    Vector3 v = WorldToViewportPoint(world);
    // Viewport y runs up and screen y runs down: 0.25 in a view 600 pixels high becomes 450.
    return {v.x * static_cast<float>(pixelWidth()), (1.0f - v.y) * static_cast<float>(pixelHeight()), v.z};
}

Ray Camera::ViewportPointToRay(Vector2 viewport) const {
    float nx = viewport.x * 2.0f - 1.0f, ny = viewport.y * 2.0f - 1.0f;
    Matrix4x4 toWorld = Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one());
    if (orthographic) {
        float h = orthographicSize;
        Vector3 local{nx * h * aspect(), ny * h, nearClipPlane};
        return {toWorld.MultiplyPoint(local), transform().forward()};
    }
    float t = std::tan(Mathf::Clamp(effectiveFieldOfView(), 1e-3f, 179.0f) * 0.5f * Mathf::Deg2Rad);
    Vector3 dirLocal = Vector3{nx * t * aspect(), ny * t, 1.0f}.normalized();
    Vector3 dir = toWorld.MultiplyVector(dirLocal);
    // Starts the ray on the near plane. The direction has length 1, so its local z is the depth
    // gained per unit: with 0.8 and a near plane at 0.1 the origin lies 0.125 along it.
    return {transform().position() + dir * (nearClipPlane / dirLocal.z), dir};
}

Ray Camera::ScreenPointToRay(Vector2 screen) const {
    return ViewportPointToRay(
        {screen.x / static_cast<float>(pixelWidth()), 1.0f - screen.y / static_cast<float>(pixelHeight())});
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    Vector2 vp{screen.x / static_cast<float>(pixelWidth()),
               1.0f - screen.y / static_cast<float>(pixelHeight())};
    Matrix4x4 toWorld = Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one());
    float nx = vp.x * 2.0f - 1.0f, ny = vp.y * 2.0f - 1.0f;
    if (orthographic)
        return toWorld.MultiplyPoint({nx * orthographicSize * aspect(), ny * orthographicSize, screen.z});
    float t = std::tan(Mathf::Clamp(effectiveFieldOfView(), 1e-3f, 179.0f) * 0.5f * Mathf::Deg2Rad);
    // The sideways offsets grow with the distance, so at z = 0 every pixel gives the camera's own
    // position.
    return toWorld.MultiplyPoint({nx * t * aspect() * screen.z, ny * t * screen.z, screen.z});
}

void Camera::NotifyRendered() {
    World::CallbackScope scope(world());
    // The hooks are gathered before the first one runs, so one added meanwhile waits for the next
    // call. Each is tested again at its turn, as an earlier hook may have disabled it.
    std::vector<Ref<Component>> hooks;
    for (const auto& c : gameObject().components()) {
        if (dynamic_cast<CameraRenderHook*>(c.get())) hooks.push_back(c.get());
    }
    for (const Ref<Component>& c : hooks) {
        if (c && c->IsActiveAndEnabled()) dynamic_cast<CameraRenderHook&>(*c).OnPostRender(*this);
    }
}

}  // namespace rs
