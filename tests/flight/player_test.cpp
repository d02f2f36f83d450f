// The helicopter's own behaviour: rotors, the container drop and release, the gun volley and the dodge
// moves between the lanes.
#include <gtest/gtest.h>

#include <cmath>

#include "flight_fixture.h"
#include "modes/missions/container.h"
#include "platform/media/audio_source.h"
#include "platform/weapons/launcher.h"

namespace rs::testing {
namespace {

// Exercises the helicopter's component directly or through the panel's fire button, and reads the
// result from its child objects, the bullets and containers in the world, and its position. Rotors
// and held fire act as frames pass, so those tests step the world first; a volley and a container
// drop show at once. Dodges start at the call and are checked once their movement has had time to
// finish. Each test finds the parts it needs by their path below the helicopter.
class PlayerTest : public FlightTest {
  protected:
    // The path must exist below the helicopter, as the result of Find is used without a check.
    Transform& Child(const char* path) { return *heli->transform().Find(path); }
};

TEST_F(PlayerTest, EachRotorSpinsAboutItsOwnAxisAtItsFactor) {
    struct Case {
        const char* path;
        Vector3 axis;
        float factor;
    };
    // The sign gives the direction: the lower rotor turns against the upper one, and the right
    // group against the left.
    const Case cases[] = {{"Mesh/Rotor", Vector3::up(), 2},   {"Mesh/TailRotor", Vector3::right(), 2},
                          {"Mesh/Upper", Vector3::up(), 2},   {"Mesh/Lower", Vector3::up(), -2},
                          {"Mesh/Left0", Vector3::up(), 40},  {"Mesh/Left1", Vector3::up(), 40},
                          {"Mesh/Right0", Vector3::up(), -40}};
    std::vector<Quaternion> before;
    for (const Case& c : cases)
        before.push_back(Child(c.path).localRotation());
    world->StepFrames(3, 0.01f);  // rotorSpeed 10: 0.3 degrees per unit of factor
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Multiplying on the right turns the part about its own axis, whatever its starting
        // rotation. Over 0.03 s a factor of 2 gives 10 × 2 × 0.03 = 0.6 degrees and a factor of 40
        // gives 12.
        const Quaternion expected = before[i] * Quaternion::AngleAxis(10.0f * c.factor * 0.03f, c.axis);
        EXPECT_LT(Quaternion::Angle(Child(c.path).localRotation(), expected), 0.02f) << c.path;
    }
}

TEST_F(PlayerTest, MissingRotorsAreSkipped) {
    // Three ways for a rotor to be missing: a cleared reference, a destroyed object and an empty
    // entry in a list.
    player->rotor = nullptr;
    world->Destroy(&Child("Mesh/TailRotor").gameObject());
    player->rotorsLeft.push_back(nullptr);
    world->StepFrames(3, 0.01f);
    EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
}

TEST_F(PlayerTest, DropBombMakesOneContainerAtTheHolderWhileNoneExists) {
    heli->transform().SetPosition({2, 3, 4});
    player->DropBomb();
    player->DropBomb();
    std::vector<SceneObject*> containers = world->FindGameObjectsWithTag("Container");
    ASSERT_EQ(containers.size(), 1u);
    // The container appears at the holder, 0.2 below the helicopter's height of 3.
    EXPECT_NEAR((containers[0]->transform().position() - Vector3(2, 2.8f, 4)).magnitude(), 0.0f, 1e-5f);
    world->Destroy(containers[0]);
    // The destroyed container has to be gone before the next drop, since an existing one blocks
    // it.
    world->Step(0.01f);
    player->DropBomb();
    EXPECT_EQ(world->FindGameObjectsWithTag("Container").size(), 1u);
}

TEST_F(PlayerTest, AVolleyFiresABulletFromEveryActiveMuzzleWithItsPose) {
    // Turned by 90 degrees so that bullets created without the muzzle's rotation would not match.
    heli->transform().SetRotation(Quaternion::Euler(0, 90, 0));
    // Set up when the helicopter was created: active muzzles below the holder, depth first.
    ASSERT_EQ(player->guns.size(), 3u);
    EXPECT_EQ(player->guns[0].get(), &Child("Guns_Holder/Muzzle_L"));
    EXPECT_EQ(player->guns[1].get(), &Child("Guns_Holder/Muzzle_L/Muzzle_L_Tip"));
    EXPECT_EQ(player->guns[2].get(), &Child("Guns_Holder/Muzzle_R"));

    ASSERT_NE(player->gunSound.get(), nullptr);
    EXPECT_FALSE(player->gunSound->IsPlaying());
    player->Shoot();
    EXPECT_TRUE(player->gunSound->IsPlaying());
    std::vector<SceneObject*> bullets = world->FindGameObjectsWithTag("Bullet");
    ASSERT_EQ(bullets.size(), 3u);
    for (size_t i = 0; i < bullets.size(); ++i) {
        // Bullets and muzzles are paired by index, so the check also relies on the bullets being
        // listed in the order in which they were fired.
        EXPECT_NEAR((bullets[i]->transform().position() - player->guns[i]->position()).magnitude(), 0.0f,
                    1e-5f);
        EXPECT_LT(Quaternion::Angle(bullets[i]->transform().rotation(), player->guns[i]->rotation()), 0.01f);
    }
}

TEST_F(PlayerTest, HeldFireFiresTheActiveLaunchersAtTheirRate) {
    ASSERT_EQ(player->launcherList.size(), 1u) << "the inactive launcher is not collected";
    Launcher& launcher = *player->launcherList[0];
    // Half a second without the button shows that the launcher does not fire on its own.
    world->StepSeconds(0.5f);
    EXPECT_EQ(launcher.shotsFired(), 0);
    panel->ShootStart();
    world->StepSeconds(1.0f, 0.01f);
    // About five shots are due in one second; the margin of one allows for where the first and
    // last shot fall between frames.
    EXPECT_NEAR(launcher.shotsFired(), 5, 1);
    panel->ShootStop();
    const int fired = launcher.shotsFired();
    world->StepSeconds(0.5f);
    EXPECT_EQ(launcher.shotsFired(), fired);
}

TEST_F(PlayerTest, HoldingFireReleasesACarriedContainerInTheFirstFrame) {
    SceneObject& box = world->CreateObject("Crate", &Child("TweenHelper/ContainerHolder"));
    box.SetTag("Container");
    box.AddComponent<Container>();
    panel->ShootStart();
    world->Step(0.01f);
    // One frame is enough: the holder is empty and the crate sits at the top level of the scene,
    // no longer tied to the helicopter.
    EXPECT_EQ(Child("TweenHelper/ContainerHolder").childCount(), 0);
    EXPECT_EQ(box.transform().parent(), nullptr);
}

TEST_F(PlayerTest, FireOverSomethingThatIsNoContainerLeavesItAndSaysSoOnce) {
    SceneObject& box = world->CreateObject("Crate", &Child("TweenHelper/ContainerHolder"));
    // The button is held for three frames, so a warning given per frame would be counted three
    // times.
    panel->ShootStart();
    world->StepFrames(3, 0.01f);
    EXPECT_EQ(box.transform().parent(), &Child("TweenHelper/ContainerHolder"));
    EXPECT_EQ(
        world->log().Count(LogLevel::Warning, "Player: '" + box.Path() +
                                                  "' hangs from the container holder but is no container"),
        1u);
}

TEST_F(PlayerTest, AHiddenOrDestroyedHelicopterHandsBackItsContainer) {
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "hidden");
        SceneObject* carrier = world->Instantiate("TestHeli", {0, 2, 0}, Quaternion::identity());
        ASSERT_NE(carrier, nullptr);
        Transform* holder = carrier->transform().Find("TweenHelper/ContainerHolder");
        SceneObject& box = world->CreateObject("Crate", holder);
        box.AddComponent<Container>();
        // Reads as empty once the crate is destroyed, so the test can find out whether it survived
        // before touching it through the plain reference.
        Ref<SceneObject> boxRef(&box);
        world->Step(0.01f);
        // Makes sure the crate is still carried up to this point, so that the release below is due
        // to hiding or destroying the carrier.
        ASSERT_EQ(box.transform().parent(), holder);
        if (destroyed) {
            // As a network despawn does it: no hiding first.
            world->Destroy(carrier);
        } else {
            carrier->SetActive(false);
        }
        // No step runs in between: the crate must be handed back during the call itself, before
        // the carrier's children go with it.
        ASSERT_TRUE(boxRef);
        EXPECT_EQ(box.transform().parent(), nullptr);
        EXPECT_TRUE(box.ActiveInHierarchy());
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    }
}

struct DodgeCase {
    bool left;
    float x;
    Vector3 end;  // from (x, 1, 2)
};

TEST_F(PlayerTest, DodgesMoveBetweenTheLanes) {
    // A left dodge ends in the lane at 40 from 0, 34 and even -20, but from -40 it goes only to
    // the middle. At 36 it is close enough to the outer lane to stay where it is. From -100
    // outwards it ends at (40, 0, 0), giving up height and depth as well. The right dodge mirrors
    // all of this.
    const DodgeCase cases[] = {
        {true, 0, {40, 1, 2}},     {true, 34, {40, 1, 2}},    {true, 36, {36, 1, 2}},
        {true, -20, {40, 1, 2}},   {true, -40, {0, 1, 2}},    {true, -99, {0, 1, 2}},
        {true, -100, {40, 0, 0}},  {true, -150, {40, 0, 0}},  {false, 0, {-40, 1, 2}},
        {false, -34, {-40, 1, 2}}, {false, -36, {-36, 1, 2}}, {false, 20, {-40, 1, 2}},
        {false, 40, {0, 1, 2}},    {false, 99, {0, 1, 2}},    {false, 100, {-40, 0, 0}},
        {false, 150, {-40, 0, 0}},
    };
    // The lanes are world positions, also for a helicopter below a moved and turned parent.
    for (bool parented : {false, true}) {
        if (parented) UnderTurnedParent(*heli);
        for (const DodgeCase& c : cases) {
            // A world position through a turned parent is not exact to the last bit: the bounds themselves
            // are checked at the top.
            if (parented && std::fabs(std::fabs(c.x) - 20.0f) < 1e-3f) continue;
            SCOPED_TRACE(std::string(parented ? "parented, " : "") + (c.left ? "MoveLeft" : "MoveRight") +
                         " at x = " + std::to_string(c.x));
            // All three coordinates are set again, because the cases from 100 outwards leave
            // height and depth at 0.
            heli->transform().SetPosition({c.x, 1, 2});
            if (c.left) {
                player->MoveLeft();
            } else {
                player->MoveRight();
            }
            // 1.1 s lets the move finish, so the end position is compared and not a point on the
            // way.
            world->StepSeconds(1.1f);
            EXPECT_NEAR((heli->transform().position() - c.end).magnitude(), 0.0f, 1e-3f);
        }
    }
}

TEST_F(PlayerTest, ADodgeBanksTheModelAndLevelsItAgain) {
    Transform& mesh = Child("Mesh");
    for (bool parented : {false, true}) {
        SCOPED_TRACE(parented ? "below a moved and turned parent" : "at the top");
        if (parented) {
            UnderTurnedParent(*heli);
            // With no rotation of its own the helicopter takes on the parent's, which gives it the
            // world pitch of 10 degrees expected below.
            heli->transform().SetLocalRotation(Quaternion::identity());
        }
        // At 36 a left dodge does not shift the helicopter, so this also shows that the model
        // banks when there is no lane left to move to.
        heli->transform().SetPosition({36, 1, 2});
        // The bank is in world angles about the helicopter's world pitch.
        const float pitch = heli->transform().eulerAngles().x;
        EXPECT_NEAR(pitch, parented ? 10.0f : 0.0f, 1e-3f);
        const Quaternion level = Quaternion::Euler(pitch, 0, 0);
        player->MoveLeft();
        // Checked without a step: the model is at its full bank as soon as the dodge is called and
        // only then levels out.
        EXPECT_LT(Quaternion::Angle(mesh.rotation(), Quaternion::Euler(pitch, 0, -30)), 0.01f);
        world->StepSeconds(0.15f);
        // Half of the 30 degrees is left after 0.15 s, which fits an even return over about 0.3 s;
        // the next step goes past its end.
        EXPECT_NEAR(Quaternion::Angle(mesh.rotation(), level), 15.0f, 1.0f) << "linear";
        world->StepSeconds(0.2f);
        EXPECT_LT(Quaternion::Angle(mesh.rotation(), level), 0.01f);

        player->MoveRight();
        EXPECT_LT(Quaternion::Angle(mesh.rotation(), Quaternion::Euler(pitch, 0, 30)), 0.01f);
        world->StepSeconds(0.35f);
        EXPECT_LT(Quaternion::Angle(mesh.rotation(), level), 0.01f);
    }
}

TEST_F(PlayerTest, LaneSpacingScalesTheLanesForASmallStage) {
    player->laneSpacing = 0.4f;
    heli->transform().SetPosition({0, 1, 2});
    player->MoveLeft();
    world->StepSeconds(1.1f);
    EXPECT_NEAR(heli->transform().position().x, 0.4f, 1e-4f);
    // 0.36 is to a spacing of 0.4 what 36 is to 40, so the helicopter must stay: the distance at
    // which a dodge is dropped scales along with the lanes.
    heli->transform().SetPosition({0.36f, 1, 2});
    player->MoveLeft();
    world->StepSeconds(1.1f);
    EXPECT_NEAR(heli->transform().position().x, 0.36f, 1e-4f);
}

}  // namespace
}  // namespace rs::testing
