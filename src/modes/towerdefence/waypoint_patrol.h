// The behaviour-tree actions of a patrolling stage unit: it walks its navigation-mesh agent from waypoint
// to waypoint in order, waits a moment at each and starts over after the last.
//   {"kind": "Sequence", "children": [{"method": "GoToWaypoint"}, {"method": "WaitAtWaypoint"}]}
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class NavMeshAgent;
struct BehaviourTask;

class WaypointPatrol : public Component {
  public:
    static void Reflect(TypeBuilder<WaypointPatrol>& t);

    std::vector<Ref<Transform>> waypoints;
    /// Seconds spent at each waypoint.
    float waitTime = 1.0f;
    /// Closer than this (along the path) counts as arrived.
    float arriveDistance = 0.05f;
    /// The waypoint walked to now.
    int current = 0;

    /// Running while walking to the current waypoint, Success on arrival, Failure without an agent on the
    /// mesh or without waypoints.
    void GoToWaypoint(BehaviourTask* task);
    /// Running until `waitTime` has passed at the waypoint, then Success and the next waypoint is current.
    void WaitAtWaypoint(BehaviourTask* task);

  private:
    NavMeshAgent* Agent();
    Ref<NavMeshAgent> agent_;
    bool requested_ = false;
    float waited_ = 0.0f;
};

}  // namespace rs
