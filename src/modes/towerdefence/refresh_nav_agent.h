// A stage unit driven by a navigation-mesh agent and a behaviour tree that starts over from its initial
// place each time it is enabled: the agent is put on the mesh point nearest that place (within 500 units)
// and both the agent and the tree are switched back on in the next frame. The initial place moves with the
// stage.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class BehaviourTree;
class NavMeshAgent;

class RefreshNavAgent : public Component {
  public:
    static void Reflect(TypeBuilder<RefreshNavAgent>& t);

    /// How far from the initial place the mesh is searched.
    static constexpr float kSampleDistance = 500.0f;

    Ref<NavMeshAgent> agent;
    /// Its position at creation.
    Vector3 iniPos;
    Ref<BehaviourTree> bTree;

    void Awake() override;
    void OnEnable() override;
    void Update() override;

  private:
    Vector3 iniLocal_;
};

}  // namespace rs
