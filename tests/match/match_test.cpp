// Match selection, the clock label and the start countdown in a small duel scene.
#include <gtest/gtest.h>

#include "economy/settings_keys.h"
#include "match/match_selection.h"
#include "match/match_timer.h"
#include "match/panel_match_start.h"
#include "match_scene.h"
#include "netsync/generic_network_manager.h"
#include "netsync/match_info.h"
#include "platform/core/type_builder.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_system.h"
#include "testing/test_world.h"

namespace rs {

/// Answers "OnMatchStarted" with the session's `matchStarted` as it was then.
class StartProbe : public Component {
  public:
    // Registers the method under the name the match start broadcasts, so the probe can receive it.
    static void Reflect(TypeBuilder<StartProbe>& t) {
        t.Method("OnMatchStarted", &StartProbe::OnMatchStarted);
    }
    // A count rather than a flag, so a test can tell a single call from a repeated one.
    int calls = 0;
    bool startedWhenCalled = false;
    void OnMatchStarted() {
        ++calls;
        // Read during the call, because by the time a test looks the flag is set whatever the
        // order was.
        startedWhenCalled = world().Instance<GenericNetworkManager>()->matchStarted;
    }
};
RS_COMPONENT(StartProbe)

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Loads the scene and runs one frame, so the selector has already applied the stored choice when a
// test starts looking. Two scenes given the same profile path share their stored settings.
struct DuelScene {
    std::unique_ptr<World> world;
    explicit DuelScene(std::shared_ptr<ContentLibrary> content, const std::string& profile = {}) {
        world = testing::MakeWorld(std::move(content), 1, profile);
        EXPECT_TRUE(world->LoadSceneNow("Duel"));
        world->Step(kDt);
    }
    GenericNetworkManager& Session() { return *world->Instance<GenericNetworkManager>(); }
    Color ButtonColor(int k) {
        return world->Find("Canvas/Button" + std::to_string(k))->GetComponent<UiImage>()->color;
    }
    Match_Selection& Selector() { return *world->Find("Canvas/Selector")->GetComponent<Match_Selection>(); }
    // Goes through the session's match data, so it follows the same reference the session holds
    // for type k.
    SceneObject& Props(int k) {
        return *Session().matchInfo->matchData[static_cast<std::size_t>(k)].matchObjectHolder;
    }
    bool PropsActive(int k) { return Props(k).ActiveSelf(); }
};

TEST(MatchTimer, LabelShowsMinutesAndSecondsWithTwoDigitsEach) {
    // 125 seconds are 2 minutes and 5 seconds. Minutes may outgrow two digits (6000 gives 100:00),
    // negative times read as zero, and huge ones stop at 1,000,000,000 seconds, which is 16666666
    // minutes and 40 seconds.
    const std::pair<float, const char*> table[] = {
        {0, "TIME : 00:00"},   {59, "TIME : 00:59"},    {60, "TIME : 01:00"}, {600, "TIME : 10:00"},
        {125, "TIME : 02:05"}, {6000, "TIME : 100:00"}, {-1, "TIME : 00:00"}, {1e30f, "TIME : 16666666:40"}};
    for (const auto& [seconds, label] : table)
        EXPECT_EQ(Match_Timer::Label(seconds), label) << seconds;
    // The label on the scene follows the session's clock every frame.
    DuelScene d(testing::MatchContent());
    // The match has not started, so the following step shows this value without counting it down.
    d.Session().matchCurrTimeLeft = 125;
    d.world->Step(kDt);
    EXPECT_EQ(d.world->Find("Canvas/Clock")->GetComponent<Text>()->text, "TIME : 02:05");
}

TEST(MatchSelection, SelectingATypeMarksItsButtonAppliesItAndSurvivesARestart) {
    testing::TempDir profile;
    {
        DuelScene d(testing::MatchContent(), profile.path());
        // At start the stored choice (none yet: type 0) is applied.
        EXPECT_TRUE(d.PropsActive(0));
        // A click, not a direct SelectMatch call, so the button's target, method and argument from
        // the scene data are exercised too.
        d.world->System<UiSystem>().ClickWidget("Canvas/Button1");
        d.world->Step(kDt);
        for (int k : {0, 2})
            EXPECT_EQ(d.ButtonColor(k), Match_Selection::kUnselectedColor) << k;
        EXPECT_EQ(d.ButtonColor(1), Match_Selection::kSelectedColor);
        EXPECT_EQ(d.Session().selectedMatchID, 1);
        EXPECT_EQ(d.Session().matchMaxTime, 90.0f);
        // The remaining time is filled on selection, before the match starts: type 1 lasts 90
        // seconds.
        EXPECT_EQ(d.Session().matchCurrTimeLeft, 90.0f);
        EXPECT_FALSE(d.PropsActive(0));
        EXPECT_TRUE(d.PropsActive(1));
    }
    // The first world has been destroyed by the end of the block above, so the choice can only
    // come from the profile.
    DuelScene again(testing::MatchContent(), profile.path());
    EXPECT_EQ(again.world->settings().Get(keys::SelectedMatchID), 1);
    EXPECT_EQ(again.Session().selectedMatchID, 1);
    EXPECT_EQ(again.ButtonColor(1), Match_Selection::kSelectedColor);
    EXPECT_EQ(again.ButtonColor(0), Match_Selection::kUnselectedColor);
    EXPECT_TRUE(again.PropsActive(1));
}

TEST(MatchSelection, AStoredTypePastTheTypesIsRefusedAndChangesNothing) {
    testing::TempDir profile;
    {
        // This world never loads the scene; it only writes the setting. With two types the valid
        // indices are 0 and 1, so 2 is the first one refused.
        auto w = testing::MakeWorld(testing::MatchContent(2, 2, 2), 1, profile.path());
        w->settings().Set(keys::SelectedMatchID, 2);
    }
    DuelScene d(testing::MatchContent(2, 2, 2), profile.path());
    EXPECT_TRUE(d.world->log().Contains(LogLevel::Error, "Match ID exceeds number of matchTypes"));
    // Two buttons and two declared types agree, so only the index is reported.
    EXPECT_FALSE(d.world->log().Contains(LogLevel::Error, "Match Count Error : Check Match Buttons"));
    // The designer's colours stay and the session manager applied nothing.
    const Color designer{0.2f, 0.4f, 0.9f, 1.0f};
    // Must equal the colour ButtonObject gives; either selector colour here would mean the refusal
    // came after repainting.
    EXPECT_EQ(d.ButtonColor(0), designer);
    EXPECT_EQ(d.ButtonColor(1), designer);
    EXPECT_FALSE(d.PropsActive(0));
    EXPECT_FALSE(d.PropsActive(1));
    EXPECT_EQ(d.Session().matchCurrTimeLeft, 0.0f);
    // A later valid choice still works; a negative one is refused like a large one.
    d.Selector().SelectMatch(1);
    EXPECT_TRUE(d.PropsActive(1));
    // Start-up logged the same message, so without clearing, the check after the next call would
    // pass on the old entry.
    d.world->log().Clear();
    d.Selector().SelectMatch(-1);
    EXPECT_TRUE(d.world->log().Contains(LogLevel::Error, "Match ID exceeds number of matchTypes"));
    // The refused index reaches neither the session nor the stored setting; both keep the 1 chosen
    // before.
    EXPECT_EQ(d.Session().selectedMatchID, 1);
    EXPECT_EQ(d.world->settings().Get(keys::SelectedMatchID), 1);
}

TEST(MatchSelection, ButtonsAndTypesThatDisagreeAreReportedAndOnlyIndicesBelowBothWork) {
    // Three types declared, two buttons.
    DuelScene d(testing::MatchContent(3, 2, 3));
    EXPECT_TRUE(d.world->log().Contains(LogLevel::Error, "Match Count Error : Check Match Buttons"));
    EXPECT_TRUE(d.PropsActive(0));  // selection still ran
    d.world->log().Clear();
    // Index 2 is below the three declared types but not below the two buttons, so the smaller
    // count is the limit.
    d.Selector().SelectMatch(2);
    EXPECT_TRUE(d.world->log().Contains(LogLevel::Error, "Match ID exceeds number of matchTypes"));
    EXPECT_EQ(d.Session().selectedMatchID, 0);
    d.Selector().SelectMatch(1);
    EXPECT_EQ(d.Session().selectedMatchID, 1);
}

TEST(PanelMatchStart, CountsThreeTwoOneThenStartsTheMatchAndWakesTheSelectedProps) {
    DuelScene d(testing::MatchContent());
    d.Selector().SelectMatch(2);
    // One probe sits on the selected props and one on type 0's, to show that the start message
    // goes to the selected type alone.
    auto& probe = d.Props(2).AddComponent<StartProbe>();
    auto& other = d.Props(0).AddComponent<StartProbe>();
    SceneObject& panel = *d.Session().matchStartPanel;
    const Text& digit = *panel.transform().Find("Text")->gameObject().GetComponent<Text>();
    panel.SetActive(true);
    std::vector<std::string> shown;
    // Counts steps from the panel's activation. Three seconds are 180 frames, and the tolerance
    // below accepts 178 to 182.
    int framesToStart = 0;
    // The cap of 400 frames, about 6.7 seconds, ends the loop if the match never starts.
    for (int frame = 0; frame < 400 && !d.Session().matchStarted; ++frame) {
        d.world->Step(kDt);
        // Records changes only, so a digit that came back later would add an entry and fail the
        // comparison.
        if (shown.empty() || shown.back() != digit.text) shown.push_back(digit.text);
        ++framesToStart;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    // Three seconds after the panel was shown (its first frame included), not before.
    EXPECT_NEAR(framesToStart * kDt, 3.0f, 2.5f * kDt);
    EXPECT_EQ(probe.calls, 1);
    // The session must set `matchStarted` before it broadcasts, so receivers already see a running
    // match.
    EXPECT_TRUE(probe.startedWhenCalled);
    EXPECT_EQ(other.calls, 0);
    EXPECT_FALSE(panel.ActiveSelf());
    // The clock runs from then on: 30 s type.
    d.world->Step(kDt);
    const float left = d.Session().matchCurrTimeLeft;
    for (int i = 0; i < 60; ++i)
        d.world->Step(kDt);
    // An exact comparison: sixty separate subtractions of 1/60 could leave a rounding error, so a
    // change in how the clock counts down can break this.
    EXPECT_EQ(d.Session().matchCurrTimeLeft, left - 1.0f);
}

TEST(PanelMatchStart, PropsWithoutAReceiverAreReported) {
    DuelScene d(testing::MatchContent());
    d.Session().matchStartPanel->SetActive(true);
    // 200 frames are about 3.3 seconds, just past the countdown. No probe is added, so type 0's
    // props have nothing to answer the message, and the match must start all the same.
    for (int i = 0; i < 200; ++i)
        d.world->Step(kDt);
    EXPECT_TRUE(d.Session().matchStarted);
    EXPECT_TRUE(d.world->log().Contains(LogLevel::Error, "BroadcastMessage OnMatchStarted has no receiver!"));
}

}  // namespace
}  // namespace rs
