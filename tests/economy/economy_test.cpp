// Coins, gifts and unlock timers: a first run, time passing while the app is closed, a clock set back,
// video and survey rewards, the game-mode countdown, and what the TimeCounter does when disabled.
#include <gtest/gtest.h>

#include "economy_fixture.h"

namespace rs {
namespace {

using testing::EconomyScene;

// The constructor has already built the scene and run one frame of 0.05 s, so the values here are
// those after a first frame on an empty profile. Frame leaves the wall clock alone, while Seconds
// moves it one second before each 20 frames.
TEST(Economy, AFirstRunWithNoDataHasNoCoinsAReadyGiftAndVideoAndALockedGameMode) {
    EconomyScene s;
    EXPECT_EQ(s.world->settings().Get(keys::CurrentCoins), 0);
    EXPECT_EQ(s.coinLabel->text, "0");
    EXPECT_EQ(s.gift->currGiftTime, s.gift->maxGiftTime);
    EXPECT_FALSE(s.giftLabel->gameObject().ActiveSelf());
    EXPECT_EQ(s.pc->videoForCoinsTimeCurr, 301);  // the video tick runs at once
    EXPECT_EQ(s.videoLabel->text, "GET COINS");
    EXPECT_EQ(s.tc->s_currGameModeTime, 900);
    EXPECT_FALSE(s.tc->GameModeUnlocked());
    EXPECT_TRUE(s.log().Contains(LogLevel::Info, "Time : 0"));
    EXPECT_TRUE(s.log().Contains(LogLevel::Info, "App Close Time : 00:00:00"));
    // The ready gift blinks: the active colour after half a second of real time, then the normal one.
    UiImage* image = s.gift->image();
    ASSERT_NE(image, nullptr);
    // With the time scale at 0, scaled time stands still, so a colour change can only come from
    // unscaled time.
    s.world->time().SetTimeScale(0);
    s.Frame(10);  // 0.55 s
    EXPECT_EQ(image->color, s.gift->activeColor);
    s.Frame(10);  // 1.05 s: the first blink is over, later ones keep it going
    s.Seconds(1);
    EXPECT_EQ(s.gift->currGiftTime, s.gift->maxGiftTime);
}

// The remaining time is the 43200 s period less the count: 1 s of running and 18000 s closed leave
// 25199 s, shown as 06:59:59.
TEST(Economy, AGiftPaysOnceAndCountsDownAlsoWhileTheAppIsClosed) {
    EconomyScene s;
    s.gift->GiveGift();
    const int coins = s.Coins();
    EXPECT_GE(coins, Button_Gift::kMinGift);
    EXPECT_LE(coins, Button_Gift::kMaxGift);
    // No frame has run since the gift was given, so GiveGift itself must refresh the coin label;
    // the countdown label is read only after a frame.
    EXPECT_EQ(s.coinLabel->text, std::to_string(coins));
    s.gift->GiveGift();  // not ready again
    EXPECT_EQ(s.Coins(), coins);
    s.Frame();
    EXPECT_EQ(s.giftLabel->text, "12:00:00");
    EXPECT_TRUE(s.giftLabel->gameObject().ActiveSelf());
    EXPECT_EQ(s.gift->image()->color, s.gift->normalColor);
    s.Seconds(1);
    EXPECT_EQ(s.giftLabel->text, "11:59:59");
    s.Close();
    s.clock->Advance(5 * 3600);
    // Close destroys the world and Start points the scene's members at new components, so a
    // component pointer copied before Close must not be used from here on.
    s.Start();
    EXPECT_EQ(s.giftLabel->text, "06:59:59");
    EXPECT_EQ(s.Coins(), coins);
    EXPECT_EQ(s.coinLabel->text, std::to_string(coins));
}

// The app closes 100 s into the run and reopens three hours before that moment. The negative
// difference must count as 0, leaving the gift at the 100 s it had really counted.
TEST(Economy, AClockSetBackBeforeTheLastCloseAddsNothing) {
    EconomyScene s;
    s.gift->GiveGift();
    s.Seconds(100);
    s.Close();
    s.clock->Advance(-3 * 3600);
    s.Start();
    EXPECT_EQ(s.tc->GetAppCloseTime(), 0);
    EXPECT_EQ(s.gift->currGiftTime, 100);
    EXPECT_EQ(s.tc->s_currGameModeTime, 900);
    // 301 from the first frame, 100 s of running, and the one tick that a start makes at once:
    // 402.
    EXPECT_EQ(s.pc->videoForCoinsTimeCurr, 301 + 100 + 1);
}

TEST(Economy, TheClampingRuleGivesAReadyGiftOutsideItsPeriod) {
    struct Case {
        int stored;
        int closedSeconds;
        int expected;
    };
    const Case cases[] = {
        {1000, 3600, 4600},         // inside the period: counted on
        {43000, 199, 43199},        // the last second before ready
        {43000, 200, 43200},        // reaching the period: ready
        {-50000, 60, 43200},        // negative: ready
        {2147483000, 3600, 43200},  // a sum beyond the int range: ready, no overflow
    };
    // Each case gets its own EconomyScene, and with it a new profile folder, so no stored count
    // carries over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EconomyScene s;
        s.Close();
        s.Start();  // now a close time is saved
        s.Close();
        {
            // The count is written after Close, because quitting stores the components' own values
            // and would overwrite it. The inner block destroys this second handle on the settings
            // file before Start opens the file again.
            StoredSettings settings(s.profile.path() + "/settings.sqlite");
            settings.SetInt("CurrGiftTime", c.stored);
        }
        s.clock->Advance(c.closedSeconds);
        s.Start();
        // The last case adds up to 2147486600, which is 2953 above the largest 32-bit int, so the
        // sum must not be formed in a plain int.
        EXPECT_EQ(s.gift->currGiftTime, c.expected);
    }
}

TEST(Economy, AVideoRewardPaysExactly400OnceAndStartsTheFiveMinuteWait) {
    EconomyScene s;
    s.Start(false);  // the hangar scene: no menu reward part
    // The network is fetched after Start(false), since that call replaces the world it belongs to.
    AdNetwork& network = AdNetwork::Instance(*s.world);
    // The first press, before any video has loaded, shows nothing (the scene's start already asked for one).
    s.pc->GetCoinsForVideo();
    EXPECT_FALSE(network.playing());
    EXPECT_EQ(s.Coins(), 0);
    // One second is enough for the load delay of 0.5 s.
    s.Seconds(1);
    ASSERT_TRUE(network.IsRewardedVideoReady("test-rewarded"));
    s.pc->GetCoinsForVideo();
    EXPECT_TRUE(network.playing());
    EXPECT_NE(s.world->Find("AdPlaceholder"), nullptr);
    // The coins are there as soon as the video starts, not when its 3 s are over.
    EXPECT_EQ(s.Coins(), 400);
    EXPECT_EQ(s.log().Count(LogLevel::Info, "The ad was successfully shown."), 1u);
    EXPECT_EQ(s.world->settings().Get(keys::VideoCoinTime), 0);
    s.Seconds(1);
    EXPECT_EQ(s.videoLabel->text, "WAIT FOR 04:59");
    s.pc->GetCoinsForVideo();  // too early: nothing
    s.Seconds(5);
    EXPECT_FALSE(network.playing());
    EXPECT_EQ(s.world->Find("AdPlaceholder"), nullptr);
    EXPECT_EQ(s.Coins(), 400);
    // 1 + 5 + 294 makes the full 300 s since the reward, so the wait ends exactly here.
    s.Seconds(294);
    EXPECT_EQ(s.videoLabel->text, "GET COINS");
    EXPECT_EQ(s.log().Count(LogLevel::Error), 0u);
}

TEST(Economy, AFailedVideoPaysNothingAndIsLogged) {
    EconomyScene s;
    // Starting from a copy of the fixture's settings keeps the ad unit and the load delay, so only
    // the outcome of showing differs.
    AdNetworkSettings ads = AdNetwork::Instance(*s.world).settings();
    ads.showSucceeds = false;
    AdNetwork::Instance(*s.world).Configure(ads);
    s.Seconds(1);
    s.pc->GetCoinsForVideo();
    EXPECT_EQ(s.Coins(), 0);
    EXPECT_EQ(s.log().Count(LogLevel::Error, "The ad failed to be shown."), 1u);
    // Neither message contains the other, so the two counts can't pick up each other's line.
    EXPECT_EQ(s.log().Count(LogLevel::Error, "The ad/survey failed to be shown."), 1u);
    EXPECT_FALSE(s.tc->GameModeUnlocked());
}

// The unlocked time runs from 0 to 900 s and goes on while the app is closed: 1 + 99 + 300 + 1 =
// 401 s leaves 499 s, or 08:19. Another 500 s closed brings it to 901 and locks the mode again.
TEST(Economy, AGameModeRewardUnlocksFifteenMinutesAlsoAcrossARestart) {
    EconomyScene s;
    s.menu->UnlockGameMode();  // no video loaded yet: shows nothing
    EXPECT_FALSE(s.tc->GameModeUnlocked());
    s.Seconds(1);
    s.menu->UnlockGameMode();
    EXPECT_EQ(s.log().Count(LogLevel::Info, "The ad/survey was successfully shown."), 1u);
    EXPECT_TRUE(s.gameModeButton->interactable);
    EXPECT_TRUE(s.tc->GameModeUnlocked());
    s.Seconds(1);
    EXPECT_EQ(s.gameModeLabel->text, "Game unlocked for 14:59");
    s.menu->UnlockGameMode();  // unlocked: no second video
    EXPECT_EQ(s.log().Count(LogLevel::Info, "The ad/survey was successfully shown."), 1u);
    s.Seconds(99);
    EXPECT_EQ(s.gameModeLabel->text, "Game unlocked for 13:20");
    s.Close();
    s.clock->Advance(300);
    s.Start();
    s.Seconds(1);
    EXPECT_EQ(s.gameModeLabel->text, "Game unlocked for 08:19");
    s.Close();
    s.clock->Advance(500);
    s.Start();
    s.Seconds(1);
    EXPECT_EQ(s.gameModeLabel->text, "Unlock Game Mode for 15 mins");
    EXPECT_FALSE(s.tc->GameModeUnlocked());
}

// GiveReward is called directly, so no video is needed and the 900 s start at once. Here the end
// is reached by ticking, not by adding time on a restart.
TEST(Economy, TheGameModeLabelReachesTheEndWhileRunning) {
    EconomyScene s;
    s.menu->GiveReward();
    s.Seconds(899);
    EXPECT_EQ(s.gameModeLabel->text, "Game unlocked for 00:01");
    s.Seconds(1);
    EXPECT_EQ(s.gameModeLabel->text, "Unlock Game Mode for 15 mins");
}

// Both reward types complete the survey, which lasts 2 s, but only type 0 starts the timer. The
// button opens in either case, so the button and the timer have to be checked separately.
TEST(Economy, ACompletedSurveyOfRewardTypeZeroUnlocksTheGameMode) {
    for (int rewardType : {0, 1}) {
        SCOPED_TRACE(rewardType);
        EconomyScene s;
        SurveyOfferManager& surveys = s.world->CreateObject("Surveys").AddComponent<SurveyOfferManager>();
        // No frame has run since the component was added, so adding it must be enough to
        // initialise the network.
        EXPECT_TRUE(SurveyNetwork::Instance(*s.world).initialized());
        EXPECT_TRUE(
            s.log().Contains(LogLevel::Info, "SurveyOfferManager: the survey network is initialised"));
        EXPECT_EQ(SurveyNetwork::Instance(*s.world).params().indicatorPosition,
                  SurveyIndicatorPosition::MiddleRight);
        surveys.ShowRewardedSurvey(rewardType);
        EXPECT_TRUE(SurveyNetwork::Instance(*s.world).showing());
        s.Seconds(3);
        EXPECT_FALSE(SurveyNetwork::Instance(*s.world).showing());
        EXPECT_EQ(s.tc->GameModeUnlocked(), rewardType == 0);
        EXPECT_TRUE(s.gameModeButton->interactable) << "the menu keeps the mode open whatever the timer says";
    }
}

TEST(Economy, TheBackKeyLeavesASurveyUnfinished) {
    EconomyScene s;
    SurveyOfferManager& surveys = s.world->CreateObject("Surveys").AddComponent<SurveyOfferManager>();
    surveys.ShowRewardedSurvey(0);
    s.world->System<UiSystem>().KeyDown(KeyCode::Escape);
    s.Frame();
    EXPECT_FALSE(SurveyNetwork::Instance(*s.world).showing());
    // Waiting past the survey's 2 s shows that a survey left early doesn't pay later either.
    s.Seconds(3);
    EXPECT_FALSE(s.tc->GameModeUnlocked());
}

TEST(Economy, DisablingTheTimeCounterSavesAndRemovesTheSaveManager) {
    EconomyScene s;
    s.menu->GiveReward();
    s.Seconds(10);
    s.tc->SetEnabled(false);
    EXPECT_TRUE(s.log().Contains(LogLevel::Info, "Saved on disable"));
    EXPECT_TRUE(s.log().Contains(LogLevel::Info, "Autosave found"));
    // The save manager's object is looked for only after a frame has run, once its removal has
    // taken effect.
    s.Frame();
    EXPECT_EQ(AutoSaveManager::Find(*s.world), nullptr);
    EXPECT_EQ(s.world->Find(AutoSaveManager::kObjectName), nullptr);
    // What it saved is there for the next run.
    s.Close();
    s.Start();
    // The clock stood still between Close and Start, so exactly the 10 s counted before disabling
    // must come back.
    EXPECT_EQ(s.tc->s_currGameModeTime, 10);
}

// All three timers gain the same 120 s on resume, although no frame runs while paused. The video
// count gets no extra tick as it does on a start, hence 421 and not 422.
TEST(Economy, PauseStoresTheTimersAndResumeAddsTheTimeAway) {
    EconomyScene s;
    s.gift->GiveGift();
    s.menu->GiveReward();
    s.world->Pause(true);
    EXPECT_EQ(s.world->settings().Get(keys::CurrGiftTime), 0);
    s.clock->Advance(120);
    s.world->Pause(false);
    s.Frame();
    EXPECT_EQ(s.gift->currGiftTime, 120);
    EXPECT_EQ(s.tc->s_currGameModeTime, 120);
    EXPECT_EQ(s.pc->videoForCoinsTimeCurr, 301 + 120);
}

}  // namespace
}  // namespace rs
