// BehaviourTree: selector and sequence outcomes, actions called by name, ticking, enable and disable.
#include "platform/nav/behaviour_tree.h"

#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

/// A unit whose actions record that they ran and answer what the test asks.
class TreeTestUnit : public Component {
  public:
    // The status See reports; tests change it to steer the tree.
    BehaviourStatus seeResult = BehaviourStatus::Success;
    // Names of the actions in the order they ran, which shows what the tree skipped as well as
    // what it called.
    std::vector<std::string> calls;
    // The deltaTime handed to each See call, one entry per call.
    std::vector<float> seeDeltas;

    static void Reflect(TypeBuilder<TreeTestUnit>& t) {
        // Action nodes find methods by these names. Count is listed too, so that it is found and
        // then refused for its argument instead of being reported as missing.
        t.Method("See", &TreeTestUnit::See)
            .Method("Shoot", &TreeTestUnit::Shoot)
            .Method("Walk", &TreeTestUnit::Walk)
            .Method("Halt", &TreeTestUnit::Halt)
            .Method("Count", &TreeTestUnit::Count);
    }
    // An action answers by writing to the task's status, since it has no return value.
    void See(BehaviourTask* task) {
        calls.push_back("See");
        seeDeltas.push_back(task->deltaTime);
        task->status = seeResult;
    }
    // Takes no task and so cannot set a status; the tree counts such a call as success.
    void Shoot() { calls.push_back("Shoot"); }
    // Reports Running at every call, so a tree that reaches it never finishes with success.
    void Walk(BehaviourTask* task) {
        calls.push_back("Walk");
        task->status = BehaviourStatus::Running;
    }
    // Switches the tree off from inside its own run, to test that the run ends there.
    void Halt() {
        calls.push_back("Halt");
        GetComponent<BehaviourTree>()->SetEnabled(false);
    }
    // The int parameter is the point: an action may take nothing or a BehaviourTask*.
    void Count(int) {}
};
RS_COMPONENT(TreeTestUnit)

/// A second component answering "See" on the same object.
class TreeTestEyes : public Component {
  public:
    BehaviourStatus seeResult = BehaviourStatus::Success;
    // Number of times this component was asked.
    int looked = 0;
    static void Reflect(TypeBuilder<TreeTestEyes>& t) { t.Method("See", &TreeTestEyes::See); }
    void See(BehaviourTask* task) {
        ++looked;
        task->status = seeResult;
    }
};
RS_COMPONENT(TreeTestEyes)

namespace {

using Kind = BehaviourNodeKind;
using Calls = std::vector<std::string>;

// The braces fill a node in the order kind, method, children. An action has a method and no
// children; the two builders below do the reverse.
BehaviourNode Act(std::string method) {
    return {Kind::Action, std::move(method), {}};
}
BehaviourNode Seq(std::vector<BehaviourNode> children) {
    return {Kind::Sequence, "", std::move(children)};
}
BehaviourNode Sel(std::vector<BehaviourNode> children) {
    return {Kind::Selector, "", std::move(children)};
}

// Members are initialised in the order they are declared, so the world must come first, then the
// object, then its components. The unit sits on the tree's own object, where the tree looks for
// its actions.
class TreeFixture : public ::testing::Test {
  protected:
    std::unique_ptr<World> world = testing::MakeWorld();
    SceneObject& object = world->CreateObject("Unit");
    TreeTestUnit& unit = object.AddComponent<TreeTestUnit>();
    BehaviourTree& tree = object.AddComponent<BehaviourTree>();
};

TEST_F(TreeFixture, SelectorsAndSequencesCombineTheirChildren) {
    struct Case {
        const char* what;
        BehaviourNode root;
        BehaviourStatus see;
        BehaviourStatus expected;
        Calls calls;
    };
    // For "selector falls through failures", See fails, so the sequence stops before Shoot; the
    // selector then tries Walk, whose Running becomes the result. In the last case Halt disables
    // the tree, so neither Shoot nor the selector's other branch runs and the result is Failure.
    const Case cases[] = {
        {"sequence runs on while children succeed",
         Seq({Act("See"), Act("Shoot")}),
         BehaviourStatus::Success,
         BehaviourStatus::Success,
         {"See", "Shoot"}},
        {"sequence stops at a failure",
         Seq({Act("See"), Act("Shoot")}),
         BehaviourStatus::Failure,
         BehaviourStatus::Failure,
         {"See"}},
        {"sequence stops at a running child",
         Seq({Act("Walk"), Act("Shoot")}),
         BehaviourStatus::Success,
         BehaviourStatus::Running,
         {"Walk"}},
        {"selector stops at the first success",
         Sel({Act("See"), Act("Walk")}),
         BehaviourStatus::Success,
         BehaviourStatus::Success,
         {"See"}},
        {"selector falls through failures",
         Sel({Seq({Act("See"), Act("Shoot")}), Act("Walk")}),
         BehaviourStatus::Failure,
         BehaviourStatus::Running,
         {"See", "Walk"}},
        {"selector passes a running child on",
         Sel({Act("See"), Act("Shoot")}),
         BehaviourStatus::Running,
         BehaviourStatus::Running,
         {"See"}},
        {"empty selector fails", Sel({}), BehaviourStatus::Success, BehaviourStatus::Failure, {}},
        {"empty sequence succeeds", Seq({}), BehaviourStatus::Success, BehaviourStatus::Success, {}},
        {"an action disabling the tree ends the run",
         Sel({Seq({Act("Halt"), Act("Shoot")}), Act("Walk")}),
         BehaviourStatus::Success,
         BehaviourStatus::Failure,
         {"Halt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.root = c.root;
        // The Halt case leaves the tree disabled, which would spoil a case added after it.
        tree.SetEnabled(true);
        unit.seeResult = c.see;
        unit.calls.clear();
        // Tick is called directly, so each case gets exactly one run without stepping the world.
        EXPECT_EQ(tree.Tick(), c.expected);
        EXPECT_EQ(tree.lastStatus(), c.expected);
        EXPECT_EQ(unit.calls, c.calls);
    }
    // Failing, being empty and being disabled in mid-run are ordinary outcomes, not errors.
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

// Two components on the object have a See method, and the node's result is made from both answers.
TEST_F(TreeFixture, EveryComponentWithTheActionIsAskedAndAnyFailureFails) {
    auto& eyes = object.AddComponent<TreeTestEyes>();
    tree.root = Seq({Act("See"), Act("Shoot")});
    // The unit still answers Success, so the Failure can only come from the eyes.
    eyes.seeResult = BehaviourStatus::Failure;
    EXPECT_EQ(tree.Tick(), BehaviourStatus::Failure);
    EXPECT_EQ(eyes.looked, 1);
    // The unit was asked as well, and the failed node kept the sequence from reaching Shoot.
    EXPECT_EQ(unit.calls, (Calls{"See"}));
    eyes.seeResult = BehaviourStatus::Running;
    // One Running and one Success make Running, so the sequence waits.
    EXPECT_EQ(tree.Tick(), BehaviourStatus::Running);
    eyes.seeResult = BehaviourStatus::Success;
    EXPECT_EQ(tree.Tick(), BehaviourStatus::Success);
}

TEST_F(TreeFixture, RunsFromTheRootEachFrameOnlyWhileEnabled) {
    tree.root = Sel({Act("See"), Act("Walk")});
    unit.seeResult = BehaviourStatus::Failure;
    world->StepFrames(3, 0.1f);
    EXPECT_EQ(tree.tickCount(), 3);
    // Walk was left running, yet the next frame does not resume it: each run starts at the root
    // and asks See again.
    EXPECT_EQ(unit.calls, (Calls{"See", "Walk", "See", "Walk", "See", "Walk"}));
    tree.SetEnabled(false);
    world->StepFrames(5, 0.1f);
    EXPECT_EQ(tree.tickCount(), 3);
    tree.SetEnabled(true);
    world->Step(0.1f);
    EXPECT_EQ(tree.tickCount(), 4);
    // Deactivating the object stops the runs too, though the tree itself stays enabled.
    object.SetActive(false);
    world->StepFrames(5, 0.1f);
    EXPECT_EQ(tree.tickCount(), 4);
}

TEST_F(TreeFixture, TickIntervalSpacesTheRunsAndReportsTheTimeBetween) {
    tree.root = Act("See");
    tree.tickInterval = 0.25f;
    world->StepFrames(10, 0.1f);
    // Frames at 0.1 .. 1.0 s: the first runs at once, then every third frame (0.3 s >= 0.25 s).
    EXPECT_EQ(tree.tickCount(), 4);
    // Must hold before the entries below are indexed.
    ASSERT_EQ(unit.seeDeltas.size(), 4u);
    // An action is told the time since the last run, 0.3 s, neither the 0.1 s frame nor the 0.25 s
    // interval.
    EXPECT_NEAR(unit.seeDeltas[1], 0.3f, 1e-4f);
    EXPECT_NEAR(unit.seeDeltas[3], 0.3f, 1e-4f);
}

TEST_F(TreeFixture, BrokenActionsAreLoggedOnceAndFail) {
    struct Case {
        const char* what;
        BehaviourNode root;
        const char* logged;
    };
    BehaviourNode deep = Act("Shoot");
    // Two levels more than the limit, plus the action inside, so the tree is surely too deep.
    for (int i = 0; i < BehaviourTree::kMaxDepth + 2; ++i)
        deep = Seq({deep});
    const Case cases[] = {
        {"no such method", Seq({Act("Fly")}),
         "Unit: BehaviourTree: no component has the action method 'Fly'"},
        {"wrong argument", Seq({Act("Count")}),
         "Unit: BehaviourTree: action method 'Count' of TreeTestUnit must take no argument or a "
         "BehaviourTask*"},
        {"no method named", Seq({Act("")}), "Unit: BehaviourTree: an action names no method"},
        {"too deep", deep, "Unit: BehaviourTree: nodes nest deeper than 32 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree.root = c.root;
        // Clearing here makes the count below belong to this case alone.
        world->log().Clear();
        // The broken action fails on all five runs, but is logged only on the first, so a tree
        // that runs each frame does not flood the log.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(tree.Tick(), BehaviourStatus::Failure);
        EXPECT_EQ(world->log().Count(LogLevel::Error), 1u);
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, c.logged));
    }
    // The too deep tree has Shoot at its bottom, which must not be reached.
    EXPECT_TRUE(unit.calls.empty());
}

TEST(BehaviourTreeData, TreeComesFromTemplatesAndIsCopiedWithTheObject) {
    auto content = std::make_shared<ContentLibrary>();
    // A node with a "method" and no "kind" is read as an action.
    content->AddTemplate("Scout", nlohmann::json::parse(R"({
        "name": "Scout",
        "components": [
            {"type": "TreeTestUnit"},
            {"type": "BehaviourTree", "tickInterval": 0.5, "root": {"kind": "Selector", "children": [
                {"kind": "Sequence", "children": [{"method": "See"}, {"method": "Shoot"}]},
                {"method": "Walk"}
            ]}}
        ]
    })"));
    content->AddTemplate("BadScout", nlohmann::json::parse(R"({
        "name": "BadScout",
        "components": [{"type": "BehaviourTree", "root": {"kind": "Parallel"}}]
    })"));
    auto world = testing::MakeWorld(content);
    SceneObject* scout = world->Instantiate("Scout");
    ASSERT_NE(scout, nullptr);
    // Copied before the loop changes any seeResult, so both objects start from the template's
    // values.
    SceneObject* copy = world->Instantiate(*scout);
    ASSERT_NE(copy, nullptr);
    for (SceneObject* o : {scout, copy}) {
        auto* tree = o->GetComponent<BehaviourTree>();
        ASSERT_NE(tree, nullptr);
        EXPECT_FLOAT_EQ(tree->tickInterval, 0.5f);
        o->GetComponent<TreeTestUnit>()->seeResult = BehaviourStatus::Failure;
        EXPECT_EQ(tree->Tick(), BehaviourStatus::Running);
        // Each tree must call the unit on its own object; if the copy's tree still used the first
        // unit, the copy's list would be empty.
        EXPECT_EQ(o->GetComponent<TreeTestUnit>()->calls, (Calls{"See", "Walk"}));
    }
    // One unknown node kind makes the whole template fail, so no half-built object is returned.
    EXPECT_EQ(world->Instantiate("BadScout"), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "unknown value 'Parallel'"));
}

}  // namespace
}  // namespace rs
