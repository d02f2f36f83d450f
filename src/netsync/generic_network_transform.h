// Makes an object move the same way on every peer: the owning peer samples its pose (and a physics body's
// velocity) at a fixed rate and sends it as a kind 1 message when it moved enough; the other peers move the
// object smoothly to each received pose over one send interval, a physics body then goes on at its last
// velocity until the next message. It can follow the owner's re-parenting and jump on every peer at once
// (the teleport). docs/netsync.md gives the payload.
//
// Payload: 1|key|px|py|pz|[vx|vy|vz|]angles|parent. The velocity is there for the physics types only; the
// angles are the Euler angles (degrees) that `rotationType` names, in x, y, z order; the parent is "null" or
// the name of the nearest identity at or above the parent, "!", the parent's own name.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "netsync/network_synchroniser.h"
#include "platform/core/quaternion.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class GenericNetworkManager;
class Rigidbody;

/// What is synchronised.
enum class tType { none = 0, transform = 1, rigidbody2D = 2, rigidbody3D = 3 };
std::span<const char* const> EnumNames(tType*);

/// Which Euler angles are sent.
enum class rType {
    none = 0,
    x = 1,
    y_Topdown2D = 2,
    z_Sideon2D = 3,
    xY_FPS = 4,
    yZ = 5,
    xZ = 6,
    xYZ_Full3D = 7
};
std::span<const char* const> EnumNames(rType*);

class GenericNetworkTransform : public NetworkSynchroniser {
  public:
    static void Reflect(TypeBuilder<GenericNetworkTransform>& t);

    // ---- designer fields
    /// Samples per second.
    float dataTransferRate = 10;
    /// Least movement (scene units) and least turn (degrees) worth a message.
    float sendPositionDeltaThreshold = 0.05f;
    float sendRotationDeltaThreshold = 2;
    bool packageTypeReliable = false;
    /// Position and rotation are taken and applied relative to the parent; otherwise in world space.
    bool localTransform = false;
    /// The parent is sent and followed.
    bool setParent = false;
    tType transformationType = tType::transform;
    rType rotationType = rType::xYZ_Full3D;

    // ---- state
    /// The send interval in seconds (1 / dataTransferRate), fixed when the component starts.
    float rangeTransfer = 0.1f;
    /// A teleport is in progress: nothing is sent or smoothed.
    bool teleporting = false;
    Vector3 sentPosition;
    Quaternion sentRotation;
    Vector3 _startPos;
    Quaternion _startRot;
    Vector3 _destinationPos;
    Quaternion _destinationRot;
    Vector3 _lastKnownVel;
    float _lastUpdateTime = 0;
    float _nextBroadcastTime = 0;

    void Start() override;
    void Update() override;

    /// One sampling step: sends the pose when the interval is over and the object moved or turned enough.
    void SendData();
    void MessageReceived(std::string_view data) override;

    /// Jumps the object to `pos` and the Euler angles `rot` (local or world per `localTransform`) on every
    /// other peer, without smoothing; this copy stays where it is.
    void Send_RPC_Teleport(Vector3 pos, Vector3 rot);
    /// Remote procedure: px, py, pz, rx, ry, rz.
    void Receive_RPC_Teleport(const StringArray& input);
    /// Remote procedure: the teleport is over at the end of this frame.
    void RPC_TeleportCompleteHelper();
    TimedRoutine TeleportComplete();

  private:
    bool IsPhysics() const {
        return transformationType == tType::rigidbody2D || transformationType == tType::rigidbody3D;
    }
    void Smooth(const GenericNetworkManager& manager);
    void PrepareBody(const GenericNetworkManager* manager);
    Vector3 CurrentPosition() const;
    Quaternion CurrentRotation() const;
    void Apply(Vector3 position, Quaternion rotation);
    /// The parent field for the current parent; "null" without `setParent` or parent.
    void WriteParentField();
    /// Resolves a received parent field; false (with `outWhy`) when no such parent can be had.
    bool FindParent(std::string_view field, Transform*& outParent, std::string& outWhy) const;

    /// The body of the physics types (the engine's one kind of body also serves `rigidbody2D`, in the xy
    /// plane).
    Ref<Rigidbody> body_;
    /// A message has arrived since the component started: before it there is nothing to smooth to.
    bool received_ = false;
    /// The interpolation of the last message is over and the object was put at its destination.
    bool arrived_ = false;
    std::string key_;
    std::string parentField_;
    std::string sendBuffer_;
};

}  // namespace rs
