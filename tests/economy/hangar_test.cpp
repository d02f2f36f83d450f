// The hangar in a small stage scene with three helicopters: browsing and the arrows at the ends, the lock
// panel with its preview and price, unlocking, swapping the flying helicopter, the stats screen with its
// prices and upgrades, and what survives a restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "arstage/spawn_script.h"
#include "economy/hangar_seams.h"
#include "economy/player_change.h"
#include "economy/player_select.h"
#include "economy/settings_keys.h"
#include "flight/flight_seams.h"
#include "flight/panel_controls.h"
#include "flight/panel_settings.h"
#include "platform/core/type_builder.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/ui_mesh_frame.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs::testing {

/// The upgrade balance a game mode keeps, saved by the older auto-save.
class CoinBank : public Component, public UpgradeCoins {
  public:
    // The reflected name is the key under which the scene JSON sets the starting balance, and the
    // same object also carries a LegacyAutoSave.
    static void Reflect(TypeBuilder<CoinBank>& t) { t.Field("s_currCoins", &CoinBank::s_currCoins); }
    int s_currCoins = 0;
    // Registers the bank under its interface, so the stats screen can find a balance without
    // knowing this class. OnDestroy passes the same pointer to take the registration back, which
    // matters because Restart builds a second world with a new bank.
    void Awake() override { world().SetInstance<UpgradeCoins>(this); }
    void OnDestroy() override { world().ClearInstance<UpgradeCoins>(this); }
    int UpgradeCoinBalance() const override { return s_currCoins; }
    // Subtracts without comparing, so the caller has to check UpgradeCoinBalance first. The
    // upgrade test relies on that when 999 coins must not buy a level that costs 1000.
    void SpendUpgradeCoins(int amount) override { s_currCoins -= amount; }
};
RS_COMPONENT(CoinBank)

namespace {

// Builds a template by pasting the name and the length into JSON text, so the name must need no
// escaping. The length becomes the z scale of Body, which lets a test tell the models apart by
// shape: 0.1 is Gnat, 0.2 Moth and 0.3 Hornet. The Player tag is what Flying() searches for.
nlohmann::json Helicopter(const char* name, float length) {
    return nlohmann::json::parse(R"({"name": ")" + std::string(name) + R"(", "tag": "Player", "components": [
        {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider"}, {"type": "AudioSource", "loop": true}],
      "children": [{"name": "TweenHelper", "children": [{"name": "Body", "scale": [0.05, 0.05, )" +
                                 std::to_string(length) + R"(],
        "components": [{"type": "MeshFilter", "mesh": "Cube"}, {"type": "MeshRenderer"}]}]}]})");
}

// Two orders meet in this content. playerList and selectHeliStat run Gnat, Moth, Hornet, while
// heliList runs Moth, Gnat, Hornet. An index into one is therefore not an index into the other,
// and the screens have to agree by name. Prices and base stats go by the first order, so Moth
// costs 1000 and starts from 12 and 18.
std::shared_ptr<ContentLibrary> HangarContent(bool unlockAll = false) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddTemplate("Gnat", Helicopter("Gnat", 0.1f));
    content->AddTemplate("Moth", Helicopter("Moth", 0.2f));
    content->AddTemplate("Hornet", Helicopter("Hornet", 0.3f));
    // The starting state matters to the tests: Gnat alone is unlocked, the lock panel is inactive,
    // the stats models are empty objects, and both bars are 8 high.
    nlohmann::json scene = nlohmann::json::parse(R"({"objects": [
      {"name": "AutoSaveManager", "components": [{"type": "AutoSaveManager"}]},
      {"name": "LegacyAutoSaveManager", "components": [{"type": "LegacyAutoSaveManager"}]},
      {"name": "TimeCounter", "components": [{"type": "TimeCounter"}]},
      {"name": "Main Camera", "tag": "MainCamera", "position": [0, 1, -2], "components": [{"type": "Camera"}]},
      {"name": "ARPlane", "position": [1, 0, 2]},
      {"name": "Reticle", "children": [{"name": "Ring", "components": [
        {"type": "MeshFilter", "mesh": "Torus"}, {"type": "MeshRenderer", "material": {"color": [0.3, 1, 0.5, 1]}}]}]},
      {"name": "Text_Gyroscope", "components": [
        {"type": "CheckGyroscope", "arPlane": {"ref": "ARPlane"}, "spawnSprite": {"ref": "Reticle"}}]},
      {"name": "Bank", "components": [{"type": "LegacyAutoSave"}, {"type": "CoinBank", "s_currCoins": 0}]},
      {"name": "Panel_Top", "components": [{"type": "AutoSave"}, {"type": "PlayerChange",
        "playerList": ["Gnat", "Moth", "Hornet"], "heliPrices": [0, 1000, 2500], "s_unlockedList": ["Gnat"],
        "playerName": {"ref": "Canvas/Name"}, "heliPriceText": {"ref": "Canvas/Lock/Price"},
        "currCoinsText": {"ref": "Canvas/Coins"},
        "buttonPrevious": {"ref": "Canvas/Previous"}, "buttonNext": {"ref": "Canvas/Next"},
        "panelItemLock": {"ref": "Canvas/Lock"}, "uiHeliParent": {"ref": "Canvas/Lock/Frame/Content/Preview"}}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Name", "components": [{"type": "Text"}]},
        {"name": "Coins", "components": [{"type": "Text"}]},
        {"name": "Previous", "components": [{"type": "Button"}]},
        {"name": "Next", "components": [{"type": "Button"}]},
        {"name": "Lock", "active": false, "children": [
          {"name": "Price", "components": [{"type": "Text"}]},
          {"name": "Frame", "components": [{"type": "RectTransform", "sizeDelta": [400, 300]}, {"type": "UiMeshFrame"}],
           "children": [{"name": "Content", "children": [{"name": "Preview"}]}]}]},
        {"name": "Panel_Controls", "components": [{"type": "Panel_Controls"}]},
        {"name": "Button_Spawn", "components": [{"type": "Button"}, {"type": "SpawnScript"}]},
        {"name": "Stats", "components": [{"type": "LegacyAutoSave"}, {"type": "PlayerSelect",
          "heliList": [{"ref": "Canvas/Stats/Models/Moth"}, {"ref": "Canvas/Stats/Models/Gnat"},
                       {"ref": "Canvas/Stats/Models/Hornet"}],
          "selectHeliStat": ["Gnat", "Moth", "Hornet"], "stat1": [10, 12, 14], "stat2": [20, 18, 16],
          "nameText": {"ref": "Canvas/Stats/Name"}, "currCoinsText": {"ref": "Canvas/Stats/Coins"},
          "stat1PriceText": {"ref": "Canvas/Stats/Price1"}, "stat2PriceText": {"ref": "Canvas/Stats/Price2"},
          "stat1Bar": {"ref": "Canvas/Stats/Bar1"}, "stat2Bar": {"ref": "Canvas/Stats/Bar2"}}],
         "children": [
          {"name": "Models", "children": [{"name": "Moth"}, {"name": "Gnat"}, {"name": "Hornet"}]},
          {"name": "Name", "components": [{"type": "Text"}]}, {"name": "Coins", "components": [{"type": "Text"}]},
          {"name": "Price1", "components": [{"type": "Text"}]}, {"name": "Price2", "components": [{"type": "Text"}]},
          {"name": "Bar1", "components": [{"type": "RectTransform", "sizeDelta": [1, 8]}]},
          {"name": "Bar2", "components": [{"type": "RectTransform", "sizeDelta": [1, 8]}]}]}
      ]}
    ]})");
    // Reaches PlayerChange by position: object 8 is Panel_Top, counting from AutoSaveManager as 0,
    // and its component 1 follows AutoSave. Adding an object before Panel_Top, or a component
    // before PlayerChange, means changing these numbers.
    if (unlockAll) scene["objects"][8]["components"][1]["unlockAllHelis"] = true;
    content->AddScene("Hangar", scene);
    content->AddScene("Menu", {{"objects", nlohmann::json::array()}});
    return content;
}

class HangarTest : public ::testing::Test {
  protected:
    // Start can use the profile and the content here because all members are built before the
    // constructor body runs. A fatal failure inside Start makes GoogleTest skip the test body, so
    // the tests need no null checks on the pointers.
    explicit HangarTest(bool unlockAll = false) : content(HangarContent(unlockAll)) { Start(); }

    /// Starts the app on the hangar scene (again, on the same profile).
    void Start() {
        // Uses the profile path of the fixture each time, which is how a second start finds what
        // the first one stored.
        world = MakeWorld(content, 1, profile.path());
        ASSERT_TRUE(world->LoadSceneNow("Hangar"));
        // One frame runs before the lookups, so the tests begin with the first selection already
        // made.
        world->Step(0.02f);
        // The world owns these components. The pointers are fetched again on each start because
        // those from the previous world die with it.
        pc = world->FindObjectOfType<PlayerChange>();
        ps = world->FindObjectOfType<PlayerSelect>();
        bank = world->FindObjectOfType<CoinBank>();
    }
    // Quits first so that the app goes through its normal shutdown, then destroys the old world
    // before Start makes the new one. Without the reset, the assignment in Start would build the
    // new world while the old one still existed on the same profile.
    void Restart() {
        world->Quit();
        world.reset();
        Start();
    }
    // Find does not return hidden objects and the result is used unchecked, so a text inside the
    // lock panel can be read just while that panel is shown.
    std::string TextOf(const char* path) { return world->Find(path)->GetComponent<Text>()->text; }
    // Walks all objects, inactive ones included, because Find would miss a hidden one. The answer
    // is the object's own flag, not the state of its parents. An unknown path is reported as a
    // failure, so a mistyped path cannot satisfy an EXPECT_FALSE.
    bool Active(const char* path) {
        for (SceneObject* o : world->AllObjects(true))
            if (o->Path() == path) return o->ActiveSelf();
        ADD_FAILURE() << path;
        return false;
    }
    int Coins() { return world->settings().Get(keys::CurrentCoins); }
    // The ring's material starts with alpha 1 in the scene. Hiding the reticle is expected to
    // change this alpha, while the object itself stays active and can still be found.
    float ReticleAlpha() {
        return world->Find("Reticle/Ring")->GetComponent<MeshRenderer>()->material.color.a;
    }
    // Tagged objects under an inactive parent are left out, so the result is what a player would
    // see flying.
    std::vector<SceneObject*> Flying() {
        std::vector<SceneObject*> out;
        for (SceneObject* o : world->FindGameObjectsWithTag("Player"))
            if (o->ActiveInHierarchy()) out.push_back(o);
        return out;
    }

    // Declared first and so destroyed last: the world below is gone before its directory is.
    TempDir profile;
    std::shared_ptr<ContentLibrary> content;
    std::unique_ptr<World> world;
    PlayerChange* pc = nullptr;
    PlayerSelect* ps = nullptr;
    CoinBank* bank = nullptr;
};

TEST_F(HangarTest, AFirstStartSelectsTheFirstModelAndRewritesTheChoiceWithItsIndex) {
    // heliList begins with Moth and playerList with Gnat. An index of 1 thus shows that the choice
    // was carried over by name, not as position 0.
    EXPECT_EQ(ps->selectedHeli, "Moth") << "the first model of the stats screen";
    EXPECT_EQ(world->settings().Get(keys::CurrPlayer), 1) << "Moth's index among the templates";
    EXPECT_EQ(pc->currentPlayer, 1);
    EXPECT_EQ(TextOf("Canvas/Stats/Name"), "Moth");
    EXPECT_TRUE(Active("Canvas/Stats/Models/Moth"));
    EXPECT_FALSE(Active("Canvas/Stats/Models/Gnat"));
    EXPECT_EQ(ps->SelectedModel(), world->Find("Canvas/Stats/Models/Moth"));
    EXPECT_FALSE(world->Find("Canvas/Stats/Models/Moth")->GetComponentsInChildren<MeshRenderer>().empty())
        << "an empty model shows the template of its name";
}

TEST_F(HangarTest, TheArrowsStepThroughTheHelicoptersAndOnlyHideAtTheEnds) {
    // A first start leaves Moth selected, so the walk along the list has to be brought to its left
    // end first.
    pc->SelectPlayer(0);
    EXPECT_EQ(TextOf("Canvas/Name"), "Gnat");
    EXPECT_FALSE(Active("Canvas/Previous"));
    world->settings().Set(keys::CurrPlayer, 7);  // to see that the ends store nothing
    pc->PreviousPlayer();
    EXPECT_EQ(pc->currentPlayer, 0);
    EXPECT_EQ(world->settings().Get(keys::CurrPlayer), 7);
    EXPECT_FALSE(Active("Canvas/Previous"));

    pc->NextPlayer();
    EXPECT_EQ(TextOf("Canvas/Name"), "Moth");
    EXPECT_EQ(world->settings().Get(keys::CurrPlayer), 1);
    EXPECT_TRUE(Active("Canvas/Previous"));
    EXPECT_TRUE(Active("Canvas/Next"));
    pc->NextPlayer();
    EXPECT_EQ(TextOf("Canvas/Name"), "Hornet");
    EXPECT_FALSE(Active("Canvas/Next")) << "the last one";
    // The value 7 lies outside the valid indices 0 to 2, so a write of the unchanged index 2 would
    // show here.
    world->settings().Set(keys::CurrPlayer, 7);
    pc->NextPlayer();
    EXPECT_EQ(pc->currentPlayer, 2);
    EXPECT_EQ(world->settings().Get(keys::CurrPlayer), 7);
    EXPECT_FALSE(Active("Canvas/Next"));
}

TEST_F(HangarTest, ALockedHelicopterShowsAFittedLifelessPreviewAndItsPrice) {
    pc->SelectPlayer(0);
    EXPECT_FALSE(Active("Canvas/Lock"));
    EXPECT_FLOAT_EQ(ReticleAlpha(), 1.0f);
    // Hornet is not in s_unlockedList, and its price is heliPrices[2], which is 2500.
    pc->SelectPlayer(2);
    EXPECT_TRUE(Active("Canvas/Lock"));
    EXPECT_EQ(TextOf("Canvas/Lock/Price"), "2500");
    EXPECT_FLOAT_EQ(ReticleAlpha(), 0.0f) << "the reticle is hidden";
    EXPECT_TRUE(world->log().Contains(LogLevel::Info, "locked"));

    world->Step(0.02f);  // the preview that was there before is gone at the end of the frame
    SceneObject* preview = world->Find("Canvas/Lock/Frame/Content/Preview");
    ASSERT_EQ(preview->transform().children().size(), 1u);
    SceneObject& model = preview->transform().children()[0]->gameObject();
    EXPECT_EQ(model.layer, world->NameToLayer("UI"));
    // Compared as an angle between the rotations, with a small allowance for rounding.
    EXPECT_LT(Quaternion::Angle(model.transform().localRotation(), Quaternion::Euler(14, 225, 14)), 0.01f);
    // The template has a Rigidbody on its root and the Player tag, so both must have been dealt
    // with in the copy. Otherwise the preview would take part in physics or be counted as a flying
    // helicopter.
    EXPECT_TRUE(model.GetComponentsInChildren<Rigidbody>(true).empty()) << "a picture, not a helicopter";
    EXPECT_TRUE(Flying().empty()) << "nothing tagged Player is shown";
    const auto* frame = world->Find("Canvas/Lock/Frame")->GetComponent<UiMeshFrame>();
    // Body holds the one MeshRenderer of the template, so a single entry means that the frame
    // draws the new model and has let go of the earlier one.
    ASSERT_EQ(frame->renderers().size(), 1u);
    EXPECT_EQ(&frame->renderers()[0]->gameObject(),
              &model.transform().Find("TweenHelper/Body")->gameObject());
}

TEST_F(HangarTest, UnlockingWithExactlyThePriceLeavesNoCoinsAndIsKeptAcrossARestart) {
    pc->SelectPlayer(1);
    // Moth costs 1000, so 999 and 1000 are the two sides of the limit: the first must change
    // nothing, the second must leave exactly 0.
    world->settings().Set(keys::CurrentCoins, 999);
    pc->UnlockButton();
    EXPECT_EQ(Coins(), 999) << "not enough";
    EXPECT_TRUE(Active("Canvas/Lock"));

    world->settings().Set(keys::CurrentCoins, 1000);
    pc->UnlockButton();
    EXPECT_EQ(Coins(), 0);
    EXPECT_EQ(TextOf("Canvas/Coins"), "0");
    EXPECT_FALSE(Active("Canvas/Lock"));
    EXPECT_FLOAT_EQ(ReticleAlpha(), 1.0f);
    // The balance is filled up again so that a second purchase would be affordable. The unchanged
    // 1000 and the single entry in the list then show that ownership stops it, not a lack of
    // coins.
    world->settings().Set(keys::CurrentCoins, 1000);
    pc->UnlockButton();
    EXPECT_EQ(Coins(), 1000) << "a helicopter bought is not paid for again";
    EXPECT_EQ(std::count(pc->s_unlockedList.begin(), pc->s_unlockedList.end(), "Moth"), 1);

    // The scene lists Gnat alone as unlocked, so Moth in the list after this can come just from
    // the save in the profile.
    Restart();
    EXPECT_EQ(pc->currentPlayer, 1);
    EXPECT_EQ(TextOf("Canvas/Name"), "Moth");
    EXPECT_FALSE(Active("Canvas/Lock"));
    EXPECT_EQ(pc->s_unlockedList, (std::vector<std::string>{"Gnat", "Moth"}));
}

TEST_F(HangarTest, ChangingTheHelicopterWhileFlyingSwapsItInPlace) {
    pc->SelectPlayer(0);
    auto* ss = world->Find("Canvas/Button_Spawn")->GetComponent<SpawnScript>();
    // Tracking has to be on for a helicopter to be spawned under ARPlane; the frame after it lets
    // the spawn finish.
    ss->ToggleTracking();
    world->Step(0.02f);
    ASSERT_EQ(Flying().size(), 1u);
    SceneObject* gnat = Flying()[0];
    EXPECT_EQ(gnat->transform().parent(), &world->Find("ARPlane")->transform());
    // An unusual local pose, different from a fresh spawn. ARPlane stands at (1, 0, 2), so a swap
    // that mixed up local and world positions would miss the comparison below.
    gnat->transform().SetLocalPosition({0.3f, 0.2f, -0.1f});
    gnat->transform().SetLocalRotation(Quaternion::Euler(0, 40, 0));

    // Moth is still locked at this point, and the swap is expected all the same. The frame that
    // follows gives the old helicopter time to disappear, so that one is counted and not two.
    pc->NextPlayer();
    world->Step(0.02f);
    ASSERT_EQ(Flying().size(), 1u);
    SceneObject* moth = Flying()[0];
    EXPECT_NE(moth, gnat);
    EXPECT_EQ(moth->transform().parent(), &world->Find("ARPlane")->transform());
    EXPECT_LT(Vector3::Distance(moth->transform().localPosition(), {0.3f, 0.2f, -0.1f}), 1e-5f);
    EXPECT_LT(Quaternion::Angle(moth->transform().localRotation(), Quaternion::Euler(0, 40, 0)), 0.01f);
    // Gnat's Body is 0.1 deep and Moth's 0.2, so this checks that the model really changed and not
    // just the object.
    EXPECT_NE(moth->transform().Find("TweenHelper/Body")->localScale().z, 0.1f);
    // The controls and the spawn script each keep their own reference to the helicopter. Both must
    // move to the new one, or input would go to an object that has been replaced.
    auto* controls = world->Find("Canvas/Panel_Controls")->GetComponent<Panel_Controls>();
    EXPECT_EQ(controls->player.get(), &moth->transform()) << "the controls fly the new one";
    EXPECT_EQ(ss->player.get(), moth);
}

TEST_F(HangarTest, TheSettingsPanelLocksTheHangarThroughItsSeam) {
    // The casts compare pointers of the interface type, since a base within a class with several
    // bases can have a different address from the whole object.
    EXPECT_EQ(world->Instance<HangarLock>(), static_cast<HangarLock*>(pc));
    EXPECT_EQ(world->Instance<HangarModel>(), static_cast<HangarModel*>(ps));
}

TEST_F(HangarTest, StatPricesFollowTheLevelsOfTheSelectedHelicopter) {
    // Writing the record directly refreshes nothing on screen, hence the two calls after it. The
    // expected prices fit 1000 plus 500 per level: level 0 costs 1000 and level 3 costs 2500.
    ps->s_statLvl1 = Stats{"Moth", 0, 3};  // Moth is second in selectHeliStat
    ps->CalculateStats();
    ps->UpdateUpgradePrices();
    EXPECT_EQ(TextOf("Canvas/Stats/Price1"), "1000");
    EXPECT_EQ(TextOf("Canvas/Stats/Price2"), "2500");
    // Moth's base in stat2 is 18, and 3 levels make the bar 21 wide. The height stays at the 8
    // given in the scene.
    EXPECT_FLOAT_EQ(world->Find("Canvas/Stats/Bar2")->GetComponent<RectTransform>()->sizeDelta.x, 21.0f);
    EXPECT_FLOAT_EQ(world->Find("Canvas/Stats/Bar2")->GetComponent<RectTransform>()->sizeDelta.y, 8.0f);

    ps->SelectRight();  // Gnat: no levels
    EXPECT_EQ(ps->selectedHeli, "Gnat");
    EXPECT_EQ(TextOf("Canvas/Stats/Price2"), "1000") << "the new helicopter's own price at once";
    // Gnat is second on the stats screen but first in playerList, so the stored index is 0.
    EXPECT_EQ(world->settings().Get(keys::CurrPlayer), 0);
    ps->SelectLeft();
    ps->SelectLeft();  // stays at the first model
    EXPECT_EQ(ps->selectedHeli, "Moth");
    EXPECT_EQ(TextOf("Canvas/Stats/Price2"), "2500");
}

TEST_F(HangarTest, AnUpgradeSpendsTheUpgradeCoinsWidensTheBarAndIsKeptAcrossARestart) {
    bank->s_currCoins = 999;
    ps->UpgradeStat1();
    EXPECT_EQ(ps->s_statLvl1.stat1Lvl, 0) << "not enough";
    // Exactly enough for two upgrades, 1000 at level 0 and 1500 at level 1, so the balance ends at
    // 0 and the next price is 2000.
    bank->s_currCoins = 2500;
    ps->UpgradeStat1();
    ps->UpgradeStat1();
    EXPECT_EQ(ps->s_statLvl1.stat1Lvl, 2);
    EXPECT_EQ(bank->s_currCoins, 0) << "1000, then 1500";
    EXPECT_EQ(TextOf("Canvas/Stats/Coins"), "0");
    EXPECT_EQ(TextOf("Canvas/Stats/Price1"), "2000");
    // Moth's base in stat1 is 12, and 2 levels make the bar 14 wide.
    EXPECT_FLOAT_EQ(world->Find("Canvas/Stats/Bar1")->GetComponent<RectTransform>()->sizeDelta.x, 14.0f);
    EXPECT_EQ(world->settings().Get(keys::CurrentCoins), 0) << "the two balances are apart";

    Restart();
    // The scene gives no levels for the stats screen, so the 2 must have been read back from the
    // save, together with the name it belongs to.
    EXPECT_EQ(ps->s_statLvl1.stat1Lvl, 2);
    EXPECT_EQ(ps->s_statLvl1.heliName, "Moth");
    EXPECT_EQ(TextOf("Canvas/Stats/Price1"), "2000");
}

// Runs on the same scene with unlockAllHelis set; that flag is the whole difference from
// HangarTest.
class HangarOnIosTest : public HangarTest {
  protected:
    HangarOnIosTest() : HangarTest(true) {}
};

TEST_F(HangarOnIosTest, NoLockPanelIsEverShown) {
    // Moth and Hornet are still absent from s_unlockedList, so it is the flag that keeps the panel
    // hidden for them.
    for (int i : {0, 1, 2}) {
        pc->SelectPlayer(i);
        EXPECT_FALSE(Active("Canvas/Lock")) << i;
    }
    // The loop ends on Hornet at 2500, which 5000 would cover, so an unchanged balance means that
    // the button refuses to charge.
    world->settings().Set(keys::CurrentCoins, 5000);
    pc->UnlockButton();
    EXPECT_EQ(world->settings().Get(keys::CurrentCoins), 5000);
}

}  // namespace
}  // namespace rs::testing
