// The water hose against the missions' fire counter: the difficulty table, one weakening per frame of
// contact, a fire at exactly 0.01 weakened once more, and the template errors that abandon the step.
#include <gtest/gtest.h>

#include "flight_fixture.h"
#include "modes/missions/fire_counter.h"
#include "platform/particles/particle_system.h"

namespace rs::testing {
namespace {

/// A fire spot 0.8 below the helicopter, right on the hose's ray, holding one fire of `lifetime`.
std::shared_ptr<ContentLibrary> FireContent(float lifetime, bool withCounter = true) {
    // The counter may light one fire at a time, and newFireTime is far longer than the few frames
    // a test runs, so a spot that was put out stays empty while the test looks at it.
    nlohmann::json fires = nlohmann::json::parse(R"({
      "name": "Fires", "components": [
        {"type": "FireCounter", "fireList": [{"ref": "Fires/Spot"}], "maxConcurrentFires": 1,
         "newFireTime": 1000, "firePrefab": "Fire"}],
      "children": [
        {"name": "Spot", "tag": "FireBox", "position": [0, 0.2, 0],
         "components": [{"type": "BoxCollider", "size": [0.2, 0.2, 0.2]}]}
      ]})");
    // The spot and the Fire template remain, so a test can still place a fire by hand.
    if (!withCounter) fires["components"] = nlohmann::json::array();
    auto content = FlightTestContent(2.0f, nlohmann::json::array({fires}));
    content->AddTemplate(
        "Fire", {{"name", "Fire"},
                 {"components", {{{"type", "ParticleSystem"}, {"main", {{"startLifetime", lifetime}}}}}}});
    return content;
}

// The base builds the world first, and the lookups in the constructor depend on that. The counter
// is null when the content was made without one.
class WaterHoseTest : public FlightTest {
  protected:
    explicit WaterHoseTest(std::shared_ptr<ContentLibrary> content) : FlightTest(std::move(content)) {
        spot = world->Find("Fires/Spot");
        counter = world->Find("Fires")->GetComponent<FireCounter>();
    }
    /// The fire burning at the spot, or null.
    SceneObject* Fire() const {
        // The fire is whatever hangs first under the spot. It is looked up on every call, so no
        // pointer outlives a fire that was put out.
        return spot->transform().childCount() ? &spot->transform().GetChild(0)->gameObject() : nullptr;
    }
    // Needs a burning fire with a particle system; check Fire() first.
    float Lifetime() const { return Fire()->GetComponent<ParticleSystem>()->main.startLifetime.constant; }
    void Frame() { world->Step(0.01f); }

    SceneObject* spot = nullptr;
    FireCounter* counter = nullptr;
};

class HardFire : public WaterHoseTest {
  protected:
    HardFire() : WaterHoseTest(FireContent(0.01f)) {}
};

TEST(WaterHoseDifficulty, StoredDifficultySetsTheDecreaseWhenTheHelicopterIsCreated) {
    struct Case {
        const char* difficulty;  // null: not stored
        float decrease;
    };
    // Names match exactly: "easy" and the unknown "Extreme" both get the smallest decrease, 0.01.
    // With nothing stored the value is that of Easy.
    for (Case c : {Case{"Easy", 0.04f}, Case{"Medium", 0.02f}, Case{"Hard", 0.01f}, Case{"Extreme", 0.01f},
                   Case{"easy", 0.01f}, Case{nullptr, 0.04f}}) {
        SCOPED_TRACE(c.difficulty ? c.difficulty : "(none)");
        auto world = MakeWorld(FlightTestContent());
        // The setting must be stored before the scene loads, because the player reads it on
        // creation.
        if (c.difficulty) world->settings().SetString("Difficulty", c.difficulty);
        ASSERT_TRUE(world->LoadSceneNow("Flight"));
        Player* player = world->Find("Heli")->GetComponent<Player>();
        EXPECT_FLOAT_EQ(player->waterLifeTimeDecrease, c.decrease);
        world->settings().SetString("Difficulty", "Medium");
        world->StepFrames(2);
        EXPECT_FLOAT_EQ(player->waterLifeTimeDecrease, c.decrease) << "read once, at creation";
    }
}

class EasyFire : public WaterHoseTest {
  protected:
    EasyFire() : WaterHoseTest(FireContent(0.2f)) {}
};

TEST_F(EasyFire, EachFrameOfContactWeakensTheFireUntilItIsPutOut) {
    ASSERT_NE(Fire(), nullptr);
    ASSERT_EQ(counter->currFires, 1);
    Frame();
    // One frame takes the Easy decrease off once: 0.2 - 0.04 = 0.16.
    EXPECT_NEAR(Lifetime(), 0.16f, 1e-5f);
    EXPECT_EQ(player->hit.gameObject(), spot);
    Frame();
    Frame();
    EXPECT_NEAR(Lifetime(), 0.08f, 1e-5f);
    int frames = 3;
    // The cap ends the loop if the fire never goes out.
    while (Fire() && frames < 20) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Fire(), nullptr);
    // Five frames bring 0.2 down to about zero and the next one puts the fire out, with one frame
    // to spare.
    EXPECT_GE(frames, 6);
    EXPECT_LE(frames, 7);
    EXPECT_EQ(counter->currFires, 0);
}

TEST_F(EasyFire, AHoseAimedAwayLeavesTheFire) {
    player->waterHoseTarget->SetLocalPosition({0, 1, 0});
    world->StepFrames(5, 0.01f);
    EXPECT_NEAR(Lifetime(), 0.2f, 1e-6f);
    // The earlier hit must be cleared on a miss, or the spot would still count as touched.
    EXPECT_EQ(player->hit.collider.get(), nullptr) << "a miss leaves no stale hit";

    player->waterHoseTarget->SetLocalPosition({0, -1, 0});
    spot->SetTag("Untagged");
    world->StepFrames(5, 0.01f);
    EXPECT_NEAR(Lifetime(), 0.2f, 1e-6f) << "only spots tagged FireBox burn";

    spot->SetTag("FireBox");
    // The hose points from the helicopter to its target, so here the direction has no length and
    // the step must end without an error.
    player->waterHoseTarget->SetPosition(heli->transform().position());
    world->StepFrames(5, 0.01f);
    EXPECT_NEAR(Lifetime(), 0.2f, 1e-6f) << "a target on the root aims nowhere";
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);

    player->waterHoseTarget = nullptr;
    world->StepFrames(5, 0.01f);
    EXPECT_NEAR(Lifetime(), 0.2f, 1e-6f) << "no hose target, no hose";
}

TEST_F(HardFire, AFireAtExactlyOneHundredthIsWeakenedOnceMoreBeforeItGoesOut) {
    ASSERT_FLOAT_EQ(player->waterLifeTimeDecrease, 0.04f);
    player->waterLifeTimeDecrease = 0.01f;
    Frame();
    ASSERT_NE(Fire(), nullptr);
    // The limit is tested before the weakening, and 0.01 does not count as below it. The first
    // frame therefore only lowers the lifetime to 0, and the second finds it under the limit and
    // removes the fire.
    EXPECT_NEAR(Lifetime(), 0.0f, 1e-6f);
    EXPECT_EQ(counter->currFires, 1);
    Frame();
    EXPECT_EQ(Fire(), nullptr);
    EXPECT_EQ(counter->currFires, 0);
    // One more frame over the empty spot must not count the same fire down twice.
    Frame();
    EXPECT_EQ(counter->currFires, 0);
}

class FireWithoutCounter : public WaterHoseTest {
  protected:
    // A lifetime of 0.005 is already under the limit, so the very first contact reaches the step
    // that needs the counter.
    FireWithoutCounter() : WaterHoseTest(FireContent(0.005f, false)) {
        // No counter lights a fire here, so one is hung under the spot, where Fire() looks for it.
        world->Instantiate("Fire", &spot->transform());
    }
};

TEST_F(FireWithoutCounter, AFireBoxWithoutACounterKeepsItsFire) {
    world->StepFrames(5, 0.01f);
    EXPECT_NE(Fire(), nullptr);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    EXPECT_EQ(world->log().Count(LogLevel::Warning, "Player: the fire spot 'Fires/Spot' has no fire counter"),
              1u)
        << "said once, not every frame";
}

TEST_F(EasyFire, AFireWithoutAParticleEffectIsLeftAlone) {
    // Removes just the effect; the fire object stays, now with no lifetime to weaken.
    world->Destroy(Fire()->GetComponent<ParticleSystem>());
    world->StepFrames(5, 0.01f);
    EXPECT_NE(Fire(), nullptr);
    EXPECT_EQ(counter->currFires, 1);
}

}  // namespace
}  // namespace rs::testing
