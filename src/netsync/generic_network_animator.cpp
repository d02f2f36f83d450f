/*
 * Samples layer 0 on the owning peer and replays the received samples on the others. Update drives
 * both halves: SendAnimName throttles by time and by progress, while MessageReceived only
 * validates and stores a target that PlayReceived then approaches frame by frame. Start must have
 * run first, since it finds the animator and identity and fixes the interval both halves use.
 */
#include "netsync/generic_network_animator.h"

#include <cmath>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/anim/animator.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

namespace {

constexpr float kDefaultRate = 10;
constexpr std::size_t kAnimatorFields = 4;

// Drops whole cycles: 2.75 gives 0.75, and -0.25 also gives 0.75 because floor rounds down.
// Infinity and NaN give 0.
float Fraction(float cycles) {
    return std::isfinite(cycles) ? cycles - std::floor(cycles) : 0.0f;
}

}  // namespace

void GenericNetworkAnimator::Reflect(TypeBuilder<GenericNetworkAnimator>& t) {
    t.Field("dataTransferRate", &GenericNetworkAnimator::dataTransferRate)
        .Field("sendAnimTimeDeltaThreshold", &GenericNetworkAnimator::sendAnimTimeDeltaThreshold)
        .Field("interpolateAnim", &GenericNetworkAnimator::interpolateAnim)
        .Field("packageTypeReliable", &GenericNetworkAnimator::packageTypeReliable);
}
RS_COMPONENT(GenericNetworkAnimator)

void GenericNetworkAnimator::Start() {
    const std::string where = "GenericNetworkAnimator on '" + gameObject().Path() + "': ";
    nIdentity = gameObject().GetComponentInParent<GenericNetworkIdentity>();
    if (!nIdentity) LogError(where + "no GenericNetworkIdentity on the object or above it");
    if (GenericNetworkManager* manager = world().Instance<GenericNetworkManager>()) {
        manager->objectAnimatorList.Add(*this);
    } else {
        LogError(where + "no GenericNetworkManager in the scene");
    }
    anim = GetComponent<Animator>();
    if (anim) {
        // Remembered because PlayReceived sets the speed to 0 when it freezes the animation and
        // needs this value to resume.
        animSpeed = anim->speed;
    } else {
        LogError(where + "no Animator on the object");
    }
    // The negated comparison also catches NaN. Zero would make the interval below infinite, and an
    // infinite rate would make it 0, by which PlayReceived divides.
    if (!(dataTransferRate > 0) || !std::isfinite(dataTransferRate)) {
        LogError(where + "dataTransferRate " + RealText(dataTransferRate) +
                 " is not a positive rate; 10 per second is used");
        dataTransferRate = kDefaultRate;
    }
    rangeTransfer = 1 / dataTransferRate;
}

void GenericNetworkAnimator::Update() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager || !anim) return;
    if (OwnedHere(*manager)) SendAnimName();
    PlayReceived(*manager);
}

float GenericNetworkAnimator::CurrentCycle() const {
    return Fraction(anim->GetCurrentAnimatorStateInfo(0).normalizedTime);
}

void GenericNetworkAnimator::SendAnimName() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    Animator* animator = anim.get();
    if (!manager || !animator || !nIdentity) return;
    const float f = CurrentCycle();
    // The state looped or changed: progress counts on from one cycle back.
    if (sentAnimTime > f) sentAnimTime -= 1;
    const float now = world().time().time();
    // Both conditions must hold, so an animation standing still sends nothing however long the
    // interval has been over. Last sent at 0.9 and now at 0.1, `sentAnimTime` has become -0.1 and
    // the progress is 0.2, above the default threshold of 0.05.
    if (!(now > _nextBroadcastTime) || !(f - sentAnimTime > sendAnimTimeDeltaThreshold)) return;
    clipName_ = animator->CurrentClipName(0);
    // Layer 0 plays nothing: there is no state the others could play.
    if (clipName_.empty()) return;
    animStateName = clipName_;
    sentAnimTime = f;
    if (!HasKey(key_)) key_ = Key();
    NetMessageWriter message(sendBuffer_, manager->numberFormat);
    message.Kind(NetMessageKind::Animator).Text(key_).Text(animStateName).Real(f);
    manager->SendString(message.str(), packageTypeReliable);
    // Moved on only after a send, so a sample skipped for lack of progress can go out in any later
    // frame.
    _nextBroadcastTime = now + rangeTransfer;
}

void GenericNetworkAnimator::MessageReceived(std::string_view data) {
    const GenericNetworkIdentity* identity = nIdentity.get();
    Animator* animator = anim.get();
    if (!identity || identity->isLocalAuthority || !animator) return;
    const NetFields f = SplitNetFields(data);
    int kind = 0;
    // Another kind or another object's key is ignored without a report; only a message meant for
    // this object reaches the checks that call `drop`. The count is tested first because f[1] is
    // read here.
    if (f.count < 2 || !ParseInt(f[0], kind) || kind != static_cast<int>(NetMessageKind::Animator) ||
        !HasKey(f[1]))
        return;
    const GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) return;
    auto drop = [&](const std::string& why) {
        DropOnce("Dropped network message of kind 8 for " + std::string(f[1]) + ": " + why);
    };
    if (f.count != kAnimatorFields) {
        drop(std::to_string(f.count) + " fields, expected " + std::to_string(kAnimatorFields));
        return;
    }
    float position = 0;
    if (!ParseReal(f[3], position, manager->numberFormat)) {
        drop("field 3 is not a real number: " + QuoteNetText(f[3]));
        return;
    }
    if (!(position >= 0 && position < 1)) {
        drop("position " + QuoteNetText(f[3]) + " is not within a cycle (0 to 1)");
        return;
    }
    // The last check before any playback field changes, so a rejected message leaves the current
    // target playing.
    if (!animator->HasState(0, f[2])) {
        drop("unknown state " + QuoteNetText(f[2]));
        return;
    }
    // Blending starts from where this peer's animation is now, not from the previous target, which
    // avoids a jump if that target was not reached.
    _startTime = CurrentCycle();
    animStateName.assign(f[2]);
    animTime = _destinationTime = position;
    sync = true;
    _lastUpdateTime = world().time().time();
}

void GenericNetworkAnimator::PlayReceived(const GenericNetworkManager& manager) {
    if (!sync || manager.playerNetworkId == -1) return;
    Animator& animator = *anim;
    if (interpolateAnim) {
        // Share of this peer's own send interval since the last message. At 10 per second, going
        // from 0.9 to 0.1, the start becomes -0.1, and after 0.05 s t is 0.5 and the position 0.
        // If the sender's interval is longer than the one here, playback freezes between messages.
        const float t = (world().time().time() - _lastUpdateTime) / rangeTransfer;
        if (t > 1) {
            animator.speed = 0;  // frozen until the next message
            return;
        }
        // A wrap from the end of a cycle to its start moves forward.
        if (_startTime > _destinationTime) _startTime -= 1;
        animTime = _startTime + (_destinationTime - _startTime) * t;
        animator.speed = animSpeed;
    }
    // Runs each frame, so with interpolation off the state is held at the last received position.
    animator.Play(animStateName, 0, animTime);
}

}  // namespace rs
