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
            const Vector3 p = space.InverseTransformPoint(toWorld.MultiplyPoint(c));
            lo = Vector3::Min(lo, p);
            hi = Vector3::Max(hi, p);
        }
        any = true;
    }
    outBounds = {lo, hi};
    return any;
}

void UiMeshFrame::Fit() {
    std::erase_if(renderers_, [](const Ref<MeshRenderer>& r) { return !r; });
    Camera* cam = camera ? camera.get() : Camera::Main(world());
    const UiRect rect = ScreenRectOf(gameObject());
    Transform* moved = Content();
    if (!cam || !moved || rect.width <= 0.0f || rect.height <= 0.0f) return;
    Bounds local;
    if (!LocalBounds(*moved, local)) return;

    const Vector2 c = rect.center();
    const Vector3 centre = cam->ScreenToWorldPoint({c.x, c.y, distance});
    const float worldWidth = Vector3::Distance(cam->ScreenToWorldPoint({rect.x, c.y, distance}),
                                               cam->ScreenToWorldPoint({rect.x + rect.width, c.y, distance}));
    const float worldHeight =
        Vector3::Distance(cam->ScreenToWorldPoint({c.x, rect.y, distance}),
                          cam->ScreenToWorldPoint({c.x, rect.y + rect.height, distance}));
    const Vector3 size = local.size();
    constexpr float kTiny = 1e-6f;
    const float fill = std::clamp(1.0f - padding, 0.01f, 1.0f);
    const float scale =
        std::min(worldWidth / std::max(size.x, kTiny), worldHeight / std::max(size.y, kTiny)) * fill;

    const Quaternion turn = cam->transform().rotation();
    // The box's centre, scaled and turned with the frame, lands on the rectangle's centre.
    moved->SetPositionAndRotation(centre - turn * (local.center() * scale), turn);
    const Vector3 parentScale = moved->parent() ? moved->parent()->lossyScale() : Vector3::one();
    auto safe = [](float s) { return std::abs(s) > kTiny ? s : 1.0f; };
    moved->SetLocalScale(
        {scale / safe(parentScale.x), scale / safe(parentScale.y), scale / safe(parentScale.z)});
}

}  // namespace rs
