/*
 * Copies the target's pose into the grid graph's fields each frame; without a graph or a target
 * nothing is changed.
 */
#include "arstage/fix_grid_to_object.h"

#include "platform/core/type_builder.h"
namespace rs {

void FixGridToObject::Reflect(TypeBuilder<FixGridToObject>& t) {
    t.Field("path", &FixGridToObject::path)
        .Field("target", &FixGridToObject::target)
        .Field("positionOffset", &FixGridToObject::positionOffset);
}
RS_COMPONENT(FixGridToObject)

void FixGridToObject::Awake() {
    if (!path) path = GetComponent<GridGraph>();
}

void FixGridToObject::Update() {
    if (!path || !target) return;
    // The offset is added in world axes, so it does not turn with the target.
    path->center = target->position() + positionOffset;
    path->rotation = target->eulerAngles();
}

}  // namespace rs
