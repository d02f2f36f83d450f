// Trigger and collision callbacks: once per crossing, to every component of both objects, with contact
// normals pointing the documented way; the layer matrix; compound bodies made of child colliders.
#include "platform/physics/physics_fixture.h"

namespace rs::testing {
namespace {

using Events = std::vector<std::string>;

// Builds small scenes from boxes, balls and bodies, runs a fixed number of physics steps and
// compares the events that ContactRecorder components collected, such as "TriggerEnter Heli",
// which name the other object. Layers, trigger flags and recorders are set up before the first
// step, except where a change during the run is what is being tested. Tests that go through
// several cases call ResetWorld at the start of a case, so references into the scene are fetched
// anew after it. The last test skips the physics and hands a contact to an object directly.
struct Mover {
    const char* name;
    bool kinematic;  // moved by its Transform instead of by velocity
};

TEST_F(PhysicsTest, TriggerReportsEnterAndExitOncePerCrossing) {
    for (const Mover& m : {Mover{"rolling", false}, Mover{"carried", true}}) {
        SCOPED_TRACE(m.name);
        ResetWorld();
        SceneObject& ring = Box("Ring", {0, 0, 0}, {1, 1, 1});
        ring.GetComponent<BoxCollider>()->isTrigger = true;
        auto& ringLog = ring.AddComponent<ContactRecorder>();
        SceneObject& heli = Ball("Heli", {-2, 0, 0}, 0.1f);
        Rigidbody& rb = Body(heli, 1.0f, false);
        rb.isKinematic = m.kinematic;
        auto& heliLog = heli.AddComponent<ContactRecorder>();
        for (int crossing = 0; crossing < 2; ++crossing) {
            // Out on the first crossing and back on the second, over the same number of steps, so
            // the object should end where it began.
            const float speed = crossing == 0 ? 2.0f : -2.0f;
            for (int i = 0; i < 100; ++i) {
                // Both ways cover speed * kStep in a step. The velocity is set again before each
                // step, so the dynamic body keeps its pace over the whole run.
                if (m.kinematic)
                    heli.transform().Translate({speed * kStep, 0, 0}, Space::World);
                else
                    rb.velocity = {speed, 0, 0};
                Steps(1);
            }
        }
        EXPECT_EQ(ringLog.events,
                  (Events{"TriggerEnter Heli", "TriggerExit Heli", "TriggerEnter Heli", "TriggerExit Heli"}));
        EXPECT_EQ(heliLog.events,
                  (Events{"TriggerEnter Ring", "TriggerExit Ring", "TriggerEnter Ring", "TriggerExit Ring"}));
        // A trigger pushes nothing.
        EXPECT_NEAR(heli.transform().position().x, -2.0f, 0.05f);
    }
}

TEST_F(PhysicsTest, TriggerSeesTheTagOfWhatEntersIt) {
    struct Ring : Component {
        int passes = 0;
        void OnTriggerEnter(Collider& other) override { passes += other.CompareTag("Player") ? 1 : 0; }
    };
    SceneObject& ringObject = Box("Ring", {0, 0, 0}, {1, 1, 1});
    ringObject.GetComponent<BoxCollider>()->isTrigger = true;
    Ring& ring = ringObject.AddComponent<Ring>();
    // The balls start at x = -0.3, 0 and 0.3. With a radius of 0.1 they do not touch each other,
    // and they reach no further than 0.4, inside the ring's half width of 0.5.
    float x = -0.3f;
    for (const char* tag : {"Player", "Container", "Bullet"}) {
        SceneObject& o = Ball(tag, {x, 3, 0}, 0.1f);
        x += 0.3f;
        o.SetTag(tag);
        Body(o);
        // The collider has no tag of its own to set: it answers with the tag of its object, even
        // one given after the collider was added.
        EXPECT_EQ(o.GetComponent<Collider>()->tag(), tag);
    }
    Steps(60);
    // Three balls drop towards the ring, and the one tagged "Player" is counted.
    EXPECT_EQ(ring.passes, 1);
}

TEST_F(PhysicsTest, ContinuousDetectionStopsFastSmallBodiesAtThinWalls) {
    for (auto mode : {CollisionDetectionMode::Discrete, CollisionDetectionMode::Continuous}) {
        ResetWorld();
        Box("Wall", {0, 0, 5}, {4, 4, 0.1f});
        SceneObject& bullet = Ball("Bullet", {0, 0, 0}, 0.05f);
        Rigidbody& rb = Body(bullet, 0.01f, false);
        rb.collisionDetectionMode = mode;
        // Wall and ball are 0.1 thick each, so they overlap along 0.2 of the path. At speed 150
        // that lasts about 1.3 ms, which a longer step can jump over.
        rb.velocity = {0, 0, 150};
        Steps(5);
        if (mode == CollisionDetectionMode::Continuous)
            EXPECT_LT(bullet.transform().position().z, 5.0f);
        else
            EXPECT_GT(bullet.transform().position().z, 5.0f);  // what continuous detection is there for
    }
}

TEST_F(PhysicsTest, ProjectSettingsNameLayersThatIgnoreEachOther) {
    auto content = std::make_shared<ContentLibrary>();
    content->SetLayerName(8, "Container");
    content->SetLayerName(9, "Player");
    // One good pair, one with an unknown name and one entry that is no pair. The bad ones are
    // logged and skipped, and the good one still takes effect.
    content->AddDocument(
        "project", nlohmann::json::parse(
                       R"({"ignoreLayerCollisions": [["Player", "Container"], ["Player", "Nowhere"], 3]})"));
    auto w = MakeWorld(content);
    PhysicsWorld& p = w->System<PhysicsWorld>();
    // The settings name Player (9) first and this asks for 8 first: the order of a pair does not
    // matter.
    EXPECT_TRUE(p.GetIgnoreLayerCollision(8, 9));
    EXPECT_FALSE(p.GetIgnoreLayerCollision(9, 9));
    EXPECT_TRUE(w->log().Contains(LogLevel::Error, "names an unknown layer in [\"Player\",\"Nowhere\"]"));
    EXPECT_TRUE(w->log().Contains(LogLevel::Error, "entry 3 is not a pair of layer names"));
}

TEST_F(PhysicsTest, StaticTriggerIgnoresStaticColliders) {
    SceneObject& box = Box("Goal", {0, 0, 0}, {2, 2, 2});
    box.GetComponent<BoxCollider>()->isTrigger = true;
    auto& log = box.AddComponent<ContactRecorder>();
    // Shares its centre with the trigger, so they overlap from the start. Neither has a body, and
    // no event comes.
    Box("Table", {0, 0, 0});
    Steps(5);
    EXPECT_TRUE(log.events.empty());
}

// Colliders without a body that code moves each step (a crowd of enemies): they never meet each other, and
// meet what moves (bodies, kinematic triggers) as any collider does, on their own layer or another.
TEST_F(PhysicsTest, CodeMovedCollidersMeetWhatMovesButNeverEachOther) {
    constexpr int kWalkers = 8, kOthers = 9;
    struct Case {
        const char* what;
        bool body;             // the obstacle has a rigid body
        bool kinematic;        // ... a kinematic one
        bool obstacleTrigger;  // the obstacle's collider is a trigger
        bool walkersTrigger;   // the walkers' colliders are triggers
        int obstacleLayer;
        bool layersIgnored;  // the walkers' layer and the obstacle's pass through each other
        Events obstacle;     // what the obstacle hears (for a dynamic body: how it starts)
    };
    // The walker starts 0.3 ahead of its twin, so it is first to enter and first to leave.
    const Events crossed{"TriggerEnter Walker", "TriggerEnter Twin", "TriggerExit Walker",
                         "TriggerExit Twin"};
    const Case cases[] = {
        {"a static box", false, false, false, false, kWalkers, false, {}},
        {"a static trigger", false, false, true, false, kWalkers, false, {}},
        {"a kinematic box", true, true, false, false, kWalkers, false, {}},
        {"a kinematic trigger", true, true, true, false, kWalkers, false, crossed},
        {"a kinematic trigger on another layer", true, true, true, false, kOthers, false, crossed},
        {"a kinematic trigger on a layer they pass through", true, true, true, false, kOthers, true, {}},
        {"a kinematic box, the walkers being triggers", true, true, false, true, kWalkers, false, crossed},
        {"a dynamic ball", true, false, false, false, kWalkers, false, {"CollisionEnter Walker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorld();
        // Done before the first step, so the walkers cannot meet the obstacle under the old rule.
        if (c.layersIgnored) physics().IgnoreLayerCollision(kWalkers, kOthers);
        SceneObject& obstacle = Box("Obstacle", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
        obstacle.layer = c.obstacleLayer;
        obstacle.GetComponent<BoxCollider>()->isTrigger = c.obstacleTrigger;
        // Gravity is off, so a dynamic obstacle waits in the walkers' path instead of falling
        // away.
        if (c.body) Body(obstacle, 1.0f, false).isKinematic = c.kinematic;
        auto& obstacleLog = obstacle.AddComponent<ContactRecorder>();
        // Two colliders that overlap all the way, the walker ahead.
        SceneObject& walker = Box("Walker", {-2.0f, 0, 0}, {0.5f, 0.5f, 0.5f});
        // Boxes 0.5 wide with centres 0.3 apart overlap by 0.2. Both move by the same amount, so
        // the overlap lasts for the whole run.
        SceneObject& twin = Box("Twin", {-2.3f, 0, 0}, {0.5f, 0.5f, 0.5f});
        for (SceneObject* o : {&walker, &twin}) {
            o->layer = kWalkers;
            o->GetComponent<BoxCollider>()->isTrigger = c.walkersTrigger;
        }
        auto& walkerLog = walker.AddComponent<ContactRecorder>();
        auto& twinLog = twin.AddComponent<ContactRecorder>();
        // 120 moves of 0.04 make 4.8: the walker goes from -2.0 to 2.8 and the twin from -2.3 to
        // 2.5. Contact with the obstacle ends at 0.5, so both are well past it and their exits are
        // recorded.
        for (int i = 0; i < 120; ++i) {
            walker.transform().Translate({0.04f, 0, 0}, Space::World);
            twin.transform().Translate({0.04f, 0, 0}, Space::World);
            Steps(1);
        }
        // A dynamic obstacle is pushed about, so what follows the first contact is not fixed. Just
        // the first event on each side is compared.
        if (c.body && !c.kinematic) {
            ASSERT_FALSE(obstacleLog.events.empty());
            EXPECT_EQ(obstacleLog.events.front(), c.obstacle.front());
            ASSERT_FALSE(walkerLog.events.empty());
            EXPECT_EQ(walkerLog.events.front(), "CollisionEnter Obstacle");
        } else {
            EXPECT_EQ(obstacleLog.events, c.obstacle);
            // An empty expectation for the obstacle means that the walkers hear nothing either, so
            // the table needs no column for them.
            const bool met = !c.obstacle.empty();
            // A trigger on either side turns the contact into a trigger event, as for the
            // kinematic box that meets walkers that are triggers.
            const std::string kind = c.obstacleTrigger || c.walkersTrigger ? "Trigger" : "Collision";
            const Events crossing = met ? Events{kind + "Enter Obstacle", kind + "Exit Obstacle"} : Events{};
            EXPECT_EQ(walkerLog.events, crossing);
            EXPECT_EQ(twinLog.events, crossing);
        }
        // Holds for the dynamic case too, where the full lists were not compared.
        for (const std::string& e : walkerLog.events)
            EXPECT_EQ(e.find("Twin"), std::string::npos) << e;
        for (const std::string& e : twinLog.events)
            EXPECT_EQ(e.find("Walker"), std::string::npos) << e;
    }
}

TEST_F(PhysicsTest, ContactNormalPointsFromTheOtherColliderTowardsTheReceiver) {
    SceneObject& floor = Box("Floor", {0, -0.5f, 0}, {10, 1, 10});
    auto& floorLog = floor.AddComponent<ContactRecorder>();
    SceneObject& ball = Ball("Ball", {0, 2, 0}, 0.5f);
    Rigidbody& rb = Body(ball);
    auto& ballLog = ball.AddComponent<ContactRecorder>();
    Steps(60);
    // These stop the test on a mismatch, because the recorded collisions are indexed next.
    ASSERT_EQ(ballLog.events, (Events{"CollisionEnter Floor"}));
    ASSERT_EQ(floorLog.events, (Events{"CollisionEnter Ball"}));
    const Collision& onBall = ballLog.collisions[0];
    ASSERT_GE(onBall.contactCount(), 1);
    ExpectNear(onBall.GetContact(0).normal, {0, 1, 0}, 1e-3f);
    EXPECT_NEAR(onBall.GetContact(0).point.y, 0.0f, 0.03f);
    EXPECT_EQ(onBall.gameObject, &floor);
    // The floor has no body, so the ball is told of none, while the floor is told of the ball's.
    EXPECT_EQ(onBall.rigidbody, nullptr);
    // The velocity is that of the other object as seen from the receiver, hence the opposite signs
    // on the two sides. Falling 1.5 before touching gives about sqrt(2 * 9.81 * 1.5) = 5.4, clear
    // of the limit of 4.
    EXPECT_GT(onBall.relativeVelocity.y, 4.0f);  // the floor comes up at the falling ball
    const Collision& onFloor = floorLog.collisions[0];
    ExpectNear(onFloor.GetContact(0).normal, {0, -1, 0}, 1e-3f);
    EXPECT_EQ(onFloor.rigidbody, &rb);
    EXPECT_LT(onFloor.relativeVelocity.y, -4.0f);
    EXPECT_NEAR(ball.transform().position().y, 0.5f, 0.02f);  // resting on the floor

    // Lifted off: one exit each.
    rb.useGravity = false;
    // With gravity off the ball keeps rising and cannot land again, which would add a second
    // enter.
    rb.velocity = {0, 2, 0};
    Steps(30);
    EXPECT_EQ(ballLog.events, (Events{"CollisionEnter Floor", "CollisionExit Floor"}));
    EXPECT_EQ(floorLog.events, (Events{"CollisionEnter Ball", "CollisionExit Ball"}));
}

TEST_F(PhysicsTest, RestingStackReportsNoFlicker) {
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject& a = Box("A", {0, 0.5f, 0});
    Body(a);
    SceneObject& b = Box("B", {0, 1.5f, 0});
    Body(b);
    auto& log = b.AddComponent<ContactRecorder>();
    // Long enough for a contact that comes and goes to show up as extra exits and enters in the
    // log.
    Steps(300);
    EXPECT_EQ(log.events, (Events{"CollisionEnter A"}));
    EXPECT_NEAR(b.transform().position().y, 1.5f, 0.05f);
}

TEST_F(PhysicsTest, LayerMatrixLetsLayersPassThrough) {
    const int player = world->NameToLayer("Player");
    const int container = world->NameToLayer("Container");
    Physics::IgnoreLayerCollision(*world, player, container);
    // Asked in the opposite order to the call above: ignoring works both ways.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(*world, container, player));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(*world, player, 0));
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10}).layer = container;
    SceneObject& heli = Ball("Heli", {0, 1, 0}, 0.25f);
    heli.layer = player;
    Body(heli);
    auto& log = heli.AddComponent<ContactRecorder>();
    Steps(50);
    EXPECT_LT(heli.transform().position().y, -1.0f);  // fell through
    EXPECT_TRUE(log.events.empty());

    // Moving the object to a layer that collides puts the floor back under it.
    Physics::IgnoreLayerCollision(*world, player, container, false);
    // On the same layer as the first ball, so it is the restored pair in the matrix that makes it
    // land, with its centre one radius, 0.25, above the floor. At x = 3 it is still over the
    // floor, which reaches to 5.
    SceneObject& crate = Ball("Crate", {3, 1, 0}, 0.25f);
    crate.layer = player;
    Body(crate);
    Steps(50);
    EXPECT_NEAR(crate.transform().position().y, 0.25f, 0.02f);
}

TEST_F(PhysicsTest, LayerChangeAtRunTimeIsTakenOver) {
    const int player = world->NameToLayer("Player");
    const int container = world->NameToLayer("Container");
    Physics::IgnoreLayerCollision(*world, player, container);
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10}).layer = player;
    SceneObject& crate = Box("Crate", {0, 0.25f, 0}, {0.5f, 0.5f, 0.5f});
    Body(crate);
    Steps(20);
    // Checks that the crate rests on the floor first, so the fall below can come from nothing but
    // the layer change.
    EXPECT_NEAR(crate.transform().position().y, 0.25f, 0.02f);
    // Changed on a body that already has a contact: the new layer has to reach the physics world
    // and end the support the floor gave.
    crate.layer = container;
    Steps(20);
    EXPECT_LT(crate.transform().position().y, 0.0f);
}

TEST_F(PhysicsTest, ChildCollidersMoveWithTheBodyAndReportToBothObjects) {
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10});
    SceneObject& heli = world->CreateObject("Heli");
    heli.transform().SetPosition({0, 1, 0});
    Rigidbody& rb = Body(heli);
    auto& heliLog = heli.AddComponent<ContactRecorder>();
    SceneObject& skid = world->CreateObject("Skid", &heli.transform());
    skid.transform().SetLocalPosition({0, -0.5f, 0});
    // The box reaches 0.1 below its centre, which hangs 0.5 under the body. That is where the 0.6
    // checked below comes from.
    skid.AddComponent<BoxCollider>().size = {1, 0.2f, 1};
    auto& skidLog = skid.AddComponent<ContactRecorder>();
    SceneObject& cabin = world->CreateObject("Cabin", &heli.transform());
    cabin.AddComponent<SphereCollider>().radius = 0.3f;
    Steps(100);
    EXPECT_EQ(skid.GetComponent<BoxCollider>()->attachedRigidbody(), &rb);
    // The skid's bottom rests on the floor: the body sits 0.6 above it.
    EXPECT_NEAR(heli.transform().position().y, 0.6f, 0.03f);
    // One contact on the child's collider is reported once to the child and once to the object
    // that holds the body.
    EXPECT_EQ(skidLog.events, (Events{"CollisionEnter Floor"}));
    EXPECT_EQ(heliLog.events, (Events{"CollisionEnter Floor"}));
    ASSERT_EQ(heliLog.collisions.size(), 1u);
    ExpectNear(heliLog.collisions[0].GetContact(0).normal, {0, 1, 0}, 1e-3f);

    // A raycast names the child collider that was hit.
    RaycastHit hit;
    // The ray comes from above and meets the cabin first: its top is at about 0.6 + 0.3 = 0.9, the
    // skid's at 0.2. The body it names is the parent's.
    ASSERT_TRUE(Physics::Raycast(*world, {0, 5, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.gameObject(), &cabin);
    EXPECT_EQ(hit.rigidbody(), &rb);
}

TEST_F(PhysicsTest, CallbacksMayDestroyAndDeactivate) {
    struct Breaker : Component {
        void OnCollisionEnter(const Collision& c) override {
            // Switches off the floor and destroys the ball from inside the callback, while
            // contacts of the other balls with that floor may still be waiting for delivery.
            c.gameObject->SetActive(false);
            world().Destroy(&gameObject());
        }
    };
    Box("Floor", {0, -0.5f, 0}, {10, 1, 10});
    for (int i = 0; i < 5; ++i) {
        // The balls are 1 apart with a radius of 0.25, so they touch the floor but not each other.
        // They fall from the same height and so land together.
        SceneObject& ball = Ball("Ball" + std::to_string(i), {i * 1.0f, 1, 0}, 0.25f);
        Body(ball);
        ball.AddComponent<Breaker>();
    }
    Steps(60);
    // Needs the callback of all five: a ball that missed its own would fall on through the missing
    // floor and keep its body.
    EXPECT_EQ(physics().BodyCount(), 0);
    // Find does not return an inactive object, so null here means switched off, not destroyed.
    EXPECT_EQ(world->Find("Floor"), nullptr);  // the first ball switched it off
}

TEST_F(PhysicsTest, ContactsHandedToAnObjectReachItsEnabledComponentsOnly) {
    SceneObject& crate = Box("Crate", {0, 0, 0});
    SceneObject& ball = Box("Ball", {0, 2, 0});
    auto& a = crate.AddComponent<ContactRecorder>();
    auto& off = crate.AddComponent<ContactRecorder>();
    // Sits on a child of the crate, to show that a contact handed to an object is not passed down
    // to its children.
    auto& child = world->CreateObject("Lid", &crate.transform()).AddComponent<ContactRecorder>();
    off.SetEnabled(false);
    // Filled in by hand and sent directly, so no physics step is involved.
    Collision contact;
    contact.gameObject = &ball;
    crate.SendCollisionEnter(contact);
    EXPECT_EQ(a.events, Events{"CollisionEnter Ball"});
    EXPECT_TRUE(off.events.empty());
    EXPECT_TRUE(child.events.empty());
    // An inactive object passes nothing on, even to components that are enabled, so the count
    // stays at 1.
    crate.SetActive(false);
    crate.SendCollisionEnter(contact);
    EXPECT_EQ(a.events.size(), 1u);
}

}  // namespace
}  // namespace rs::testing
