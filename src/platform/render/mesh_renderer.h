// Draws the object's MeshFilter mesh with its own material.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"

namespace rs {

class MeshRenderer : public Component {
  public:
    static void Reflect(TypeBuilder<MeshRenderer>& t);

    Material material;

    /// World-space box around the mesh as placed now; a point at the object's position without a mesh.
    Bounds bounds() const;
};

}  // namespace rs
