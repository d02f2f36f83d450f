// A unit that walks the world's navigation mesh: set a destination and the crowd steers it there around
// obstacles and other agents, at its speed and acceleration, turning it to face where it goes.
#pragma once

#include <limits>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class NavMesh;

/// Enabling puts the agent on the mesh at its transform's position; disabling takes it off (the
/// destination is forgotten). Moving the transform from outside teleports the agent.
class NavMeshAgent final : public Component {
  public:
    float speed = 3.5f;
    /// Degrees per second the agent turns towards its direction of travel.
    float angularSpeed = 120.0f;
    float acceleration = 8.0f;
    /// The agent stops this close to the end of its path.
    float stoppingDistance = 0.0f;
    float radius = 0.5f;
    float height = 2.0f;
    /// Steer early around other agents and walls (velocity sampling); without it agents only push apart
    /// and two walking head-on can block each other. Off for the last four radii of a path.
    bool obstacleAvoidance = true;
    bool updatePosition = true;
    bool updateRotation = true;
    /// Holds the agent where it is without forgetting its path.
    bool isStopped = false;

    static void Reflect(TypeBuilder<NavMeshAgent>& t);

    void OnEnable() override;
    void OnDisable() override;

    /// Asks for a path to `target` (projected onto the mesh near it); false when the agent is off the mesh
    /// or no mesh point is near the target.
    bool SetDestination(Vector3 target);
    Vector3 destination() const { return destination_; }
    /// Moves the agent to the mesh point nearest `position`, keeping its destination; false (nothing moves)
    /// when no mesh point is in reach. Works on a disabled agent too: it is placed there when enabled.
    bool Warp(Vector3 position);
    /// Forgets the destination; the agent slows to a stop.
    void ResetPath();

    bool IsOnNavMesh() const;
    bool HasPath() const { return hasPath_; }
    bool PathPending() const;
    /// True while the agent's path ends short of its destination (the destination is not reachable).
    bool PathPartial() const;
    /// Distance along the path to its end; infinity while a path is being searched, 0 without one.
    float remainingDistance() const;
    Vector3 velocity() const;

  private:
    friend class NavMesh;
    NavMesh* mesh_ = nullptr;  // set while the agent is registered with the world's mesh
    Vector3 destination_{};
    bool hasPath_ = false;
    bool arrived_ = false;
};

}  // namespace rs
