// Launchers and projectiles: rate of fire, flight, expiry, and one damage record per hit.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "platform/weapons/damage_record.h"
#include "platform/weapons/launcher.h"
#include "platform/weapons/projectile.h"
#include "testing/test_world.h"

namespace rs {

/// Keeps every damage record it is handed.
class WeaponsTestTarget : public Component {
  public:
    // Records are kept in order of arrival, so the size shows how many hits were delivered and not
    // just whether one was.
    std::vector<DamageRecord> received;
    int bulletCollisions = 0;
    static void Reflect(TypeBuilder<WeaponsTestTarget>& t) {
        // Registering the method lets it be called by name, by code that does not know this type.
        t.Method("ApplyDamage", &WeaponsTestTarget::ApplyDamage);
    }
    void ApplyDamage(DamageRecord damage) { received.push_back(damage); }
    void OnCollisionEnter(const Collision& collision) override {
        // Counts by tag, apart from the damage, so a test can see whether the physics contact
        // itself was reported.
        if (collision.gameObject && collision.gameObject->CompareTag("Bullet")) ++bulletCollisions;
    }
};
RS_COMPONENT(WeaponsTestTarget)

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Shell has no body or collider and is moved by its Projectile alone, while Slug is a dynamic body
// with a small sphere. Both carry the tag "Bullet", which BulletsInFlight and the collision
// counter rely on. Spark is an empty object that serves as an impact effect.
std::shared_ptr<ContentLibrary> WeaponContent() {
    auto content = std::make_shared<ContentLibrary>();
    content->AddTemplate("Shell", nlohmann::json::parse(R"({
        "name": "Shell", "tag": "Bullet",
        "components": [{"type": "Projectile", "damage": 7, "speed": 30, "lifetime": 2}]
    })"));
    content->AddTemplate("Slug", nlohmann::json::parse(R"({
        "name": "Slug", "tag": "Bullet",
        "components": [
            {"type": "Rigidbody", "useGravity": false, "collisionDetectionMode": "Continuous", "mass": 0.05},
            {"type": "SphereCollider", "radius": 0.05},
            {"type": "Projectile", "damage": 3, "speed": 25, "lifetime": 2}
        ]
    })"));
    content->AddTemplate("Spark", nlohmann::json::parse(R"({"name": "Spark"})"));
    return content;
}

class WeaponsFixture : public ::testing::Test {
  protected:
    /// A static box collider at `center`; with a damage receiver when asked.
    SceneObject& Box(const char* name, Vector3 center, Vector3 size, bool receiver = true) {
        SceneObject& o = world->CreateObject(name);
        o.transform().SetPosition(center);
        o.AddComponent<BoxCollider>().size = size;
        if (receiver) o.AddComponent<WeaponsTestTarget>();
        return o;
    }
    Launcher& MakeLauncher(const char* projectileName, float fireRate = 5.0f) {
        auto& l = shooter.AddComponent<Launcher>();
        l.projectile.name = projectileName;
        l.fireRate = fireRate;
        return l;
    }
    // The component is not checked for null, so pass only objects that were given a receiver.
    static WeaponsTestTarget& TargetOf(SceneObject& o) { return *o.GetComponent<WeaponsTestTarget>(); }
    int BulletsInFlight() const { return static_cast<int>(world->FindGameObjectsWithTag("Bullet").size()); }

    // Must stay above shooter, which is created from it.
    std::unique_ptr<World> world = testing::MakeWorld(WeaponContent());
    SceneObject& shooter = world->CreateObject("Shooter");
};

TEST_F(WeaponsFixture, LauncherRespectsItsRate) {
    struct Case {
        float fireRate;
        float dt;
        int frames;
        int shots;
    };
    // Asked once every frame; the first ask fires, then one shot per interval, never more than one an ask.
    const Case cases[] = {
        {5, 1.0f / 60, 120, 10}, {5, 0.05f, 40, 10},       {3, 1.0f / 30, 30, 3},
        {10, 1.0f / 60, 60, 10}, {100, 1.0f / 60, 60, 60}, {0, 1.0f / 60, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fireRate << " per second, frames of " << c.dt);
        // This world hides the one of the fixture, so each case starts with a launcher that has
        // not fired and a clock at its start.
        auto world = testing::MakeWorld(WeaponContent());
        auto& launcher = world->CreateObject("Gun").AddComponent<Launcher>();
        launcher.projectile.name = "Shell";
        launcher.fireRate = c.fireRate;
        int shots = 0;
        for (int i = 0; i < c.frames; ++i) {
            world->Step(c.dt);
            if (launcher.Fire()) ++shots;
            EXPECT_EQ(launcher.Fire(), nullptr);  // a second ask in the same frame is too soon
        }
        EXPECT_EQ(shots, c.shots);
        // Refused asks must not be counted, although there was at least one in each frame.
        EXPECT_EQ(launcher.shotsFired(), c.shots);
    }
}

TEST_F(WeaponsFixture, AfterAPauseTheNextShotComesAtOnceThenAtTheRate) {
    Launcher& launcher = MakeLauncher("Shell", 5.0f);
    world->Step(kDt);
    ASSERT_NE(launcher.Fire(), nullptr);
    world->StepSeconds(1.0f, kDt);  // not asked meanwhile
    ASSERT_NE(launcher.Fire(), nullptr);
    int shots = 0;
    for (int i = 0; i < 30; ++i) {  // half a second of asking: no burst to make up for the pause
        world->Step(kDt);
        if (launcher.Shoot()) ++shots;
    }
    // The interval is 12 frames, counted from the shot just fired, so the 30 asks succeed at
    // frames 12 and 24. Saving up the second of pause would give more.
    EXPECT_EQ(shots, 2);
}

TEST_F(WeaponsFixture, ShotLeavesTheMuzzleFacingItsWay) {
    SceneObject& muzzle = world->CreateObject("Muzzle", &shooter.transform());
    muzzle.transform().SetLocalPosition({0, 1, 0.5f});
    // A quarter turn about y points the forward axis, z, along x, which is why the velocity and
    // the travel below are checked on x.
    muzzle.transform().SetLocalRotation(Quaternion::Euler(0, 90, 0));
    Launcher& launcher = MakeLauncher("Shell");
    launcher.muzzle = &muzzle.transform();
    // Takes the place of the speed of 30 given in the template.
    launcher.muzzleVelocity = 12.0f;
    SceneObject* shot = launcher.Fire();
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(shot->CompareTag("Bullet"));
    // The shot is not a child of the muzzle or the shooter, so moving them later does not drag it
    // along.
    EXPECT_EQ(shot->transform().parent(), nullptr);
    const Vector3 p = shot->transform().position();
    EXPECT_NEAR(p.y, 1, 1e-5f);
    EXPECT_NEAR(p.z, 0.5f, 1e-5f);
    auto* projectile = shot->GetComponent<Projectile>();
    EXPECT_NEAR(projectile->velocity().x, 12.0f, 1e-4f);
    EXPECT_EQ(projectile->owner.get(), &shooter);
    world->StepSeconds(0.5f, kDt);
    // The tolerance is a little more than one frame of flight, 12 / 60 = 0.2 units.
    EXPECT_NEAR(shot->transform().position().x, 6.0f, 0.25f);  // 12 units/s for half a second
}

TEST_F(WeaponsFixture, HitDeliversItsDamageRecordOnce) {
    // A thin plate with a box right behind it: the first thing on the way gets the one record.
    SceneObject& plate = Box("Plate", {0, 0, 10}, {2, 2, 0.02f});
    // The gap between the two boxes is 0.09 units, while the shell covers 30 * 0.02 = 0.6 in a
    // physics step. One step can cross both, so the nearest has to be picked and the flight ended
    // there.
    SceneObject& behind = Box("Behind", {0, 0, 10.2f}, {2, 2, 0.2f});
    Launcher& launcher = MakeLauncher("Shell");
    SceneObject* shot = launcher.Fire();
    ASSERT_NE(shot, nullptr);
    // The Ref turns false when the object is destroyed; the plain pointer would be left dangling
    // and must not be used after the step.
    Ref<SceneObject> shotRef(shot);
    world->StepSeconds(1.0f, 0.1f);  // five physics steps a frame: the hit one is not the last
    ASSERT_EQ(TargetOf(plate).received.size(), 1u);
    EXPECT_EQ(TargetOf(plate).received[0].Damage, 7);
    EXPECT_EQ(TargetOf(plate).received[0].Owner.get(), &shooter);
    EXPECT_TRUE(TargetOf(behind).received.empty());
    EXPECT_FALSE(shotRef);  // destroyed at the end of the frame it hit in
    EXPECT_EQ(BulletsInFlight(), 0);
}

TEST_F(WeaponsFixture, DynamicBodyProjectileHitsOnceAndIsSeenAsABullet) {
    SceneObject& wall = Box("Wall", {0, 0, 5}, {4, 4, 0.5f});
    Launcher& launcher = MakeLauncher("Slug");
    ASSERT_NE(launcher.Fire(), nullptr);
    // As above, several physics steps run in a frame, so a slug that has hit goes through more
    // steps before it is removed at the end of the frame.
    world->StepSeconds(1.0f, 0.1f);
    ASSERT_EQ(TargetOf(wall).received.size(), 1u);
    EXPECT_EQ(TargetOf(wall).received[0].Damage, 3);
    // The physics contact and the damage are two reports of the same hit, and each must come
    // exactly once.
    EXPECT_EQ(TargetOf(wall).bulletCollisions, 1);
    EXPECT_EQ(BulletsInFlight(), 0);
}

TEST_F(WeaponsFixture, DamageGoesToTheNearestReceiverAtOrAboveTheColliderHit) {
    // Collider on a child without a receiver: the parent's receiver gets it.
    SceneObject& tank = world->CreateObject("Tank");
    tank.AddComponent<WeaponsTestTarget>();
    SceneObject& hull = world->CreateObject("Hull", &tank.transform());
    hull.transform().SetPosition({0, 0, 6});
    hull.AddComponent<BoxCollider>().size = {2, 2, 2};
    // Collider on a child that has its own receiver: only the child gets it.
    SceneObject& tower = world->CreateObject("Tower");
    tower.AddComponent<WeaponsTestTarget>();
    SceneObject& door = world->CreateObject("Door", &tower.transform());
    door.transform().SetPosition({5, 0, 6});
    door.AddComponent<BoxCollider>().size = {2, 2, 2};
    door.AddComponent<WeaponsTestTarget>();

    // At 100 per second the interval is 0.01 s, so a single step of 1/60 s is enough before the
    // second shot.
    Launcher& launcher = MakeLauncher("Shell", 100.0f);
    ASSERT_NE(launcher.Fire(), nullptr);
    // Moves the launcher in front of the door. The first shell is already on its way along x = 0
    // and keeps its course to the hull.
    shooter.transform().SetPosition({5, 0, 0});
    world->Step(kDt);
    ASSERT_NE(launcher.Fire(), nullptr);
    world->StepSeconds(1.0f, kDt);
    EXPECT_EQ(TargetOf(tank).received.size(), 1u);
    EXPECT_EQ(TargetOf(door).received.size(), 1u);
    EXPECT_TRUE(TargetOf(tower).received.empty());
}

TEST_F(WeaponsFixture, PassesItsOwnerTriggersAndMaskedLayersButNotThinWalls) {
    // The shooter's own shield in front of the muzzle, a trigger volume, and a target on a masked layer:
    // none is hit. A plate thinner than one physics step of travel behind them is.
    SceneObject& shield = world->CreateObject("Shield", &shooter.transform());
    shield.transform().SetPosition({0, 0, 1});
    shield.AddComponent<BoxCollider>().size = {1, 1, 0.2f};
    // The shield is a child of the shooter, so a hit on it would go up to this receiver and show
    // in the checks below.
    shooter.AddComponent<WeaponsTestTarget>();
    SceneObject& trigger = Box("Zone", {0, 0, 4}, {3, 3, 1});
    trigger.GetComponent<BoxCollider>()->isTrigger = true;
    SceneObject& ghost = Box("Ghost", {0, 0, 7}, {3, 3, 0.5f});
    ghost.layer = 11;
    SceneObject& plate = Box("Plate", {0, 0, 20}, {3, 3, 0.01f});

    Launcher& launcher = MakeLauncher("Shell");
    // 200 * 0.02 = 4 units a step against a plate 0.01 thick: checking positions alone would jump
    // over it, so the whole path of a step has to be tested.
    launcher.muzzleVelocity = 200.0f;  // four units per physics step
    SceneObject* shot = launcher.Fire();
    ASSERT_NE(shot, nullptr);
    // Clears bit 11, the layer of the ghost, and leaves the other layers to be hit.
    shot->GetComponent<Projectile>()->hitMask = ~(1 << 11);
    world->StepSeconds(0.5f, kDt);
    EXPECT_TRUE(TargetOf(shooter).received.empty());
    EXPECT_TRUE(TargetOf(trigger).received.empty());
    EXPECT_TRUE(TargetOf(ghost).received.empty());
    EXPECT_EQ(TargetOf(plate).received.size(), 1u);
}

TEST_F(WeaponsFixture, ExpiresAfterItsLifetimeUnspent) {
    Launcher& launcher = MakeLauncher("Shell");
    Ref<SceneObject> shot(launcher.Fire());
    ASSERT_TRUE(shot);
    world->StepSeconds(1.9f, kDt);
    ASSERT_TRUE(shot);
    // The age may be off by almost two frames of 1/60 s, since time advances in whole frames.
    EXPECT_NEAR(shot->GetComponent<Projectile>()->age(), 1.9f, 0.03f);
    // The total is now 2.1 s, past the lifetime of 2 in the template.
    world->StepSeconds(0.2f, kDt);
    EXPECT_FALSE(shot);
}

TEST_F(WeaponsFixture, TemplateInstantiatedDirectlyFliesForwardAtItsOwnSpeed) {
    // As a gun volley does: the template placed at a muzzle, no launcher.
    SceneObject& target = Box("Target", {9, 0, 0}, {1, 2, 2});
    SceneObject* shot = world->Instantiate("Shell", {0, 0, 0}, Quaternion::Euler(0, 90, 0));
    ASSERT_NE(shot, nullptr);
    world->Step(kDt);
    EXPECT_NEAR(shot->GetComponent<Projectile>()->velocity().x, 30.0f, 1e-3f);
    world->StepSeconds(0.5f, kDt);
    ASSERT_EQ(TargetOf(target).received.size(), 1u);
    // No launcher took part, so there is no owner to name, and the damage must be delivered all
    // the same.
    EXPECT_EQ(TargetOf(target).received[0].Owner.get(), nullptr);
}

TEST_F(WeaponsFixture, ImpactEffectAppearsWhereItHit) {
    Box("Target", {0, 0, 5}, {2, 2, 1});
    Launcher& launcher = MakeLauncher("Shell");
    SceneObject* shot = launcher.Fire();
    ASSERT_NE(shot, nullptr);
    shot->GetComponent<Projectile>()->impactEffect.name = "Spark";
    world->StepSeconds(0.5f, kDt);
    // An instance gets the name of its template with "(Clone)" added.
    SceneObject* spark = world->Find("Spark(Clone)");
    ASSERT_NE(spark, nullptr);
    // The box is centred at z = 5 and 1 deep, so its near face is at 4.5. The effect belongs at
    // the point of contact, not at the centre of the target or where the step would have ended.
    EXPECT_NEAR(spark->transform().position().z, 4.5f, 1e-3f);
}

TEST_F(WeaponsFixture, OwnerDefaultsToTheBodyAboveTheLauncher) {
    shooter.AddComponent<Rigidbody>().isKinematic = true;
    SceneObject& gun = world->CreateObject("Gun", &shooter.transform());
    auto& launcher = gun.AddComponent<Launcher>();
    // The gun has no body of its own, so the search goes up to the Rigidbody on the shooter.
    // Without one above, the launcher's own object is the owner, as for Loose.
    EXPECT_EQ(launcher.Owner(), &shooter);
    SceneObject& loose = world->CreateObject("Loose");
    EXPECT_EQ(loose.AddComponent<Launcher>().Owner(), &loose);
    // An owner set by hand comes before the search.
    launcher.owner = &loose;
    EXPECT_EQ(launcher.Owner(), &loose);
}

TEST_F(WeaponsFixture, MissingProjectileTemplateIsLoggedOnce) {
    Launcher& launcher = MakeLauncher("Nothing");
    for (int i = 0; i < 5; ++i) {
        // Half a second is longer than the 0.2 s interval, so each ask is due: the single log line
        // comes from remembering the missing template, not from the rate of fire.
        world->StepSeconds(0.5f, kDt);
        EXPECT_EQ(launcher.Fire(), nullptr);
    }
    EXPECT_EQ(world->log().Count(LogLevel::Error, "Shooter: Launcher has no projectile template 'Nothing'"),
              1u);
    EXPECT_EQ(launcher.shotsFired(), 0);
}

TEST_F(WeaponsFixture, ShootIsReachableByName) {
    MakeLauncher("Shell");
    shooter.SendMessage("Shoot");
    // No time passes between the two messages, so the second is refused by the rate of fire, just
    // as a direct call would be.
    shooter.SendMessage("Shoot");
    EXPECT_EQ(shooter.GetComponent<Launcher>()->shotsFired(), 1);
    EXPECT_EQ(BulletsInFlight(), 1);
}

}  // namespace
}  // namespace rs
