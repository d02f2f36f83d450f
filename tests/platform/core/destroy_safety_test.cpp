// Adversarial object lifetimes: hooks that destroy, deactivate, re-parent, add or spawn while the world is
// destroying, deactivating, loading a scene or shutting down. Run under the address sanitizer.
#include <gtest/gtest.h>

#include <map>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

// None matches no call to Maybe, so a Meddler left at its initial hook, such as one that an act
// adds or spawns, only counts and never acts in turn.
enum class MeddleHook { None, Awake, OnEnable, Start, Update, OnDisable, OnDestroy, Quit };
enum class MeddleAct {
    DestroySelf,
    DestroyOwnComponent,
    DestroyParent,
    DestroyChild,
    DestroyStranger,
    ToggleSelf,
    ToggleParent,
    ReparentSelfToRoot,
    AdoptStranger,
    AddComponent,
    SpawnUnderSelf,
    LoadScene,
};

/// Counts every hook per component; does one act in one hook.
class Meddler : public Component {
  public:
    struct Tally {
        int awake = 0, enable = 0, start = 0, disable = 0, destroy = 0;
    };
    // Shared by every Meddler in every world and owned by the fixture. Mine dereferences it
    // unchecked, so it has to be set before the first hook runs and stay set until the last world
    // holding a Meddler is gone.
    static std::map<int, Tally>* sink;

    MeddleHook hook = MeddleHook::None;
    MeddleAct act = MeddleAct::DestroySelf;
    bool acted = false;

    // Looks up this component's counts by instance ID and creates them zeroed on first use. An
    // entry therefore exists only for a component that had one of the counting hooks called, which
    // lets a test count entries to see who was ever reached.
    Tally& Mine() { return (*sink)[GetInstanceID()]; }
    // Acts at most once per component. The flag goes up before Act because an act may bring the
    // same hook round again, and because Update would otherwise repeat the act each frame.
    void Maybe(MeddleHook now) {
        if (now != hook || acted) return;
        acted = true;
        Act();
        acted = true;  // written after the act: the component must still be there
    }
    // Looks up the parent and the stranger when the act happens, not when the tree is built, since
    // earlier hooks may have moved or destroyed them. Both can be null: branches that dereference
    // them check first, while DestroyStranger hands the pointer to Destroy as it is.
    void Act() {
        World& w = world();
        Transform* parent = transform().parent();
        SceneObject* stranger = w.Find("Stranger");
        switch (act) {
            case MeddleAct::DestroySelf:
                w.Destroy(&gameObject());
                break;
            case MeddleAct::DestroyOwnComponent:
                w.Destroy(this);
                break;
            case MeddleAct::DestroyParent:
                if (parent) w.Destroy(&parent->gameObject());
                break;
            case MeddleAct::DestroyChild:
                if (transform().childCount() > 0) w.Destroy(&transform().GetChild(0)->gameObject());
                break;
            case MeddleAct::DestroyStranger:
                w.Destroy(stranger);
                break;
            case MeddleAct::ToggleSelf:
                // ActiveSelf is the object's own flag, not its effective state. When a parent is
                // switched off this flag is still true, so the toggle inside OnDisable sets it to
                // false instead of turning the object back on.
                gameObject().SetActive(!gameObject().ActiveSelf());
                break;
            case MeddleAct::ToggleParent:
                if (parent) parent->gameObject().SetActive(!parent->gameObject().ActiveSelf());
                break;
            case MeddleAct::ReparentSelfToRoot:
                transform().SetParent(nullptr);
                break;
            case MeddleAct::AdoptStranger:
                if (stranger) stranger->transform().SetParent(&transform());
                break;
            case MeddleAct::AddComponent:
                gameObject().AddComponent<Meddler>();
                break;
            case MeddleAct::SpawnUnderSelf:
                w.CreateObject("Spawned", &transform()).AddComponent<Meddler>();
                break;
            case MeddleAct::LoadScene:
                w.LoadScene("Empty");
                break;
        }
    }
    void Awake() override {
        ++Mine().awake;
        Maybe(MeddleHook::Awake);
    }
    void OnEnable() override {
        ++Mine().enable;
        Maybe(MeddleHook::OnEnable);
    }
    void Start() override {
        ++Mine().start;
        Maybe(MeddleHook::Start);
    }
    void Update() override { Maybe(MeddleHook::Update); }
    void OnDisable() override {
        ++Mine().disable;
        Maybe(MeddleHook::OnDisable);
    }
    void OnDestroy() override {
        ++Mine().destroy;
        Maybe(MeddleHook::OnDestroy);
    }
    void OnApplicationQuit() override { Maybe(MeddleHook::Quit); }
};
std::map<int, Meddler::Tally>* Meddler::sink = nullptr;
RS_COMPONENT(Meddler)

class SelfDestroyer : public Component {
  public:
    // Static because Boom destroys the object that holds the component, so an instance field could
    // not be read afterwards.
    static bool stillThere;
    static void Reflect(TypeBuilder<SelfDestroyer>& t) { t.Method("Boom", &SelfDestroyer::Boom); }
    void Boom() {
        world().Destroy(&gameObject());
        stillThere = gameObject().IsAlive();  // the object lasts until the call returns
    }
};
bool SelfDestroyer::stillThere = false;
RS_COMPONENT(SelfDestroyer)

/// Destroys an object and a component of the scene it is loaded with, from its Awake.
class Doomer : public Component {
  public:
    Ref<SceneObject> victim;
    Ref<Meddler> victimComponent;
    static void Reflect(TypeBuilder<Doomer>& t) {
        t.Field("victim", &Doomer::victim).Field("victimComponent", &Doomer::victimComponent);
    }
    // Runs while the Doomed scene is still being loaded. The component reference points to Other,
    // an object with two Meddlers, so one of the two goes and the other stays.
    void Awake() override {
        world().Destroy(victim.get());
        world().Destroy(victimComponent.get());
    }
};
RS_COMPONENT(Doomer)

namespace {

enum class Trigger { DestroyOutsideFrame, DestroyInFrame, DeactivateOutsideFrame, LoadScene, Quit, Teardown };

// Indexes the table by enum value, so the names must stay in the order of Trigger and a new
// trigger needs a new entry.
const char* Name(Trigger t) {
    static constexpr const char* names[] = {
        "destroy outside a frame", "destroy in a frame", "deactivate", "scene load", "quit",
        "world teardown"};
    return names[static_cast<int>(t)];
}

/// Performs a trigger from inside a frame's update.
class InFrame : public Component {
  public:
    std::function<void()> action;
    void Update() override {
        // The action is moved out and cleared before the call. It therefore runs in one frame
        // only, and the callable lives in a local, so it stays valid even if it destroys this
        // component.
        if (auto a = std::exchange(action, nullptr)) a();
    }
};

// The scene named Empty holds one object, Fresh, which tests look for to prove that the load took
// place. In Doomed, the Doomer is listed ahead of the objects it destroys, and its Awake comes
// before theirs.
std::shared_ptr<ContentLibrary> Scenes() {
    auto c = std::make_shared<ContentLibrary>();
    c->AddScene("Empty", nlohmann::json::parse(R"({"objects": [{"name": "Fresh"}]})"));
    c->AddScene("Doomed", nlohmann::json::parse(R"({"objects": [
      {"name": "Doomer", "components": [{"type": "Doomer", "victim": {"ref": "Victim"},
                                         "victimComponent": {"ref": "Other"}}]},
      {"name": "Victim", "components": [{"type": "Meddler"}]},
      {"name": "Other", "components": [{"type": "Meddler"}, {"type": "Meddler"}]}
    ]})"));
    return c;
}

class DestroySafety : public ::testing::Test {
  protected:
    void SetUp() override { Meddler::sink = &tallies; }
    void TearDown() override {
        world.reset();
        Meddler::sink = nullptr;
    }

    /// Root / Child (the meddler that acts) / Grandchild, and a Stranger root; every object has a Meddler.
    void Build(MeddleHook hook, MeddleAct act) {
        root = world->CreateObject("Root");
        root->AddComponent<Meddler>();
        child = world->CreateObject("Child", &root->transform());
        Meddler& m = child->AddComponent<Meddler>();
        grandchild = world->CreateObject("Grandchild", &child->transform());
        grandchild->AddComponent<Meddler>();
        world->CreateObject("Stranger").AddComponent<Meddler>();
        // Hooks that already ran act when the object next takes them (the re-activation below).
        m.hook = hook;
        m.act = act;
        // Adding a component to an active object runs Awake and OnEnable at once, before the hook
        // above is set. Switching Child off and on repeats OnEnable but not Awake, so a new
        // Meddler is put on Fresh while Child is inactive and wakes at the re-activation. With
        // Awake only that late one acts; with OnEnable Child's own Meddler can act as well.
        if (hook == MeddleHook::Awake || hook == MeddleHook::OnEnable) {
            child->SetActive(false);
            SceneObject& fresh = world->CreateObject("Fresh", &child->transform());
            Meddler& late = fresh.AddComponent<Meddler>();
            late.hook = hook;
            late.act = act;
            child->SetActive(true);
        }
    }

    void Fire(Trigger t) {
        switch (t) {
            case Trigger::DestroyOutsideFrame:
                world->Destroy(root.get());
                break;
            case Trigger::DestroyInFrame:
                world->CreateObject("Driver").AddComponent<InFrame>().action = [this] {
                    // Called from Update, so the destroy is deferred to the end of the frame.
                    // Driver is a root of its own and does not go down with the tree.
                    world->Destroy(root.get());
                };
                world->Step(0.01f);
                break;
            case Trigger::DeactivateOutsideFrame:
                if (root) root->SetActive(false);
                break;
            case Trigger::LoadScene:
                world->LoadSceneNow("Empty");
                break;
            case Trigger::Quit:
                world->Quit();
                break;
            case Trigger::Teardown:
                // Nothing to do here: the caller's reset of the world is the trigger.
                break;
        }
    }

    // Declared before the world so that it is destroyed after it; hooks that run while a world
    // goes down write into this map.
    std::map<int, Meddler::Tally> tallies;
    std::unique_ptr<World> world = testing::MakeWorld(Scenes());
    // References: a meddler may have destroyed them before the trigger.
    Ref<SceneObject> root, child, grandchild;
};

// Runs 7 hooks by 12 acts by 6 triggers, 504 combinations, each in a fresh world. The tallies are
// judged only after the world is gone, because components that survive the trigger get their
// OnDisable and OnDestroy then.
TEST_F(DestroySafety, EveryHookMayMeddleWhileTheWorldDestroysDeactivatesLoadsOrQuits) {
    const MeddleHook hooks[] = {MeddleHook::Awake,  MeddleHook::OnEnable,  MeddleHook::Start,
                                MeddleHook::Update, MeddleHook::OnDisable, MeddleHook::OnDestroy,
                                MeddleHook::Quit};
    const MeddleAct acts[] = {
        MeddleAct::DestroySelf,  MeddleAct::DestroyOwnComponent, MeddleAct::DestroyParent,
        MeddleAct::DestroyChild, MeddleAct::DestroyStranger,     MeddleAct::ToggleSelf,
        MeddleAct::ToggleParent, MeddleAct::ReparentSelfToRoot,  MeddleAct::AdoptStranger,
        MeddleAct::AddComponent, MeddleAct::SpawnUnderSelf,      MeddleAct::LoadScene};
    const Trigger triggers[] = {
        Trigger::DestroyOutsideFrame, Trigger::DestroyInFrame, Trigger::DeactivateOutsideFrame,
        Trigger::LoadScene,           Trigger::Quit,           Trigger::Teardown};
    for (MeddleHook hook : hooks) {
        for (MeddleAct act : acts) {
            for (Trigger trigger : triggers) {
                SCOPED_TRACE(::testing::Message() << "hook " << static_cast<int>(hook) << ", act "
                                                  << static_cast<int>(act) << ", " << Name(trigger));
                tallies.clear();
                world = testing::MakeWorld(Scenes());
                Build(hook, act);
                world->StepFrames(2, 0.02f);
                Fire(trigger);
                // Two more frames carry out what was put off, such as a scene load that a hook
                // requested.
                world->StepFrames(2, 0.02f);
                // Every object the world still holds is reachable from the roots, and every root is alive.
                for (SceneObject* o : world->AllObjects(true)) {
                    ASSERT_TRUE(o->IsAlive());
                    Transform* p = o->transform().parent();
                    EXPECT_TRUE(p == nullptr || p->gameObject().IsAlive()) << o->Path();
                }
                world.reset();
                for (const auto& [id, t] : tallies) {
                    SCOPED_TRACE(::testing::Message() << "component " << id);
                    EXPECT_LE(t.awake, 1);
                    EXPECT_EQ(t.destroy, t.awake);  // every component that awoke is told it is destroyed
                    // Compared with each other rather than with 1, since toggling and
                    // re-activation can enable a component several times. Start may also be 0,
                    // when the component is gone or inactive before its first frame.
                    EXPECT_EQ(t.disable, t.enable);
                    EXPECT_LE(t.start, 1);
                }
            }
        }
    }
}

TEST_F(DestroySafety, DestroyInsideACallbackOutsideAFrameWaitsForTheCallbackToReturn) {
    Build(MeddleHook::None, MeddleAct::DestroySelf);
    Ref<SceneObject> childRef(child), grandRef(grandchild), stranger(world->Find("Stranger"));

    // A named call from outside the frame (a network message, a test) that destroys its own object.
    child->AddComponent<SelfDestroyer>();
    // Boom runs inside this call. The destroy it asks for is carried out once Boom has returned
    // but before SendMessage does, so the references are already empty here without a Step.
    child->SendMessage("Boom");
    EXPECT_TRUE(SelfDestroyer::stillThere);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(grandRef);
    EXPECT_TRUE(root);

    // Quit while a component destroys an object further on in the list.
    Meddler& quitter = root->AddComponent<Meddler>();
    quitter.hook = MeddleHook::Quit;
    quitter.act = MeddleAct::DestroyStranger;
    world->Quit();
    EXPECT_FALSE(stranger);
}

TEST_F(DestroySafety, WhatAnAwakeDestroysInTheSameLoadNeverWakes) {
    ASSERT_TRUE(world->LoadSceneNow("Doomed"));
    EXPECT_EQ(world->Find("Victim"), nullptr);
    ASSERT_NE(world->Find("Other"), nullptr);
    EXPECT_EQ(world->Find("Other")->GetComponents<Meddler>().size(), 1u);
    world.reset();
    int woke = 0;
    for (const auto& [id, t] : tallies) {
        EXPECT_EQ(t.destroy, t.awake) << id;
        woke += t.awake;
    }
    // The scene has three Meddlers: Victim's one and Other's two. Two are destroyed before they
    // wake and so never create a tally.
    EXPECT_EQ(tallies.size(), 1u);  // only the one that survived was ever called
    EXPECT_EQ(woke, 1);
}

TEST_F(DestroySafety, AChildDestroyingItsParentFromOnDestroyTakesTheTreeOnce) {
    // Destroying Child runs its OnDestroy, which destroys Root, which in turn contains the Child
    // already being destroyed. Each of the four Meddlers must still end with exactly one
    // OnDestroy, Stranger's coming from the final reset.
    Build(MeddleHook::OnDestroy, MeddleAct::DestroyParent);
    Ref<SceneObject> rootRef(root);
    world->Destroy(child.get());  // outside a frame
    EXPECT_FALSE(rootRef);
    EXPECT_TRUE(world->Find("Stranger"));
    world.reset();
    for (const auto& [id, t] : tallies)
        EXPECT_EQ(t.destroy, 1) << id;
}

TEST_F(DestroySafety, HierarchyChangesDuringADestroyAreRefusedAndLoggedButAHiddenObjectMayLeave) {
    struct Case {
        MeddleHook hook;
        MeddleAct act;
        bool childLeaves;  // the child moved itself out before the tree went, and lives on
    };
    // OnDisable runs before the destroy is final, so Child can still move to the top then and
    // takes Grandchild with it. From OnDestroy the same move is refused. Adopting Stranger is
    // refused in both hooks, and Stranger lives on as a root.
    const Case cases[] = {
        {MeddleHook::OnDisable, MeddleAct::ReparentSelfToRoot, true},
        {MeddleHook::OnDisable, MeddleAct::AdoptStranger, false},
        {MeddleHook::OnDestroy, MeddleAct::ReparentSelfToRoot, false},
        {MeddleHook::OnDestroy, MeddleAct::AdoptStranger, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "hook " << static_cast<int>(c.hook) << ", act " << static_cast<int>(c.act));
        tallies.clear();
        world = testing::MakeWorld(Scenes());
        Build(c.hook, c.act);
        Ref<SceneObject> childRef(child), stranger(world->Find("Stranger"));
        world->Destroy(root.get());
        EXPECT_FALSE(root);
        EXPECT_TRUE(stranger);
        EXPECT_EQ(static_cast<bool>(childRef), c.childLeaves);
        EXPECT_EQ(static_cast<bool>(grandchild), c.childLeaves);
        EXPECT_EQ(world->Roots().size(), c.childLeaves ? 2u : 1u);
        EXPECT_EQ(world->log().Contains(LogLevel::Error, "is being destroyed"), !c.childLeaves);
        if (c.childLeaves) {
            EXPECT_TRUE(childRef->ActiveInHierarchy()) << "hidden with the tree, shown again at the top";
            world.reset();
            for (const auto& [id, t] : tallies)
                EXPECT_EQ(t.destroy, 1) << id;
        }
    }
}

TEST_F(DestroySafety, WhatTheOldScenesHooksMoveToTheTopGoesWithIt) {
    Build(MeddleHook::OnDisable, MeddleAct::ReparentSelfToRoot);
    Ref<SceneObject> childRef(child);
    // Child moves itself to the top from OnDisable while the old scene is being removed, so a list
    // of roots taken beforehand would miss it.
    ASSERT_TRUE(world->LoadSceneNow("Empty"));
    EXPECT_FALSE(childRef);
    ASSERT_EQ(world->Roots().size(), 1u);
    EXPECT_EQ(world->Roots()[0]->gameObject().name, "Fresh");
}

TEST_F(DestroySafety, AStartThatLoadsASceneAtOnceLeavesTheOtherStartsAlone) {
    struct EagerLoader : Component {
        void Start() override { world().LoadSceneNow("Empty"); }
    };
    // Created before the tree, so its Start comes first and replaces the scene while four Meddlers
    // are still waiting for theirs. The rest of that frame must not touch the components that are
    // gone.
    world->CreateObject("Loader").AddComponent<EagerLoader>();
    Build(MeddleHook::None, MeddleAct::DestroySelf);  // queued to start after the loader
    world->Step(0.01f);
    EXPECT_NE(world->Find("Fresh"), nullptr);
    EXPECT_EQ(world->Find("Root"), nullptr);
}

TEST_F(DestroySafety, ObjectsSpawnedWhileTheWorldShutsDownAreDestroyedToo) {
    Build(MeddleHook::OnDestroy, MeddleAct::SpawnUnderSelf);
    world.reset();
    int spawned = 0;
    for (const auto& [id, t] : tallies) {
        EXPECT_EQ(t.destroy, t.awake) << id;
        EXPECT_EQ(t.disable, t.enable) << id;
        // Adds one for a component with a positive ID that woke exactly once. The spawned Meddler
        // has hook None, so the spawning ends with it.
        spawned += id > 0 && t.awake == 1;
    }
    EXPECT_EQ(spawned, 5);  // four built and the one spawned during shutdown
}

TEST_F(DestroySafety, ObjectsOfOneWorldStayOutOfAnother) {
    // Peers of a test run side by side; handing one world's object to the other is refused, not shared.
    auto other = testing::MakeWorld();
    Build(MeddleHook::None, MeddleAct::DestroySelf);
    SceneObject& foreign = other->CreateObject("Foreign");
    foreign.AddComponent<Meddler>();
    Ref<SceneObject> foreignRef(foreign);

    // The error for parenting goes to the log of the world that owns the object being parented;
    // the error for the Destroy calls goes to the world they are made on. CreateObject still
    // returns an object, but as a root.
    foreign.transform().SetParent(&root->transform());
    SceneObject& made = other->CreateObject("Made", &child->transform());
    EXPECT_EQ(foreign.transform().parent(), nullptr);
    EXPECT_EQ(made.transform().parent(), nullptr);
    EXPECT_TRUE(other->log().Contains(LogLevel::Error, "belongs to another world"));

    world->Destroy(&foreign);
    world->Destroy(foreign.GetComponent<Meddler>());
    EXPECT_TRUE(foreignRef);
    EXPECT_EQ(foreign.GetComponents<Meddler>().size(), 1u);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "belongs to another world"));

    world.reset();  // the first world goes; the other's objects are untouched
    EXPECT_TRUE(foreignRef);
    EXPECT_EQ(other->Roots().size(), 2u);
    // Reset before the tallies are read, since Foreign's Meddler is told of its destruction only
    // now.
    other.reset();
    for (const auto& [id, t] : tallies)
        EXPECT_EQ(t.destroy, t.awake) << id;
}

}  // namespace
}  // namespace rs
