// Keeps an object's animation state machine playing the same state at about the same point on every peer:
// the owning peer sends what layer 0 plays and how far through its cycle it is, as a kind 8 message; the
// other peers play that state there, advancing smoothly between messages and freezing when they stop.
//
// Payload: 8|key|name|position. The name is the first clip layer 0 plays (each synchronised state carries
// its clip's name); the position is the fractional part of the state's normalized time, 0 <= position < 1.
#pragma once

#include <string>
#include <string_view>

#include "netsync/network_synchroniser.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Animator;

class GenericNetworkAnimator : public NetworkSynchroniser {
  public:
    static void Reflect(TypeBuilder<GenericNetworkAnimator>& t);

    // ---- designer fields
    /// Samples per second.
    float dataTransferRate = 10;
    /// Least progress, in whole-state cycles, worth a message.
    float sendAnimTimeDeltaThreshold = 0.05f;
    /// Advance smoothly between messages; otherwise play at the last received position.
    bool interpolateAnim = true;
    bool packageTypeReliable = false;

    // ---- state
    /// The state machine on this component's own object, found when it starts.
    Ref<Animator> anim;
    /// The playback speed when the component started.
    float animSpeed = 1;
    /// The send interval in seconds (1 / dataTransferRate), fixed when the component starts.
    float rangeTransfer = 0.1f;
    /// The state to play (received), or the clip last sent.
    std::string animStateName;
    /// The position to play, in cycles.
    float animTime = 0;
    float sentAnimTime = 0;
    float _startTime = 0;
    float _destinationTime = 0;
    float _lastUpdateTime = 0;
    float _nextBroadcastTime = 0;
    /// At least one message has been received.
    bool sync = false;

    void Start() override;
    void Update() override;

    /// One sampling step: sends what layer 0 plays once the interval is over and it moved on enough.
    void SendAnimName();
    void MessageReceived(std::string_view data) override;

  private:
    void PlayReceived(const GenericNetworkManager& manager);
    /// The fractional part of layer 0's normalized time.
    float CurrentCycle() const;

    std::string key_;
    std::string clipName_;
    std::string sendBuffer_;
};

}  // namespace rs
