/*
 * Two paths run through this component, both driven once per frame from Update. On the peer where
 * OwnedHere holds, SendData samples the pose and hands a text message to the manager. Elsewhere
 * MessageReceived turns such a message into a start pose, a destination and a time stamp, and
 * Smooth moves the object between them in later frames. The writer and the reader must agree on
 * field order and field count, which follow from transformationType and rotationType. A teleport
 * goes by remote procedures instead, and the teleporting flag holds both paths still until its
 * routine clears it.
 */
#include "netsync/generic_network_transform.h"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"

namespace rs {

namespace {

// Besides the log lines, this string goes into the manager's RPC calls next to the object and
// method names, so it is more than display text.
constexpr const char* kTypeName = "GenericNetworkTransform";
// The error text in Start spells this number out, so the two change together.
constexpr float kDefaultRate = 10;

// The Euler axes each rotation type sends, by rType: bit 0 x, bit 1 y, bit 2 z.
constexpr std::array<unsigned, 8> kAxesOf = {0b000, 0b001, 0b010, 0b100, 0b011, 0b110, 0b101, 0b111};

// A value outside the table yields no axes instead of reading past its end; a negative one becomes
// a huge index in the cast and ends up there too.
unsigned AxesOf(rType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < kAxesOf.size() ? kAxesOf[i] : 0;
}

bool Finite(Vector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

std::span<const char* const> EnumNames(tType*) {
    // The position in the list is the enumerator's value, so the order must follow tType.
    static constexpr const char* names[] = {"none", "transform", "rigidbody2D", "rigidbody3D"};
    return names;
}

std::span<const char* const> EnumNames(rType*) {
    static constexpr const char* names[] = {"none",   "x",  "y_Topdown2D", "z_Sideon2D",
                                            "xY_FPS", "yZ", "xZ",          "xYZ_Full3D"};
    return names;
}

// The two remote names are the same strings that the teleport methods pass to the manager;
// renaming one side alone breaks the pair.
void GenericNetworkTransform::Reflect(TypeBuilder<GenericNetworkTransform>& t) {
    t.Field("dataTransferRate", &GenericNetworkTransform::dataTransferRate)
        .Field("sendPositionDeltaThreshold", &GenericNetworkTransform::sendPositionDeltaThreshold)
        .Field("sendRotationDeltaThreshold", &GenericNetworkTransform::sendRotationDeltaThreshold)
        .Field("packageTypeReliable", &GenericNetworkTransform::packageTypeReliable)
        .Field("localTransform", &GenericNetworkTransform::localTransform)
        .Field("setParent", &GenericNetworkTransform::setParent)
        .Field("transformationType", &GenericNetworkTransform::transformationType)
        .Field("rotationType", &GenericNetworkTransform::rotationType)
        .Remote("Receive_RPC_Teleport", &GenericNetworkTransform::Receive_RPC_Teleport)
        .Remote("RPC_TeleportCompleteHelper", &GenericNetworkTransform::RPC_TeleportCompleteHelper);
}
RS_COMPONENT(GenericNetworkTransform)

void GenericNetworkTransform::Start() {
    nIdentity = gameObject().GetComponentInParent<GenericNetworkIdentity>();
    if (!nIdentity)
        LogError(std::string(kTypeName) + " on '" + gameObject().Path() +
                 "': no GenericNetworkIdentity on the object or above it");
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (manager) {
        manager->objectTransformList.Add(*this);
    } else {
        LogError(std::string(kTypeName) + " on '" + gameObject().Path() +
                 "': no GenericNetworkManager in the scene");
    }
    // Written as a negated comparison so that NaN is refused as well as zero and negative rates.
    // Infinity needs its own test, because its interval would be 0 and Smooth divides by the
    // interval.
    if (!(dataTransferRate > 0) || !std::isfinite(dataTransferRate)) {
        LogError(std::string(kTypeName) + " on '" + gameObject().Path() + "': dataTransferRate " +
                 RealText(dataTransferRate) + " is not a positive rate; 10 per second is used");
        dataTransferRate = kDefaultRate;
    }
    // Computed once here: a later change of dataTransferRate has no effect on sending or
    // smoothing.
    rangeTransfer = 1 / dataTransferRate;
    _startPos = transform().position();
    _startRot = transform().rotation();
    PrepareBody(manager);
}

// Decides who moves the body. It leaves body_ empty when the type is not a physics one or there is
// no body, and the other methods cope with that: SendData then sends a zero velocity.
void GenericNetworkTransform::PrepareBody(const GenericNetworkManager* manager) {
    Rigidbody* body = GetComponent<Rigidbody>();
    if (body && (gameObject().CompareTag("plusFriend") || gameObject().CompareTag("plusEnemy"))) {
        world().Destroy(body);
        // The destroyed body must not be configured or stored below; a physics type on such an
        // object therefore ends in the error.
        body = nullptr;
    }
    if (!IsPhysics()) return;
    if (!body) {
        LogError("Rigidbody needed");
        return;
    }
    body_ = body;
    if (manager && manager->IsServer()) {
        body->useGravity = true;
    } else {
        // A kinematic body ignores gravity and forces, which would otherwise pull against the
        // poses that Smooth applies.
        body->isKinematic = true;
    }
}

void GenericNetworkTransform::Update() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) return;
    // Only the host simulates the bodies; the other peers follow its messages.
    if (Rigidbody* body = body_.get(); body && IsPhysics() && manager->IsServer() && body->isKinematic) {
        // Start makes the body kinematic if this peer is not the server at that moment; this
        // releases it in the first frame in which it is.
        body->isKinematic = false;
        body->useGravity = true;
    }
    // SendData does not test teleporting itself, so this guard is what keeps the old pose from
    // being sent during a jump.
    if (!teleporting && OwnedHere(*manager)) SendData();
    Smooth(*manager);
}

Vector3 GenericNetworkTransform::CurrentPosition() const {
    return localTransform ? transform().localPosition() : transform().position();
}

Quaternion GenericNetworkTransform::CurrentRotation() const {
    return localTransform ? transform().localRotation() : transform().rotation();
}

// Takes the pose in the same space that CurrentPosition and CurrentRotation read, so their results
// can be passed back in. A position with an infinite or NaN part rejects the whole pose, rotation
// included.
void GenericNetworkTransform::Apply(Vector3 position, Quaternion rotation) {
    if (!Finite(position)) return;
    if (localTransform) {
        transform().SetLocalPosition(position);
        transform().SetLocalRotation(rotation);
    } else {
        transform().SetPositionAndRotation(position, rotation);
    }
}

// ---------------------------------------------------------------- sending

void GenericNetworkTransform::SendData() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager || !nIdentity) return;
    const float now = world().time().time();
    if (!(now > _nextBroadcastTime)) return;
    const Vector3 position = CurrentPosition();
    const Quaternion rotation = CurrentRotation();
    // The comparison is with the last sent pose, not with the last frame's, so slow drift adds up.
    // With a threshold of 0.05, steps of 0.02 give 0.02, 0.04 and then 0.06, which is sent.
    // Returning here leaves _nextBroadcastTime alone, so an object at rest is checked again next
    // frame and reports a new movement without waiting out another interval.
    if (Vector3::Distance(position, sentPosition) <= sendPositionDeltaThreshold &&
        Quaternion::Angle(rotation, sentRotation) <= sendRotationDeltaThreshold)
        return;
    sentPosition = position;
    sentRotation = rotation;
    if (transformationType == tType::none || rotationType == rType::none) {
        manager->SendString({}, packageTypeReliable);
    } else {
        if (!HasKey(key_)) key_ = Key();
        NetMessageWriter message(sendBuffer_, manager->numberFormat);
        message.Kind(NetMessageKind::Transform).Text(key_).Real(position.x).Real(position.y).Real(position.z);
        if (IsPhysics()) {
            const Rigidbody* body = body_.get();
            const Vector3 velocity = body ? body->velocity : Vector3::zero();
            // For rigidbody2D the z part is written as 0 rather than left out, so both physics
            // types have three velocity fields and the reader needs one layout.
            message.Real(velocity.x)
                .Real(velocity.y)
                .Real(transformationType == tType::rigidbody3D ? velocity.z : 0);
        }
        const Vector3 angles = rotation.eulerAngles();
        const unsigned axes = AxesOf(rotationType);
        for (int axis = 0; axis < 3; ++axis) {
            if (axes & (1u << axis)) message.Real(angles[axis] + 0.0f);  // -0 is written as 0
        }
        WriteParentField();
        message.Text(parentField_);
        manager->SendString(message.str(), packageTypeReliable);
    }
    // Counted from this frame, not from the missed deadline: a long frame delays the following
    // messages but causes no burst to catch up.
    _nextBroadcastTime = now + rangeTransfer;
}

void GenericNetworkTransform::WriteParentField() {
    const Transform* parent = setParent ? transform().parent() : nullptr;
    if (!parent) {
        parentField_ = "null";
        return;
    }
    const auto* owner = parent->gameObject().GetComponentInParent<GenericNetworkIdentity>();
    // The string is a member reused between sends, so the previous parent must be cleared before
    // appending. Without an owner the field begins with the separator.
    parentField_.clear();
    if (owner) parentField_ = owner->gameObject().name;
    parentField_ += kNetParentSeparator;
    parentField_ += parent->gameObject().name;
}

// ---------------------------------------------------------------- receiving

void GenericNetworkTransform::MessageReceived(std::string_view data) {
    const GenericNetworkIdentity* identity = nIdentity.get();
    // The authority is the source of the pose, so it must not be steered by messages about itself.
    if (!identity || identity->isLocalAuthority) return;
    const NetFields f = SplitNetFields(data);
    if (f.count < 2 || !HasKey(f[1])) return;
    if (transformationType == tType::none || rotationType == rType::none) return;
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) return;

    // Everything is read and checked before anything changes: a message that fails leaves the object as it
    // was.
    const unsigned axes = AxesOf(rotationType);
    // For example, rigidbody3D with xY_FPS has 3 position, 3 velocity and 2 angle values, 8 in
    // all; kind, key and parent make 11 fields. The largest case is 9 reals, which is the size of
    // the value array below.
    const std::size_t reals = 3 + (IsPhysics() ? 3 : 0) + static_cast<std::size_t>(std::popcount(axes));
    const std::size_t expected = 2 + reals + 1;
    auto drop = [&](const std::string& why) {
        DropOnce("Dropped network message of kind 1 for " + std::string(f[1]) + ": " + why);
    };
    if (f.count != expected) {
        drop(std::to_string(f.count) + " fields, expected " + std::to_string(expected));
        return;
    }
    std::array<float, 9> value{};
    for (std::size_t i = 0; i < reals; ++i) {
        if (!ParseReal(f[2 + i], value[i], manager->numberFormat)) {
            drop("field " + std::to_string(2 + i) + " is not a real number: " + QuoteNetText(f[2 + i]));
            return;
        }
    }
    if (setParent) {
        Transform* parent = nullptr;
        std::string why;
        if (!FindParent(f[expected - 1], parent, why)) {
            drop(why);
            return;
        }
        // Re-parenting first, so that a local pose starts from the new parent's space.
        transform().SetParent(parent, true);
    }

    const Vector3 position{value[0], value[1], value[2]};
    // Index of the first angle in value: 3 without a velocity, 6 after one.
    std::size_t next = 3;
    Vector3 velocity;
    if (IsPhysics()) {
        velocity = {value[3], value[4], value[5]};
        next = 6;
    }
    // Smoothing restarts from where the object is now, not from the old destination, so a message
    // that comes early or late causes no jump.
    _startPos = CurrentPosition();
    _startRot = CurrentRotation();
    // Angles that are not sent keep their current value: with y_Topdown2D only angles[1] is
    // replaced, by value[3] or, for a physics type, value[6].
    Vector3 angles = _startRot.eulerAngles();
    for (int axis = 0; axis < 3; ++axis) {
        if (axes & (1u << axis)) angles[axis] = value[next++];
    }
    _lastKnownVel = velocity;
    _destinationPos = position;
    _destinationRot = Quaternion::Euler(angles);
    _lastUpdateTime = world().time().time();
    received_ = true;
    arrived_ = false;
}

// Tries the object's own name as an identity first and searches the owner's subtree only if that
// fails. It writes outParent only on success and relies on the caller having checked that a
// manager exists.
bool GenericNetworkTransform::FindParent(std::string_view field, Transform*& outParent,
                                         std::string& outWhy) const {
    if (field == "null") {
        outParent = nullptr;
        return true;
    }
    const std::size_t bang = field.find(kNetParentSeparator);
    if (bang == std::string_view::npos) {
        outWhy = "parent " + QuoteNetText(field) + " is neither null nor identity!name";
        return false;
    }
    const std::string_view owner = field.substr(0, bang);
    const std::string_view name = field.substr(bang + 1);
    const GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    Transform* found = nullptr;
    if (const GenericNetworkIdentity* identity = manager->FindIdentity(name)) {
        found = &identity->transform();
    } else if (const GenericNetworkIdentity* root = manager->FindIdentity(owner)) {
        // The last object of that name in the identity's subtree, depth first.
        std::vector<Transform*> open{&root->transform()};
        while (!open.empty()) {
            Transform* t = open.back();
            open.pop_back();
            if (t->gameObject().name == name) found = t;
            const auto& children = t->children();
            // Pushed in reverse so that the first child is popped first. As later matches
            // overwrite found, this order decides which of several objects with the same name
            // wins.
            open.insert(open.end(), children.rbegin(), children.rend());
        }
    }
    if (!found) {
        outWhy = "unknown parent " + QuoteNetText(field);
        return false;
    }
    // Accepting such a parent would close a loop in the hierarchy.
    if (found->IsChildOf(transform())) {
        outWhy = "parent " + QuoteNetText(field) + " is the object itself or below it";
        return false;
    }
    outParent = found;
    return true;
}

// ---------------------------------------------------------------- smoothing

void GenericNetworkTransform::Smooth(const GenericNetworkManager& manager) {
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!received_ || teleporting || transformationType == tType::none || !identity ||
        identity->IsLocalPlayer() || manager.playerNetworkId == -1)
        return;
    const float now = world().time().time();
    // The share of the interval that has passed: with 0.1 s and a message at 2.0, a frame at 2.05
    // gives 0.5. The interval is this peer's own, so it fits the sender's only if both use the
    // same dataTransferRate.
    const float t = (now - _lastUpdateTime) / rangeTransfer;
    if (t <= 1) {
        Apply(Vector3::LerpUnclamped(_startPos, _destinationPos, t),
              Quaternion::Slerp(_startRot, _destinationRot, t));
        return;
    }
    // The interpolation ends at the received pose, not at the pose of its last frame; a body then goes on
    // from there at its last velocity.
    if (!arrived_) {
        arrived_ = true;
        // Covers the part of this frame that lies past the interval. In the same example a frame
        // at 2.125 is 0.025 s over, so a velocity of 4 adds 0.1 to the destination.
        const Vector3 beyond =
            IsPhysics() ? _lastKnownVel * (now - _lastUpdateTime - rangeTransfer) : Vector3::zero();
        Apply(_destinationPos + beyond, _destinationRot);
        return;
    }
    // Later frames add one frame's movement each and keep the rotation. Without physics nothing is
    // applied until the next message.
    if (IsPhysics()) Apply(CurrentPosition() + _lastKnownVel * world().time().deltaTime(), CurrentRotation());
}

// ---------------------------------------------------------------- teleport

void GenericNetworkTransform::Send_RPC_Teleport(Vector3 pos, Vector3 rot) {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!manager || !identity) {
        LogError(std::string(kTypeName) + " on '" + gameObject().Path() +
                 "': cannot teleport without a network identity and a GenericNetworkManager");
        return;
    }
    // Stops this peer from sending and smoothing; TeleportComplete is what clears it again.
    teleporting = true;
    StringArray args;
    // Receive_RPC_Teleport reads these by position, so the order of the six values is part of the
    // protocol.
    for (float v : {pos.x, pos.y, pos.z, rot.x, rot.y, rot.z})
        args.push_back(RealText(v, manager->numberFormat));
    manager->SendRPCArgsSimple(identity->gameObject().name, kTypeName, "Receive_RPC_Teleport", args, false);
}

void GenericNetworkTransform::Receive_RPC_Teleport(const StringArray& input) {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    const GenericNetworkIdentity* identity = nIdentity.get();
    if (!manager || !identity) return;
    const std::string prefix = "Dropped teleport of " + gameObject().Path() + ": ";
    if (input.size() != 6) {
        DropOnce(prefix + std::to_string(input.size()) + " arguments, expected 6");
        return;
    }
    std::array<float, 6> v{};
    // The six arguments are parsed before anything is changed, so a bad one leaves the pose and
    // the flag untouched.
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!ParseReal(input[i], v[i], manager->numberFormat)) {
            DropOnce(prefix + "argument " + std::to_string(i) +
                     " is not a real number: " + QuoteNetText(input[i]));
            return;
        }
    }
    teleporting = true;
    const Vector3 position{v[0], v[1], v[2]};
    const Quaternion rotation = Quaternion::Euler(v[3], v[4], v[5]);
    Apply(position, rotation);
    // Start and destination are made equal so that interpolation resumed after the jump stays at
    // the new pose instead of returning to the last message's.
    _startPos = _destinationPos = position;
    _startRot = _destinationRot = rotation;
    manager->SendRPCSimple(identity->gameObject().name, kTypeName, "RPC_TeleportCompleteHelper", true);
}

void GenericNetworkTransform::RPC_TeleportCompleteHelper() {
    StartRoutine(TeleportComplete());
}

TimedRoutine GenericNetworkTransform::TeleportComplete() {
    // The flag stays set for the rest of the frame, so an Update still to come in it neither sends
    // nor smooths.
    co_await EndOfFrame{};
    teleporting = false;
}

}  // namespace rs
