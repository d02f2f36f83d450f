// Fits a background quad facing the camera to the main camera's aspect: the quad is stretched to the
// aspect and mirrored, and its texture scaled and shifted so the camera picture fills it, centred.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/mesh_renderer.h"

namespace rs {

class BackgroundScaler : public Component {
  public:
    /// The renderer of its mesh, whose material is scaled; taken at start.
    Ref<MeshRenderer> mat;

    void Start() override;
    void Update() override;
};

}  // namespace rs
