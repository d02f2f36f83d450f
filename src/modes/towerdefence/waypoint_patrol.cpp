/*
 * Splits a patrol leg between two tree actions that share `current` and `requested_`. GoToWaypoint
 * asks the agent for a path and reports arrival; WaitAtWaypoint counts the pause, advances
 * `current` and clears `requested_` so that the next walk asks anew. Without the wait action the
 * patrol would not move on from a waypoint it has reached.
 */
#include "modes/towerdefence/waypoint_patrol.h"

#include "platform/core/type_builder.h"
#include "platform/nav/behaviour_tree.h"
#include "platform/nav/nav_mesh_agent.h"

namespace rs {

void WaypointPatrol::Reflect(TypeBuilder<WaypointPatrol>& t) {
    t.Field("waypoints", &WaypointPatrol::waypoints)
        .Field("waitTime", &WaypointPatrol::waitTime)
        .Field("arriveDistance", &WaypointPatrol::arriveDistance)
        .Field("current", &WaypointPatrol::current)
        .Method("GoToWaypoint", &WaypointPatrol::GoToWaypoint)
        .Method("WaitAtWaypoint", &WaypointPatrol::WaitAtWaypoint);
}
RS_COMPONENT(WaypointPatrol)

NavMeshAgent* WaypointPatrol::Agent() {
    if (!agent_) agent_ = GetComponent<NavMeshAgent>();
    return agent_.get();
}

void WaypointPatrol::GoToWaypoint(BehaviourTask* task) {
    NavMeshAgent* agent = Agent();
    if (waypoints.empty() || !agent || !agent->Enabled() || !agent->IsOnNavMesh()) {
        // A restarted agent has forgotten its destination; ask again once it is back on the mesh.
        requested_ = false;
        task->status = BehaviourStatus::Failure;
        return;
    }
    if (current < 0 || current >= static_cast<int>(waypoints.size())) current = 0;
    const Transform* target = waypoints[static_cast<std::size_t>(current)].get();
    // An unset waypoint costs one Failure; advancing first lets the next call try the following
    // entry.
    if (!target) {
        current = (current + 1) % static_cast<int>(waypoints.size());
        task->status = BehaviourStatus::Failure;
        return;
    }
    // Asks once per leg, and again if the path is lost. Returning here keeps the distance test
    // below from judging a request made in this same call.
    if (!requested_ || !agent->HasPath()) {
        requested_ = agent->SetDestination(target->position());
        task->status = requested_ ? BehaviourStatus::Running : BehaviourStatus::Failure;
        return;
    }
    if (agent->PathPending() || agent->remainingDistance() > arriveDistance) {
        task->status = BehaviourStatus::Running;
        return;
    }
    task->status = BehaviourStatus::Success;
}

void WaypointPatrol::WaitAtWaypoint(BehaviourTask* task) {
    waited_ += task->deltaTime;
    if (waited_ < waitTime) {
        task->status = BehaviourStatus::Running;
        return;
    }
    // Time beyond `waitTime` is dropped: with a wait of 1 s and steps of 0.4 s the third call
    // succeeds at 1.2 s, and the next wait starts from 0.
    waited_ = 0.0f;
    requested_ = false;
    if (!waypoints.empty()) current = (current + 1) % static_cast<int>(waypoints.size());
    task->status = BehaviourStatus::Success;
}

}  // namespace rs
