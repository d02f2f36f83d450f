/*
 * Computes an object's world box from the mesh its MeshFilter supplies, afresh on each call.
 */
#include "platform/render/mesh_renderer.h"

#include "platform/core/type_builder.h"
#include "platform/render/mesh_filter.h"

namespace rs {

void MeshRenderer::Reflect(TypeBuilder<MeshRenderer>& t) {
    t.Field("material", &MeshRenderer::material);
}
RS_COMPONENT(MeshRenderer)

Bounds MeshRenderer::bounds() const {
    Vector3 p = transform().position();
    MeshFilter* filter = GetComponent<MeshFilter>();
    std::shared_ptr<const Mesh> mesh = filter ? filter->sharedMesh() : nullptr;
    if (!mesh) return {p, p};
    Matrix4x4 m = transform().localToWorldMatrix();
    // Both ends start at one real corner, so the box never takes in the world origin by accident.
    Bounds out{m.MultiplyPoint(mesh->bounds.min), m.MultiplyPoint(mesh->bounds.min)};
    // The bits of i pick the corner: i = 5 (binary 101) takes max x, min y, max z. All eight are
    // needed because a rotation can make any of them the extreme.
    for (int i = 0; i < 8; ++i) {
        Vector3 c{(i & 1) ? mesh->bounds.max.x : mesh->bounds.min.x,
                  (i & 2) ? mesh->bounds.max.y : mesh->bounds.min.y,
                  (i & 4) ? mesh->bounds.max.z : mesh->bounds.min.z};
        Vector3 w = m.MultiplyPoint(c);
        out.min = Vector3::Min(out.min, w);
        out.max = Vector3::Max(out.max, w);
    }
    return out;
}

}  // namespace rs
