// Named method calls in every argument form, on one object and on a tree, and the remote-callable allowlist.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

// Calls component methods by name and checks which ones ran, with what argument, and what was
// logged. Reflect binds names to methods, either as plain methods or as remote-callable ones.
// SendMessage, BroadcastMessage and BroadcastRemoteCall then look those names up on one object or
// down a tree. Receiver notes each call as text for the tests to compare, while Gardener alters
// the tree in the middle of a broadcast. HitRecord is a user-defined struct that travels as an
// argument wrapped by RecordArg.
struct HitRecord {
    int amount = 0;
};

class Receiver : public Component {
  public:
    // One entry per call, in call order, holding the method name and what arrived. Tests that make
    // several calls must clear it or count on from the earlier entries.
    std::vector<std::string> calls;
    static void Reflect(TypeBuilder<Receiver>& t) {
        // Method makes a name callable locally; Remote also opens it to BroadcastRemoteCall. The
        // registered name is what counts: RPC_Ping is bound to Ping, so a call to it is recorded
        // as "Ping".
        t.Method("Ping", &Receiver::Ping)
            .Method("SetCount", &Receiver::SetCount)
            .Method("SetSpeed", &Receiver::SetSpeed)
            .Method("SetLabel", &Receiver::SetLabel)
            .Method("SetFlag", &Receiver::SetFlag)
            .Method("TakeHit", &Receiver::TakeHit)
            .Method("Secret", &Receiver::Secret)
            .Remote("RPC_Update", &Receiver::RPC_Update)
            .Remote("RPC_Table", &Receiver::RPC_Table)
            .Remote("RPC_Ping", &Receiver::Ping);
    }
    void Ping() { calls.push_back("Ping"); }
    void SetCount(int n) { calls.push_back("SetCount " + std::to_string(n)); }
    // Keeps one decimal as a whole number, so 2.5 is recorded as 25 and the text does not depend
    // on how to_string prints floats.
    void SetSpeed(float s) { calls.push_back("SetSpeed " + std::to_string(static_cast<int>(s * 10))); }
    void SetLabel(std::string s) { calls.push_back("SetLabel " + s); }
    void SetFlag(bool b) { calls.push_back(b ? "SetFlag on" : "SetFlag off"); }
    void TakeHit(HitRecord r) { calls.push_back("TakeHit " + std::to_string(r.amount)); }
    void Secret() { calls.push_back("Secret"); }
    void RPC_Update(StringArray a) { calls.push_back("RPC_Update " + std::to_string(a.size())); }
    void RPC_Table(StringArrayList l) { calls.push_back("RPC_Table " + std::to_string(l.size())); }
};
RS_COMPONENT(Receiver)

/// Changes the tree it is called on while the call is still going through it.
class Gardener : public Component {
  public:
    // Counts the calls on this one instance, which shows how many broadcast passes reached it.
    int calls = 0;
    static void Reflect(TypeBuilder<Gardener>& t) { t.Method("Tend", &Gardener::Tend); }
    void Tend() {
        ++calls;
        // Only the root's first call changes the tree. The nested broadcast below reaches the root
        // again with calls at 2 and returns here, which ends the recursion after one level.
        if (calls > 1 || gameObject().name != "Root") return;
        Transform& root = transform().root();
        world().CreateObject("Sprout", &root).AddComponent<Gardener>();
        if (Transform* weed = root.Find("Weed")) world().Destroy(&weed->gameObject());
        root.gameObject().BroadcastMessage("Tend");  // re-entrant: the whole tree again
    }
};
RS_COMPONENT(Gardener)

namespace {

// The members initialise in declaration order and each uses an earlier one, so world must stay
// first and the objects must come before their receivers.
struct Tree {
    std::unique_ptr<World> world = testing::MakeWorld();
    SceneObject& root = world->CreateObject("Root");
    SceneObject& child = world->CreateObject("Child", &root.transform());
    Receiver& onRoot = root.AddComponent<Receiver>();
    Receiver& onChild = child.AddComponent<Receiver>();
};

TEST(NamedCalls, EveryArgumentForm) {
    Tree t;
    struct Case {
        const char* method;
        MethodArg arg;
        const char* expected;
    };
    const Case cases[] = {
        {"Ping", {}, "Ping"},
        {"SetCount", 7, "SetCount 7"},
        {"SetSpeed", 2.5f, "SetSpeed 25"},
        {"SetSpeed", 3, "SetSpeed 30"},  // a whole number reaches a float parameter
        {"SetLabel", std::string("hi"), "SetLabel hi"},
        {"SetFlag", true, "SetFlag on"},
        {"TakeHit", RecordArg(HitRecord{12}), "TakeHit 12"},
        {"RPC_Update", StringArray{"a", "b"}, "RPC_Update 2"},
        {"RPC_Table", StringArrayList{{"a"}, {"b", "c"}, {}}, "RPC_Table 3"},
    };
    for (const Case& c : cases) {
        // Starting from an empty list lets the comparison prove that exactly one call arrived.
        t.onRoot.calls.clear();
        t.root.SendMessage(c.method, c.arg);
        EXPECT_EQ(t.onRoot.calls, (std::vector<std::string>{c.expected})) << c.method;
    }
    EXPECT_TRUE(t.onChild.calls.empty());  // SendMessage stays on the object
    EXPECT_EQ(t.world->log().Count(LogLevel::Error), 0u);
}

TEST(NamedCalls, MismatchedArgumentsAndMissingReceiversAreLogged) {
    Tree t;
    // Text is not parsed into a number: the method is not run, and the error names the object,
    // class, method and argument form.
    t.root.SendMessage("SetCount", std::string("seven"));
    EXPECT_TRUE(t.onRoot.calls.empty());
    EXPECT_TRUE(t.world->log().Contains(LogLevel::Error, "Root: Receiver.SetCount: argument of form string"));
    t.root.SendMessage("Nobody");
    EXPECT_TRUE(t.world->log().Contains(LogLevel::Error, "SendMessage Nobody has no receiver!"));
    // Two errors are already logged by now, so the check is that the count does not grow.
    std::size_t errors = t.world->log().Count(LogLevel::Error);
    t.root.SendMessage("Nobody", {}, SendOptions::DontRequireReceiver);
    EXPECT_EQ(t.world->log().Count(LogLevel::Error), errors);
}

TEST(NamedCalls, BroadcastReachesDescendantsThatAreActive) {
    Tree t;
    t.root.BroadcastMessage("Ping");
    EXPECT_EQ(t.onRoot.calls.size(), 1u);
    EXPECT_EQ(t.onChild.calls.size(), 1u);
    t.child.SetActive(false);
    t.root.BroadcastMessage("Ping");
    EXPECT_EQ(t.onChild.calls.size(), 1u);
    // The final true includes inactive objects, so the child that the broadcast above skipped is
    // reached. The result counts the methods run: one on the root and one on the child.
    EXPECT_EQ(t.root.BroadcastRemoteCall("RPC_Ping", {}, true), 2);
    EXPECT_EQ(t.onChild.calls.size(), 2u);
}

TEST(NamedCalls, ABroadcastSurvivesReceiversThatGrowPruneAndReEnterTheTree) {
    // Runs the same broadcast from outside a frame and from a component's Update, since the
    // destroyed weed goes away at a different moment in each.
    for (bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame);
        auto world = testing::MakeWorld();
        SceneObject& root = world->CreateObject("Root");
        Gardener& first = root.AddComponent<Gardener>();
        Gardener& weed = world->CreateObject("Weed", &root.transform()).AddComponent<Gardener>();
        // The Ref turns false once its object is destroyed, so the test can ask about the weed
        // without touching it.
        Ref<SceneObject> weedRef(weed.gameObject());
        struct Caller : Component {
            void Update() override { world().Find("Root")->BroadcastMessage("Tend"); }
        };
        if (inFrame) {
            world->CreateObject("Caller").AddComponent<Caller>();
            world->Step(0.01f);
        } else {
            root.BroadcastMessage("Tend");
        }
        // The weed lasts until the outer call returns (or the frame ends), so both passes reach it.
        EXPECT_FALSE(weedRef);
        // One call comes from the outer broadcast and one from the nested one.
        EXPECT_EQ(first.calls, 2);
        SceneObject* sprout = world->Find("Root/Sprout");
        ASSERT_NE(sprout, nullptr);
        // Grown while the root answered, before either pass went down to the children: both reach it.
        EXPECT_EQ(sprout->GetComponent<Gardener>()->calls, 2);
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    }
}

TEST(NamedCalls, RemoteCallsReachOnlyRemoteCallableMethods) {
    Tree t;
    EXPECT_EQ(t.root.BroadcastRemoteCall("RPC_Update", StringArray{"x"}), 2);
    EXPECT_EQ(t.onChild.calls, (std::vector<std::string>{"RPC_Update 1"}));
    // The name exists and would work through SendMessage, but it was not registered with Remote,
    // so the call runs nothing, returns 0 and is logged.
    EXPECT_EQ(t.root.BroadcastRemoteCall("Secret", {}), 0);
    EXPECT_TRUE(t.onRoot.calls.size() == 1 && t.onChild.calls.size() == 1);
    EXPECT_TRUE(t.world->log().Contains(
        LogLevel::Error, "refused remote call of 'Secret' on 'Root': the method is not remote-callable"));
    // The registry marks which methods the network may reach.
    const TypeInfo* info = TypeRegistry::Global().Find("Receiver");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->FindMethod("RPC_Table")->remote);
    EXPECT_FALSE(info->FindMethod("Secret")->remote);
    EXPECT_EQ(info->FindMethod("RPC_Table")->argForm, "list of string arrays");
}

}  // namespace
}  // namespace rs
