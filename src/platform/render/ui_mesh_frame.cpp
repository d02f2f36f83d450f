/*
 * Fits a 3D model into a screen rectangle by measuring, placing and correcting. LocalBounds
 * gathers the renderers' mesh boxes into one box in the content's space; Fit turns the rectangle
 * into world lengths at `distance` and derives a first scale and position. It then alternates
 * Place with ProjectedRect, comparing what the camera would show with the rectangle and adjusting
 * both. This runs again on each LateUpdate, so the content's own position, rotation and scale are
 * overwritten and edits to them don't last.
 */
#include "platform/render/ui_mesh_frame.h"

#include <algorithm>
#include <limits>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/rect_transform.h"

namespace rs {

void UiMeshFrame::Reflect(TypeBuilder<UiMeshFrame>& t) {
    t.Field("content", &UiMeshFrame::content)
        .Field("camera", &UiMeshFrame::camera)
        .Field("distance", &UiMeshFrame::distance)
        .Field("padding", &UiMeshFrame::padding);
}
RS_COMPONENT(UiMeshFrame)

void UiMeshFrame::SetRenderers(const std::vector<MeshRenderer*>& renderers) {
    // Replaces the former list, and fits at once so that the model doesn't wait for the next
    // LateUpdate.
    renderers_.assign(renderers.begin(), renderers.end());
    Fit();
}

void UiMeshFrame::LateUpdate() {
    Fit();
}

Transform* UiMeshFrame::Content() const {
    if (content) return content.get();
    const auto& children = transform().children();
    return children.empty() ? nullptr : children.front();
}

// Unites the box corners of the active renderers that have a mesh. When it returns false,
// `outBounds` is still inverted (infinite), so it must not be used.
bool UiMeshFrame::LocalBounds(const Transform& space, Bounds& outBounds) const {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vector3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    bool any = false;
    for (const Ref<MeshRenderer>& r : renderers_) {
        if (!r || !r->gameObject().ActiveInHierarchy()) continue;
        // The mesh's own box, so that a turned model is measured tight rather than by its world box.
        MeshFilter* filter = r->GetComponent<MeshFilter>();
        std::shared_ptr<const Mesh> mesh = filter ? filter->sharedMesh() : nullptr;
        if (!mesh) continue;
        const Matrix4x4 toWorld = r->transform().localToWorldMatrix();
        const Bounds& b = mesh->bounds;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 c{corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                            corner & 4 ? b.max.z : b.min.z};
            // Goes out to the world and back into the content's space, so for renderers below the
            // content its current placement cancels out. That is why Fit can measure once and
            // reuse the box through its passes.
            const Vector3 p = space.InverseTransformPoint(toWorld.MultiplyPoint(c));
            lo = Vector3::Min(lo, p);
            hi = Vector3::Max(hi, p);
        }
        any = true;
    }
    outBounds = {lo, hi};
    return any;
}

namespace {
// Below this a size or scale counts as zero, to keep divisions finite for flat models such as a
// quad.
constexpr float kTiny = 1e-6f;
}  // namespace

void UiMeshFrame::Fit() {
    // References to destroyed renderers turn false and are dropped here before measuring.
    std::erase_if(renderers_, [](const Ref<MeshRenderer>& r) { return !r; });
    Camera* cam = camera ? camera.get() : Camera::Main(world());
    const UiRect rect = ScreenRectOf(gameObject());
    Transform* moved = Content();
    // Without a camera, content or a rectangle with area, the content keeps its last placement.
    if (!cam || !moved || rect.width <= 0.0f || rect.height <= 0.0f) return;
    Bounds local;
    if (!LocalBounds(*moved, local)) return;

    const Vector2 c = rect.center();
    // The distance between two opposite edge points, both at `distance`, gives the rectangle's
    // world width there; the height follows likewise.
    const float worldWidth = Vector3::Distance(cam->ScreenToWorldPoint({rect.x, c.y, distance}),
                                               cam->ScreenToWorldPoint({rect.x + rect.width, c.y, distance}));
    const float worldHeight =
        Vector3::Distance(cam->ScreenToWorldPoint({c.x, rect.y, distance}),
                          cam->ScreenToWorldPoint({c.x, rect.y + rect.height, distance}));
    const Vector3 size = local.size();
    const float fill = std::clamp(1.0f - padding, 0.01f, 1.0f);
    // The tighter direction wins: a 2 x 1 box in a 0.4 x 0.3 area gives min(0.2, 0.3) = 0.2, and
    // with padding 0.1 the scale is 0.18.
    float scale =
        std::min(worldWidth / std::max(size.x, kTiny), worldHeight / std::max(size.y, kTiny)) * fill;
    const Quaternion turn = cam->transform().rotation();
    Vector3 centre = cam->ScreenToWorldPoint({c.x, c.y, distance});
    // Sized at the box's middle, a box with depth looks larger in perspective (its near face is nearer)
    // and off the screen's centre it looks shifted; a few corrections from its projected corners settle it.
    for (int pass = 0;; ++pass) {
        // The model's origin need not be its middle, so the scaled and turned box centre is
        // subtracted to bring the middle onto `centre`.
        Place(*moved, centre - turn * (local.center() * scale), turn, scale);
        // Leaving after Place, not before, means the last correction is applied too: three
        // corrections, four placements.
        if (pass == kFitPasses) break;
        const UiRect shown = ProjectedRect(*cam, *moved, local);
        if (shown.width <= 0.0f || shown.height <= 0.0f) break;
        // Shown 200 pixels wide where 180 are wanted, the scale shrinks by 0.9, unless the height
        // asks for less still.
        scale *= std::min(rect.width * fill / shown.width, rect.height * fill / shown.height);
        const Vector2 off = c - shown.center();
        // Turns the pixel error into a world step at `distance`: a model seen 10 pixels too far
        // right moves left by what 10 pixels span there.
        centre += cam->ScreenToWorldPoint({c.x, c.y, distance}) -
                  cam->ScreenToWorldPoint({c.x - off.x, c.y - off.y, distance});
    }
}

void UiMeshFrame::Place(Transform& moved, Vector3 position, Quaternion rotation, float scale) {
    moved.SetPositionAndRotation(position, rotation);
    const Vector3 parentScale = moved.parent() ? moved.parent()->lossyScale() : Vector3::one();
    auto safe = [](float s) { return std::abs(s) > kTiny ? s : 1.0f; };
    // Divides out the parent's scale, so 0.18 under a parent scaled by 2 becomes 0.09 locally. A
    // parent axis near zero is treated as 1.
    moved.SetLocalScale(
        {scale / safe(parentScale.x), scale / safe(parentScale.y), scale / safe(parentScale.z)});
}

// Projects the eight corners and takes their extent on the screen. The empty rectangle returned
// for a corner behind the camera makes Fit stop correcting.
UiRect UiMeshFrame::ProjectedRect(const Camera& cam, const Transform& space, const Bounds& local) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    float x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p{corner & 1 ? local.max.x : local.min.x, corner & 2 ? local.max.y : local.min.y,
                        corner & 4 ? local.max.z : local.min.z};
        const Vector3 s = cam.WorldToScreenPoint(space.TransformPoint(p));
        if (s.z <= 0.0f) return {};  // behind the camera: nothing sensible to correct by
        x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace rs
