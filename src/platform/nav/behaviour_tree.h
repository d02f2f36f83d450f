// A small behaviour tree for stage units: selectors, sequences and actions that call the unit's own
// methods by name. It runs from the root every frame (or every `tickInterval` seconds) while enabled.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

enum class BehaviourStatus { Success, Failure, Running };

/// Selector: runs children in order until one does not fail. Sequence: runs children in order while they
/// succeed. Action: calls `method` on every component of the tree's object that has it.
enum class BehaviourNodeKind { Action, Selector, Sequence };
std::span<const char* const> EnumNames(BehaviourNodeKind*);
std::span<const char* const> EnumNames(BehaviourStatus*);

/// What an action method taking a record receives (`void Chase(BehaviourTask* task)`); it reports through
/// `status`, which stays Success when the method leaves it alone. Methods without an argument succeed.
/// The pointer is valid only during the call.
struct BehaviourTask {
    BehaviourStatus status = BehaviourStatus::Success;
    /// Game seconds since the tree's previous run.
    float deltaTime = 0.0f;
};

/// One node as designers write it: {"kind": "Sequence", "children": [{"method": "SeeTower"}, ...]}.
struct BehaviourNode {
    BehaviourNodeKind kind = BehaviourNodeKind::Action;
    std::string method;
    std::vector<BehaviourNode> children;

    static void Reflect(RecordBuilder<BehaviourNode>& r);
};

class BehaviourTree final : public Component {
  public:
    static constexpr int kMaxDepth = 32;

    BehaviourNode root{BehaviourNodeKind::Selector, {}, {}};
    /// Seconds of game time between runs; 0 runs every frame.
    float tickInterval = 0.0f;

    static void Reflect(TypeBuilder<BehaviourTree>& t);

    void OnEnable() override;
    void Update() override;

    /// Runs the tree once now. Stops early (Failure) if an action disables the tree.
    BehaviourStatus Tick();
    BehaviourStatus lastStatus() const { return lastStatus_; }
    int tickCount() const { return tickCount_; }

  private:
    BehaviourStatus Run(const BehaviourNode& node, int depth, BehaviourTask& task);
    BehaviourStatus RunAction(const BehaviourNode& node, BehaviourTask& task);
    void ReportOnce(const std::string& key, const std::string& message);

    BehaviourStatus lastStatus_ = BehaviourStatus::Failure;
    float sinceTick_ = 0.0f;
    bool dueNow_ = true;
    int tickCount_ = 0;
    std::vector<std::string> reported_;  // problems already logged, so a broken tree does not flood the log
};

}  // namespace rs
