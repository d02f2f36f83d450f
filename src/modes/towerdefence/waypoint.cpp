/*
 * Hides the marker at creation by disabling its mesh and sprite renderers; the object stays active
 * and its transform readable.
 */
#include "modes/towerdefence/waypoint.h"

#include "platform/core/type_builder.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/sprite_renderer.h"

namespace rs {

RS_COMPONENT(Waypoint)

void Waypoint::Awake() {
    if (auto* mesh = GetComponent<MeshRenderer>()) mesh->SetEnabled(false);
    if (auto* sprite = GetComponent<SpriteRenderer>()) sprite->SetEnabled(false);
}

}  // namespace rs
