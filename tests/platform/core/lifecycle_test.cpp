// Lifecycle order, activation, deferred destroy and scene objects found by name and tag.
#include <gtest/gtest.h>

#include "platform/core/scene_loader.h"
#include "platform/core/type_builder.h"
#include "platform/core/world_internals.h"
#include "testing/test_world.h"

namespace rs {

/// Records every hook it receives into a shared journal.
class Journal : public Component {
  public:
    // May be null, and Note then drops the line. TearDown clears it before the fixture's world is
    // destroyed, so the hooks of that last destruction go unrecorded.
    static std::vector<std::string>* sink;
    std::string label = "j";
    static void Reflect(TypeBuilder<Journal>& t) { t.Field("label", &Journal::label); }
    void Note(const char* what) {
        if (sink) sink->push_back(label + ":" + what);
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Note("Quit"); }
};
std::vector<std::string>* Journal::sink = nullptr;
RS_COMPONENT(Journal)

namespace {

class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override { Journal::sink = &log; }
    void TearDown() override { Journal::sink = nullptr; }
    // Empties the log as it returns it, so each expectation sees only the lines since the previous
    // call.
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
    std::vector<std::string> log;
    std::unique_ptr<World> world = testing::MakeWorld();
};

using Lines = std::vector<std::string>;

TEST_F(Lifecycle, OrderOfHooksOverFrames) {
    SceneObject& o = world->CreateObject("A");
    o.AddComponent<Journal>();
    // Awake and OnEnable run inside AddComponent because the object is active; Start waits for the
    // next frame.
    EXPECT_EQ(TakeLog(), (Lines{"j:Awake", "j:OnEnable"}));
    // One 0.02 s frame: a physics step comes first, with Start before it.
    world->Step(0.02f);
    EXPECT_EQ(TakeLog(), (Lines{"j:Start", "j:FixedUpdate", "j:Update", "j:LateUpdate"}));
    // A short frame has no physics step.
    world->Step(0.01f);
    EXPECT_EQ(TakeLog(), (Lines{"j:Update", "j:LateUpdate"}));
    world->Pause(true);
    world->Pause(false);
    world->Quit();
    EXPECT_EQ(TakeLog(), (Lines{"j:Pause", "j:Resume", "j:Quit"}));
}

TEST_F(Lifecycle, InactiveObjectsWaitForActivation) {
    SceneObject& parent = world->CreateObject("P");
    SceneObject& child = world->CreateObject("C", &parent.transform());
    parent.SetActive(false);
    // Added under an inactive parent, the component gets no hook at all, not even Awake, until the
    // parent is switched on.
    child.AddComponent<Journal>();
    world->Step(0.02f);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_TRUE(child.ActiveSelf());
    parent.SetActive(true);
    EXPECT_EQ(TakeLog(), (Lines{"j:Awake", "j:OnEnable"}));
    parent.SetActive(false);
    EXPECT_EQ(TakeLog(), (Lines{"j:OnDisable"}));
    parent.SetActive(true);
    // Awake is not repeated on the second activation. Start comes only now because the component
    // was never active during a frame before. The step is below 0.02 s, so there is no
    // FixedUpdate.
    world->Step(0.01f);
    EXPECT_EQ(TakeLog(), (Lines{"j:OnEnable", "j:Start", "j:Update", "j:LateUpdate"}));
}

TEST_F(Lifecycle, DisabledComponentAwakesButNeitherStartsNorUpdates) {
    SceneObject& o = world->CreateObject("A");
    Journal& j = o.AddComponent<Journal>();
    // Awake and OnEnable already ran in AddComponent. Disabling runs OnDisable at once, and the
    // frame that follows adds nothing, Start included; Start is made up for after the component is
    // enabled again.
    j.SetEnabled(false);
    world->Step(0.005f);
    EXPECT_EQ(TakeLog(), (Lines{"j:Awake", "j:OnEnable", "j:OnDisable"}));
    j.SetEnabled(true);
    world->Step(0.005f);
    EXPECT_EQ(TakeLog(), (Lines{"j:OnEnable", "j:Start", "j:Update", "j:LateUpdate"}));
}

TEST_F(Lifecycle, DestroyIsDeferredToTheEndOfTheFrame) {
    SceneObject& parent = world->CreateObject("P");
    // The label is set after AddComponent has returned, so Awake and OnEnable are logged under
    // "j"; TakeLog below discards them.
    parent.AddComponent<Journal>().label = "p";
    SceneObject& child = world->CreateObject("C", &parent.transform());
    child.AddComponent<Journal>().label = "c";
    world->Step(0.01f);
    TakeLog();
    Ref<SceneObject> parentRef(parent), childRef(child);
    world->Destroy(&parent);  // outside a frame: at once
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    // The whole tree is disabled, parent first, before the first OnDestroy runs.
    EXPECT_EQ(TakeLog(), (Lines{"p:OnDisable", "c:OnDisable", "p:OnDestroy", "c:OnDestroy"}));

    // Inside a frame, the object lives until the frame ends.
    struct Destroyer : Component {
        Ref<SceneObject> target;
        bool stillThere = false;
        void Update() override {
            world().Destroy(target.get());
            // Read in the same Update as the destroy: the reference and the search by name must
            // both still find the target.
            stillThere = static_cast<bool>(target) && world().Find("T") != nullptr;
        }
    };
    SceneObject& target = world->CreateObject("T");
    SceneObject& d = world->CreateObject("D");
    auto& destroyer = d.AddComponent<Destroyer>();
    destroyer.target = &target;
    world->Step(0.01f);
    EXPECT_TRUE(destroyer.stillThere);
    EXPECT_EQ(world->Find("T"), nullptr);

    // A delayed destroy waits for game time.
    SceneObject& later = world->CreateObject("Later");
    Ref<SceneObject> laterRef(later);
    world->Destroy(&later, 0.5f);
    // 29 frames make about 0.483 s, short of the 0.5 s delay; two more make about 0.517 s. The
    // check steps over frame 30, where rounding would decide the result.
    world->StepFrames(29, 1.0f / 60);
    EXPECT_TRUE(laterRef);
    world->StepFrames(2, 1.0f / 60);
    EXPECT_FALSE(laterRef);
}

TEST_F(Lifecycle, AwakeSeesTheWholeTreeAndLaterRootsActive) {
    struct Looker : Component {
        // The initial -1 tells an Awake that never ran from one that ran and saw nothing, which
        // leaves 0.
        int sawChild = -1, sawLaterRoot = -1;
        void Awake() override {
            sawChild =
                transform().Find("Child") && transform().Find("Child")->gameObject().ActiveInHierarchy();
            sawLaterRoot = world().Find("Later") != nullptr;
        }
    };
    BuiltObjects built;
    auto first = detail::WorldInternals::NewObject(*world, "First", true);
    auto child = detail::WorldInternals::NewObject(*world, "Child", true);
    auto later = detail::WorldInternals::NewObject(*world, "Later", true);
    child->transform().SetParent(&first->transform(), false);
    Looker& looker = first->AddComponent<Looker>();
    // Only First and Later are listed as roots; Child is reached through First, though the owned
    // list holds all three. First comes ahead of Later, so its Awake sees Later only if Adopt puts
    // every root into the world before it wakes First.
    built.roots = {first.get(), later.get()};
    built.owned.push_back(std::move(first));
    built.owned.push_back(std::move(child));
    built.owned.push_back(std::move(later));
    detail::WorldInternals::Adopt(*world, std::move(built));
    EXPECT_EQ(looker.sawChild, 1);
    EXPECT_EQ(looker.sawLaterRoot, 1);
}

TEST_F(Lifecycle, FindByNameTagAndPathInSceneOrder) {
    SceneObject& a = world->CreateObject("Heli");
    a.SetTag("Player");
    SceneObject& b = world->CreateObject("Heli");
    b.SetTag("Player");
    SceneObject& holder = world->CreateObject("Mesh", &b.transform());
    EXPECT_EQ(world->Find("Heli"), &a);
    EXPECT_EQ(world->FindWithTag("Player"), &a);
    EXPECT_EQ(world->FindGameObjectsWithTag("Player"), (std::vector<SceneObject*>{&a, &b}));
    // The first Heli has no child, so the search has to go on to the second one to match the whole
    // path.
    EXPECT_EQ(world->Find("Heli/Mesh"), &holder);
    a.SetActive(false);
    EXPECT_EQ(world->Find("Heli"), &b);
    EXPECT_GT(a.GetInstanceID(), 0);
    EXPECT_NE(a.GetInstanceID(), b.GetInstanceID());
    EXPECT_EQ(holder.Path(), "Heli/Mesh");
}

// The search by tag keeps up with tags set, changed and cleared, with objects switched off, moved under
// an inactive parent and destroyed, and with an inactive object ahead in scene order.
TEST_F(Lifecycle, FindByTagFollowsTagsActivityAndDestroys) {
    using List = std::vector<SceneObject*>;
    SceneObject& off = world->CreateObject("Off");
    off.SetTag("MainCamera");
    // Off stays ahead of Cam in scene order, but the search passes over inactive objects.
    off.SetActive(false);
    SceneObject& cam = world->CreateObject("Cam");
    cam.SetTag("MainCamera");
    EXPECT_EQ(world->FindWithTag("MainCamera"), &cam);
    EXPECT_EQ(world->FindGameObjectsWithTag("MainCamera"), List{&cam});
    EXPECT_EQ(world->FindWithTag("Nobody"), nullptr);
    EXPECT_TRUE(world->FindGameObjectsWithTag("Nobody").empty());

    // A changed tag has to leave the old tag's results as well as join the new one's.
    cam.SetTag("Spare");
    EXPECT_EQ(world->FindWithTag("MainCamera"), nullptr);
    EXPECT_EQ(world->FindWithTag("Spare"), &cam);
    off.SetActive(true);
    EXPECT_EQ(world->FindWithTag("MainCamera"), &off);
    cam.SetTag("MainCamera");
    EXPECT_EQ(world->FindGameObjectsWithTag("MainCamera"), (List{&off, &cam}));
    EXPECT_EQ(world->FindWithTag("Spare"), nullptr);

    SceneObject& hidden = world->CreateObject("Hidden");
    hidden.SetActive(false);
    // Off keeps its own active flag, but under an inactive parent it no longer counts as active,
    // so the search moves on to Cam.
    off.transform().SetParent(&hidden.transform());
    EXPECT_EQ(world->FindWithTag("MainCamera"), &cam);
    world->Destroy(&cam);
    world->Step(1.0f / 60.0f);
    EXPECT_EQ(world->FindWithTag("MainCamera"), nullptr);
    hidden.SetActive(true);
    EXPECT_EQ(world->FindWithTag("MainCamera"), &off);
    off.SetTag(std::string(SceneObject::kUntagged));
    EXPECT_EQ(world->FindWithTag("MainCamera"), nullptr);
    // Hidden was never given a tag, so it answers to Untagged. It comes before Off, now untagged
    // too, because a parent precedes its child in scene order.
    EXPECT_EQ(world->FindWithTag("Untagged"), &hidden);
}

TEST_F(Lifecycle, SingletonsArePerWorld) {
    auto second = testing::MakeWorld();
    SceneObject& a = world->CreateObject("A");
    Journal& ja = a.AddComponent<Journal>();
    // The instance is kept by type within one world, which is why the second world still has none.
    world->SetInstance(&ja);
    EXPECT_EQ(world->Instance<Journal>(), &ja);
    EXPECT_EQ(second->Instance<Journal>(), nullptr);
    world->ClearInstance(&ja);
    EXPECT_EQ(world->Instance<Journal>(), nullptr);

    // A controller destroyed without clearing its instance is not handed out afterwards.
    world->SetInstance(&ja);
    // Outside a frame the object goes at once, so the lookup that follows would otherwise meet a
    // destroyed component.
    world->Destroy(&a);
    EXPECT_EQ(world->Instance<Journal>(), nullptr);
    SceneObject& b = world->CreateObject("B");
    Journal& jb = b.AddComponent<Journal>();
    world->SetInstance(&jb);
    EXPECT_EQ(world->Instance<Journal>(), &jb);
}

}  // namespace
}  // namespace rs
