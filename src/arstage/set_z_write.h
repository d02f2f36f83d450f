// Keeps depth writing on for a material (one drawn as transparent that must still hide what is behind it).
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/mesh_renderer.h"

namespace rs {

class SetZWrite : public Component {
  public:
    static void Reflect(TypeBuilder<SetZWrite>& t);

    /// The renderer whose material writes depth.
    Ref<MeshRenderer> mat;

    void Update() override;
};

}  // namespace rs
