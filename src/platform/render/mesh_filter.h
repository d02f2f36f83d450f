// Which mesh an object shows: a primitive by name ("Cube", "Sphere", "Cylinder", "Capsule", "Plane",
// "Quad", "Torus", "Cone") or an OBJ model by content path ("models/rotor.obj").
#pragma once

#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/mesh.h"

namespace rs {

class MeshFilter : public Component {
  public:
    static void Reflect(TypeBuilder<MeshFilter>& t);

    std::string mesh = "Cube";

    /// The mesh, loaded on first use (and again after `mesh` changes); null when it cannot be had.
    std::shared_ptr<const Mesh> sharedMesh();

  private:
    std::string loadedName_;
    std::shared_ptr<const Mesh> loaded_;
};

}  // namespace rs
