// NavMeshAgent: registers with the world's navigation mesh while enabled; the mesh moves it every frame.
#include "platform/nav/nav_mesh_agent.h"

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/nav/nav_mesh.h"

namespace rs {

void NavMeshAgent::Reflect(TypeBuilder<NavMeshAgent>& t) {
    t.Field("speed", &NavMeshAgent::speed)
        .Field("angularSpeed", &NavMeshAgent::angularSpeed)
        .Field("acceleration", &NavMeshAgent::acceleration)
        .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
        .Field("radius", &NavMeshAgent::radius)
        .Field("height", &NavMeshAgent::height)
        .Field("obstacleAvoidance", &NavMeshAgent::obstacleAvoidance)
        .Field("updatePosition", &NavMeshAgent::updatePosition)
        .Field("updateRotation", &NavMeshAgent::updateRotation)
        .Field("isStopped", &NavMeshAgent::isStopped)
        .Method("ResetPath", &NavMeshAgent::ResetPath);
}
RS_COMPONENT(NavMeshAgent)

void NavMeshAgent::OnEnable() {
    // Cleared before AddAgent, so that whatever the mesh sets on the agent from there on is not
    // overwritten.
    hasPath_ = false;
    arrived_ = false;
    // A non-null mesh_ is what the other methods take as the sign that the agent is registered.
    mesh_ = &world().System<NavMesh>();
    mesh_->AddAgent(*this);
}

void NavMeshAgent::OnDisable() {
    // The removal still needs the pointer, so it is cleared afterwards; from then on the queries
    // answer false, 0 or a zero vector.
    if (mesh_) mesh_->RemoveAgent(*this);
    mesh_ = nullptr;
    hasPath_ = false;
    arrived_ = false;
}

bool NavMeshAgent::SetDestination(Vector3 target) {
    // Evaluated left to right: an unregistered agent or a target with a NaN or infinite component
    // never reaches RequestDestination.
    if (!mesh_ || !target.IsFinite() || !mesh_->RequestDestination(*this, target)) {
        // Logs only for an agent that is off the mesh; a bad target for an agent on it just gives
        // false.
        if (!IsOnNavMesh())
            LogError(gameObject().Path() +
                     ": NavMeshAgent.SetDestination needs an enabled agent on a navigation mesh");
        return false;
    }
    return true;
}

bool NavMeshAgent::Warp(Vector3 position) {
    if (!position.IsFinite()) return false;
    if (mesh_) return mesh_->WarpAgent(*this, position);
    Vector3 point;
    // mesh_ is null here and stays null: the world's mesh is fetched for this one lookup, and the
    // transform keeps the result for the next OnEnable.
    if (!world().System<NavMesh>().NearestAgentPoint(*this, position, point)) return false;
    transform().SetPosition(point);
    return true;
}

void NavMeshAgent::ResetPath() {
    if (mesh_) mesh_->StopAgent(*this);
    // Cleared even when unregistered, so HasPath is false after each call.
    hasPath_ = false;
    arrived_ = false;
}

bool NavMeshAgent::IsOnNavMesh() const {
    return mesh_ && mesh_->IsOnMesh(*this);
}

bool NavMeshAgent::PathPending() const {
    return mesh_ && mesh_->IsPathPending(*this);
}

bool NavMeshAgent::PathPartial() const {
    return mesh_ && mesh_->IsPathPartial(*this);
}

// A disabled agent reads 0 just like one without a path, so 0 alone does not prove arrival.
float NavMeshAgent::remainingDistance() const {
    return mesh_ ? mesh_->RemainingDistance(*this) : 0.0f;
}

Vector3 NavMeshAgent::velocity() const {
    return mesh_ ? mesh_->AgentVelocity(*this) : Vector3{};
}

}  // namespace rs
