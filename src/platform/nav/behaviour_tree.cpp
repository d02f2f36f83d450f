// BehaviourTree: evaluates the designer's node tree and dispatches actions as named method calls.
#include "platform/nav/behaviour_tree.h"

#include <algorithm>

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

// The names stand in the order of the enumerators, here and in the list below; a new enumerator
// needs its name at the same position.
std::span<const char* const> EnumNames(BehaviourNodeKind*) {
    static constexpr const char* names[] = {"Action", "Selector", "Sequence"};
    return names;
}

std::span<const char* const> EnumNames(BehaviourStatus*) {
    static constexpr const char* names[] = {"Success", "Failure", "Running"};
    return names;
}

void BehaviourNode::Reflect(RecordBuilder<BehaviourNode>& r) {
    r.Field("kind", &BehaviourNode::kind)
        .Field("method", &BehaviourNode::method)
        .Field("children", &BehaviourNode::children);
}

void BehaviourTree::Reflect(TypeBuilder<BehaviourTree>& t) {
    t.Field("root", &BehaviourTree::root)
        .Field("tickInterval", &BehaviourTree::tickInterval)
        .Method("Tick", &BehaviourTree::Tick);
}
RS_COMPONENT(BehaviourTree)

void BehaviourTree::OnEnable() {
    // Makes the first Update after enabling run the tree without waiting for the interval.
    // Clearing the time keeps what had gathered before out of the first deltaTime.
    dueNow_ = true;
    sinceTick_ = 0.0f;
}

void BehaviourTree::Update() {
    sinceTick_ += world().time().deltaTime();
    // Tick sets the time back to zero and the overshoot is dropped: with an interval of 0.2 and
    // frames of 0.15 s the tree runs every 0.3 s.
    if (!dueNow_ && sinceTick_ < tickInterval) return;
    Tick();
}

BehaviourStatus BehaviourTree::Tick() {
    BehaviourTask task;
    // Actions get all the time since the last run, not just this frame's. A Tick called by hand
    // takes that time too, and so puts off the next timed run.
    task.deltaTime = sinceTick_;
    sinceTick_ = 0.0f;
    dueNow_ = false;
    ++tickCount_;
    lastStatus_ = Run(root, 0, task);
    return lastStatus_;
}

BehaviourStatus BehaviourTree::Run(const BehaviourNode& node, int depth, BehaviourTask& task) {
    // The root has depth 0, so depths up to and including kMaxDepth run and the next one fails.
    if (depth > kMaxDepth) {
        ReportOnce("depth", "nodes nest deeper than " + std::to_string(kMaxDepth) + " levels");
        return BehaviourStatus::Failure;
    }
    switch (node.kind) {
        case BehaviourNodeKind::Action:
            return RunAction(node, task);
        case BehaviourNodeKind::Selector:
        case BehaviourNodeKind::Sequence: {
            // The status that lets the loop go on to the next child. Any other one, Running
            // included, ends the node at once. With no children a Selector fails and a Sequence
            // succeeds. No position is kept between runs, so earlier children are evaluated again
            // each time.
            const BehaviourStatus passOn = node.kind == BehaviourNodeKind::Selector
                                               ? BehaviourStatus::Failure
                                               : BehaviourStatus::Success;
            for (const BehaviourNode& child : node.children) {
                const BehaviourStatus s = Run(child, depth + 1, task);
                if (!Enabled()) return BehaviourStatus::Failure;
                if (s != passOn) return s;
            }
            return passOn;
        }
    }
    return BehaviourStatus::Failure;
}

BehaviourStatus BehaviourTree::RunAction(const BehaviourNode& node, BehaviourTask& task) {
    if (node.method.empty()) {
        ReportOnce("", "an action names no method");
        return BehaviourStatus::Failure;
    }
    // Copied: an action may add components to the object while it runs.
    std::vector<Component*> targets;
    for (const auto& c : gameObject().components()) {
        // The tree leaves itself out, so an action naming "Tick" cannot make it call itself
        // without end.
        if (c.get() != this && c->Type() && c->Type()->FindMethod(node.method)) targets.push_back(c.get());
    }
    if (targets.empty()) {
        ReportOnce(node.method, "no component has the action method '" + node.method + "'");
        return BehaviourStatus::Failure;
    }
    BehaviourStatus result = BehaviourStatus::Success;
    for (Component* c : targets) {
        const MethodInfo* m = c->Type()->FindMethod(node.method);
        // Each component gets a fresh task, so a status set by one is not seen by the next.
        // Running, Failure, Success add up to Failure, whatever their order.
        BehaviourTask own;
        own.deltaTime = task.deltaTime;
        std::string error;
        bool called = false;
        if (m->argForm == "none") {
            called = m->invoke(*c, {}, error);
        } else if (m->argForm == "record") {
            called = m->invoke(*c, RecordArg(&own), error);
        } else {
            error = "takes an argument of form " + m->argForm;
        }
        if (!called) {
            ReportOnce(node.method, "action method '" + node.method + "' of " + c->TypeName() +
                                        " must take no argument or a BehaviourTask*: " + error);
            return BehaviourStatus::Failure;
        }
        // Several answering components: any failure fails the action, else any running keeps it running.
        if (own.status == BehaviourStatus::Failure) {
            result = BehaviourStatus::Failure;
        } else if (own.status == BehaviourStatus::Running && result == BehaviourStatus::Success) {
            result = BehaviourStatus::Running;
        }
        if (!Enabled()) break;
    }
    return result;
}

void BehaviourTree::ReportOnce(const std::string& key, const std::string& message) {
    // Keys stay for the component's life, so disabling and enabling does not log again. Different
    // problems with the same method share one key and give one message.
    if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
    reported_.push_back(key);
    LogError(gameObject().Path() + ": BehaviourTree: " + message);
}

}  // namespace rs
