/*
 * Hands out the mesh that the field `mesh` names, fetched through the world's RenderSystem and
 * kept until the name differs from the one last loaded.
 */
#include "platform/render/mesh_filter.h"

#include "platform/core/type_builder.h"
#include "platform/render/render_system.h"

namespace rs {

void MeshFilter::Reflect(TypeBuilder<MeshFilter>& t) {
    t.Field("mesh", &MeshFilter::mesh);
}
RS_COMPONENT(MeshFilter)

std::shared_ptr<const Mesh> MeshFilter::sharedMesh() {
    // A null result isn't kept as final: each later call asks the RenderSystem again, whose own
    // cache answers.
    if (!loaded_ || loadedName_ != mesh) {
        loaded_ = world().System<RenderSystem>().GetMesh(mesh);
        loadedName_ = mesh;
    }
    return loaded_;
}

}  // namespace rs
