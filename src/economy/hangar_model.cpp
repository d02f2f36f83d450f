/*
 * Builds a display-only copy of a helicopter template. The template is instantiated under an
 * inactive holder, its object tree is copied recursively with just the mesh components, and the
 * holder is then destroyed. The copy hangs below the caller's parent, so it outlives the holder.
 */
#include "economy/hangar_model.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"

namespace rs {

namespace {

SceneObject& CopyVisuals(World& world, const SceneObject& from, Transform& parent, int layer) {
    SceneObject& copy = world.CreateObject(from.name, &parent);
    copy.layer = layer;
    copy.transform().SetLocalPosition(from.transform().localPosition());
    copy.transform().SetLocalRotation(from.transform().localRotation());
    copy.transform().SetLocalScale(from.transform().localScale());
    // An object without mesh components is still copied, as an empty node, because its children's
    // local poses depend on it.
    for (const auto& c : from.components()) {
        if (dynamic_cast<const MeshFilter*>(c.get()) || dynamic_cast<const MeshRenderer*>(c.get()))
            copy.AddCopyOf(*c);
    }
    for (const Transform* child : from.transform().children())
        CopyVisuals(world, child->gameObject(), copy.transform(), layer);
    return copy;
}

}  // namespace

SceneObject* ShowTemplateModel(World& world, std::string_view templateName, Transform& parent) {
    // Instantiated below an inactive holder, the template's components never wake.
    SceneObject& holder = world.CreateObject("HangarModelSource");
    // The holder must be inactive before Instantiate, or the template's components would wake.
    holder.SetActive(false);
    SceneObject* source = world.Instantiate(templateName, &holder.transform());
    SceneObject* model = nullptr;
    if (source) {
        const int uiLayer = world.NameToLayer("UI");
        // A negative result means there is no layer of that name; the model then goes on layer 0.
        model = &CopyVisuals(world, *source, parent, uiLayer < 0 ? 0 : uiLayer);
    }
    // This also removes the instantiated template, and it runs whether or not the template was
    // found.
    world.Destroy(&holder);
    return model;
}

}  // namespace rs
