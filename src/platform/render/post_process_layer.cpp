/*
 * Looks its profile up by name on each call, so a changed `profileName` takes effect at once and
 * edits reach the shared object.
 */
#include "platform/render/post_process_layer.h"

#include "platform/core/type_builder.h"
#include "platform/render/render_system.h"

namespace rs {

void PostProcessLayer::Reflect(TypeBuilder<PostProcessLayer>& t) {
    t.Field("profile", &PostProcessLayer::profileName);
}
RS_COMPONENT(PostProcessLayer)

PostProcessProfile& PostProcessLayer::profile() {
    return world().System<RenderSystem>().Profile(profileName);
}

}  // namespace rs
