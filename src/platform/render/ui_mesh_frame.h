// A 3D element of the interface: an interface rectangle that shows a set of mesh renderers (a model below
// it in the hierarchy) inside its frame. Every frame it places its content (a child without a rectangle of
// its own) in front of the camera, `distance` units along the ray through the rectangle's centre and turned
// like the camera, and scales it evenly so that the renderers' box fills the rectangle (less `padding`) in
// its tighter direction, centred. The models below the content keep their own local pose.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/mesh.h"
#include "platform/ui/ui_types.h"

namespace rs {

class Camera;
class MeshRenderer;

class UiMeshFrame : public Component {
  public:
    static void Reflect(TypeBuilder<UiMeshFrame>& t);

    /// What is moved and scaled; the first child when not set.
    Ref<Transform> content;
    /// The camera the model is shown to; the main camera when not set.
    Ref<Camera> camera;
    /// World units in front of the camera.
    float distance = 0.6f;
    /// Share of the rectangle left free around the model, in its tighter direction.
    float padding = 0.1f;

    /// The renderers to fit from now on (those that go away are dropped); none shows nothing to fit.
    void SetRenderers(const std::vector<MeshRenderer*>& renderers);
    const std::vector<Ref<MeshRenderer>>& renderers() const { return renderers_; }

    /// Places and scales the frame for the camera and rectangle as they are now.
    void Fit();

    void LateUpdate() override;

  private:
    Transform* Content() const;
    static constexpr int kFitPasses = 3;

    static void Place(Transform& moved, Vector3 position, Quaternion rotation, float scale);
    /// The screen rectangle of the box `local` of `space` as the camera sees it; empty when any corner is
    /// behind the camera.
    static UiRect ProjectedRect(const Camera& cam, const Transform& space, const Bounds& local);
    /// The renderers' box in the content's own space; false when there is nothing to fit.
    bool LocalBounds(const Transform& space, Bounds& outBounds) const;

    std::vector<Ref<MeshRenderer>> renderers_;
};

}  // namespace rs
