/*
 * Resets a navigating unit in two steps: OnEnable places it and switches its agent and behaviour
 * tree off, and the following Update switches them on again. Awake supplies the place and finds
 * both components.
 */
#include "modes/towerdefence/refresh_nav_agent.h"

#include "platform/anim/animator.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/nav/behaviour_tree.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_mesh_agent.h"

namespace rs {

void RefreshNavAgent::Reflect(TypeBuilder<RefreshNavAgent>& t) {
    t.Field("agent", &RefreshNavAgent::agent)
        .Field("iniPos", &RefreshNavAgent::iniPos)
        .Field("bTree", &RefreshNavAgent::bTree);
}
RS_COMPONENT(RefreshNavAgent)

void RefreshNavAgent::Awake() {
    iniPos = transform().position();
    iniLocal_ = transform().localPosition();
    if (!agent) agent = GetComponent<NavMeshAgent>();
    if (!bTree) bTree = GetComponent<BehaviourTree>();
}

void RefreshNavAgent::OnEnable() {
    const Transform* parent = transform().parent();
    // The stored offset is relative to the parent, so a stage that has moved carries the starting
    // point along; iniPos would stay behind.
    const Vector3 start = parent ? parent->TransformPoint(iniLocal_) : iniLocal_;
    NavMeshHit hit;
    if (world().System<NavMesh>().SamplePosition(start, hit, kSampleDistance, NavMesh::AllAreas)) {
        if (agent) agent->Warp(hit.position);
        LogInfo("Sampled Position");
    } else {
        LogInfo("...");
    }
    if (agent) agent->SetEnabled(false);
    if (auto* anim = gameObject().GetComponentInChildren<Animator>(true)) anim->SetFloat("Speed_f", 1.0f);
    if (bTree) bTree->SetEnabled(false);
}

void RefreshNavAgent::Update() {
    // Tested every frame, so an agent or tree that other code disables is switched on again while
    // this component runs.
    if (agent && !agent->Enabled()) agent->SetEnabled(true);
    if (bTree && !bTree->Enabled()) bTree->SetEnabled(true);
}

}  // namespace rs
