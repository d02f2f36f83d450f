// Gives an object a copy of its box collider on a layer of its own: at start an empty template is placed
// where the object is, named "<name>_ExtraCollider", tagged and layered, put under the object tagged
// `colliderParentTag`, given a copy of the box and made to follow the object (FixToTarget).
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class DuplicateCollider : public Component {
  public:
    static void Reflect(TypeBuilder<DuplicateCollider>& t);

    std::string colliderParentTag = "ExtraCollidersParent";
    std::string colliderTag = "ExtraCollider";
    /// Name of the copy's layer.
    std::string colliderLayer = "ExtraColliders";
    /// The empty object the copy is made from.
    TemplateRef colliderEmptyPrefab;
    /// The copy, once made.
    Ref<SceneObject> colliderInstance;

    void Start() override;
};

}  // namespace rs
