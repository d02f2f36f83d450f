// The particle system: emission rate and lifetime, the start-lifetime multiplier the hose lowers, play and
// stop, non-looping duration, gravity, the particle cap and designer data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/particles/particle_system.h"
#include "testing/test_world.h"

namespace rs {
namespace {

constexpr float kDt = 0.125f;

class Particles : public ::testing::Test {
  protected:
    Particles() {
        fire.main.startLifetime = 1.0f;
        fire.main.startSpeed = 2.0f;
        fire.emission.rateOverTime = 8.0f;
    }
    std::unique_ptr<World> world = testing::MakeWorld();
    SceneObject& obj = world->CreateObject("Fire");
    ParticleSystem& fire = obj.AddComponent<ParticleSystem>();
};

TEST_F(Particles, EmitsAtItsRateAndKeepsParticlesForTheirLifetime) {
    EXPECT_TRUE(fire.IsPlaying());  // plays on awake
    world->StepSeconds(0.5f, kDt);
    EXPECT_EQ(fire.particleCount(), 4);
    world->StepSeconds(2.0f, kDt);
    // In steady state a rate of 8 with a 1 s lifetime keeps 8 alive (7 right after the oldest expires).
    EXPECT_GE(fire.particleCount(), 7);
    EXPECT_LE(fire.particleCount(), 8);
    float farthest = 0.0f;
    for (const Particle& p : fire.particles()) {
        EXPECT_GT(p.remainingLifetime, 0.0f);
        EXPECT_LE(p.remainingLifetime, 1.0f);
        EXPECT_GE(p.position.z, 0.0f);  // the cone opens along the object's forward axis
        EXPECT_GT(p.velocity.z, 0.0f);
        farthest = std::max(farthest, p.position.z);
    }
    EXPECT_GT(farthest, 1.5f);  // the oldest has flown for almost its whole second
}

TEST_F(Particles, LoweringTheStartLifetimeMultiplierLowersTheConstant) {
    // The hose takes 0.04 off the multiplier per frame until the constant is below 0.01.
    int frames = 0;
    while (fire.main.startLifetime.constant >= 0.01f && frames < 1000) {
        fire.main.SetStartLifetimeMultiplier(fire.main.startLifetimeMultiplier() - 0.04f);
        ++frames;
    }
    EXPECT_EQ(frames, 25);
    EXPECT_FLOAT_EQ(fire.main.startLifetimeMultiplier(), fire.main.startLifetime.constant);
    world->StepSeconds(1.0f, kDt);
    EXPECT_EQ(fire.particleCount(), 0);  // particles of no lifetime are never born

    ParticleMinMax two;
    two.mode = ParticleCurveMode::TwoConstants;
    two.constantMin = 1.0f;
    two.constantMax = 2.0f;
    fire.main.startLifetime = two;
    fire.main.SetStartLifetimeMultiplier(1.0f);
    EXPECT_FLOAT_EQ(fire.main.startLifetime.constantMin, 0.5f);
    EXPECT_FLOAT_EQ(fire.main.startLifetime.constantMax, 1.0f);
}

TEST_F(Particles, StopEndsEmissionAndTheLastParticlesDieOut) {
    world->StepSeconds(1.0f, kDt);
    fire.Stop();
    EXPECT_FALSE(fire.IsPlaying());
    EXPECT_FALSE(fire.IsStopped());  // its particles still burn
    const int left = fire.particleCount();
    EXPECT_GT(left, 0);
    world->StepSeconds(1.0f, kDt);
    EXPECT_EQ(fire.particleCount(), 0);
    EXPECT_TRUE(fire.IsStopped());
    fire.Play();
    world->StepSeconds(0.25f, kDt);
    EXPECT_EQ(fire.particleCount(), 2);
    fire.Stop(true, true);
    EXPECT_EQ(fire.particleCount(), 0);
}

TEST_F(Particles, NonLoopingSystemsEmitForTheirDurationThenStop) {
    fire.Stop(true, true);
    fire.main.loop = false;
    fire.main.duration = 0.5f;
    fire.Play();
    world->StepSeconds(1.0f, kDt);
    EXPECT_EQ(fire.particleCount(), 4);
    EXPECT_FALSE(fire.IsEmitting());
    world->StepSeconds(1.0f, kDt);
    EXPECT_FALSE(fire.IsPlaying());
}

TEST_F(Particles, GravityCapAndWorldSpace) {
    fire.Stop(true, true);
    fire.main.gravityModifier = 1.0f;
    fire.main.startSpeed = 0.0f;
    fire.main.simulationSpace = ParticleSimulationSpace::World;
    fire.main.maxParticles = 3;
    obj.transform().SetPosition({0, 10, 0});
    fire.shape.radius = 0.0f;
    fire.Emit(5);
    EXPECT_EQ(fire.particleCount(), 3);
    world->StepSeconds(0.5f, kDt);
    for (const Particle& p : fire.particles()) {
        EXPECT_LT(p.position.y, 10.0f - 1.0f);  // fell under gravity from the object's world position
        EXPECT_NEAR(p.velocity.y, -9.81f * 0.5f, 1e-3f);
    }
}

TEST(ParticleContent, ModulesComeFromDesignerData) {
    auto content = std::make_shared<ContentLibrary>();
    content->AddTemplate("Flame", nlohmann::json::parse(R"({
      "name": "Flame",
      "components": [{"type": "ParticleSystem",
                      "main": {"startLifetime": 1.5, "startSize": {"min": 0.2, "max": 0.4}, "loop": true},
                      "emission": {"rateOverTime": 20}}]
    })"));
    auto world = testing::MakeWorld(content);
    SceneObject* flame = world->Instantiate("Flame");
    ASSERT_NE(flame, nullptr);
    auto* ps = flame->GetComponent<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    EXPECT_FLOAT_EQ(ps->main.startLifetime.constant, 1.5f);
    EXPECT_EQ(ps->main.startSize.mode, ParticleCurveMode::TwoConstants);
    EXPECT_FLOAT_EQ(ps->emission.rateOverTime, 20.0f);
    world->StepSeconds(0.5f, kDt);
    EXPECT_EQ(ps->particleCount(), 10);
    for (const Particle& p : ps->particles()) {
        EXPECT_GE(p.size, 0.2f);
        EXPECT_LE(p.size, 0.4f);
    }
}

}  // namespace
}  // namespace rs
