/*
 * Builds the extra collider once, at start, and then leaves its movement to the FixToTarget
 * component added last. The steps after the instantiation are independent: a missing layer, parent
 * or box leaves out that step only.
 */
#include "arstage/duplicate_collider.h"

#include "arstage/component_helper.h"
#include "arstage/fix_to_target.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"

namespace rs {

void DuplicateCollider::Reflect(TypeBuilder<DuplicateCollider>& t) {
    t.Field("colliderParentTag", &DuplicateCollider::colliderParentTag)
        .Field("colliderTag", &DuplicateCollider::colliderTag)
        .Field("colliderLayer", &DuplicateCollider::colliderLayer)
        .Field("colliderEmptyPrefab", &DuplicateCollider::colliderEmptyPrefab)
        .Field("colliderInstance", &DuplicateCollider::colliderInstance);
}
RS_COMPONENT(DuplicateCollider)

void DuplicateCollider::Start() {
    if (colliderEmptyPrefab.empty()) return;
    SceneObject* copy =
        world().Instantiate(colliderEmptyPrefab.name, transform().position(), transform().rotation());
    if (!copy) return;
    colliderInstance = copy;
    copy->name = gameObject().name + "_ExtraCollider";
    copy->SetTag(colliderTag);
    int layer = world().NameToLayer(colliderLayer);
    // A negative index means the name is unknown; the copy then keeps its template's layer and the
    // setup goes on.
    if (layer >= 0)
        copy->layer = layer;
    else
        LogError("DuplicateCollider on '" + gameObject().Path() + "': no layer named '" + colliderLayer +
                 "'");
    if (SceneObject* parent = world().FindWithTag(colliderParentTag))
        copy->transform().SetParent(&parent->transform(), true);
    // Only a plain BoxCollider is copied; for a derived class the helper returns null and the copy
    // stays without a box.
    if (auto* box = GetComponent<BoxCollider>()) ComponentHelper::AddComponent(*copy, *box);
    // From its first update on, this overwrites the copy's position, rotation and local scale
    // every frame.
    copy->AddComponent<FixToTarget>().target = &transform();
}

}  // namespace rs
