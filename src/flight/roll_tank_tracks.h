// Scrolling tank tracks: the track mesh's texture slides by the distance its object moved this frame,
// backwards when it drove forwards, so the tracks seem to roll on the ground.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/mesh_renderer.h"

namespace rs {

class Roll_Tank_Tracks : public Component {
  public:
    static void Reflect(TypeBuilder<Roll_Tank_Tracks>& t);

    /// The offset wraps into -kWrap .. kWrap.
    static constexpr float kWrap = 10.0f;

    float scrollSpeed = 18.0f;
    /// World positions of the last frame and this one; the first frame measures from the origin.
    Vector3 oldPosition;
    Vector3 newPosition;
    /// Signed distance moved this frame: negative when moving forwards.
    float distance = 0.0f;
    /// Texture offset along v of both the main texture and the normal map.
    float offset = 0.0f;
    /// The renderer of the track mesh.
    Ref<MeshRenderer> rend;

    void Update() override;
};

}  // namespace rs
