// Raycasts with layer masks, maximum distance and triggers; hits on every shape; overlap tests; debug lines.
#include <functional>
#include <string>

#include "platform/physics/physics_fixture.h"

namespace rs::testing {
namespace {

// Lines up four boxes on the +z axis for a ray from the origin. A front face lies at the centre
// minus half the depth: Hidden at 2 - 0.25 = 1.75, Ring at 2.5, Near at 4.5, Far at 9.5. Each
// differs from the others in layer or trigger flag, so the name of the first hit tells which
// filter was applied. The expected distances in the tests depend on these positions.
class RaycastTest : public PhysicsTest {
  protected:
    void SetUp() override {
        near_ = &Box("Near", {0, 0, 5});
        far_ = &Box("Far", {0, 0, 10});
        // The name resolves to layer 9 because ResetWorld registered it; without that registration
        // the Player mask in the first test would have nothing to select.
        far_->layer = world->NameToLayer("Player");
        hidden_ = &Box("Hidden", {0, 0, 2}, {0.5f, 0.5f, 0.5f});
        hidden_->layer = 2;  // "Ignore Raycast"
        SceneObject& ring = Box("Ring", {0, 0, 3});
        // As a trigger, Ring stands in front of Near for queries that include triggers and drops
        // out for those that ignore them.
        ring.GetComponent<BoxCollider>()->isTrigger = true;
    }
    SceneObject* near_ = nullptr;
    SceneObject* far_ = nullptr;
    SceneObject* hidden_ = nullptr;
};

TEST_F(RaycastTest, HonoursLayersDistanceAndTriggers) {
    // Built from the layer's name in this world, so it matches Far's layer without repeating the
    // number 9.
    const int player = LayerMask::GetMask(*world, {"Player"});
    struct Case {
        const char* what;
        Vector3 origin;
        float maxDistance;
        int mask;
        QueryTriggerInteraction triggers;
        const char* hit;  // null: no hit
        float distance;
    };
    const float inf = Physics::Infinity;
    const auto ignore = QueryTriggerInteraction::Ignore;
    const auto global = QueryTriggerInteraction::UseGlobal;
    // Rows that name a hit also give the distance to its front face. The limits 4.49 and 4.51
    // bracket Near's face at 4.5. The reach of 2.0 ends before Ring at 2.5, which leaves Hidden at
    // 1.75 as the sole box in range, so a miss there shows that its layer was skipped. A ray that
    // starts at z = 5, inside Near, reports Far at 9.5 - 5 = 4.5.
    const Case cases[] = {
        {"triggers are hit by default",
         {0, 0, 0},
         inf,
         LayerMask::DefaultRaycastLayers,
         global,
         "Ring",
         2.5f},
        {"nearest solid", {0, 0, 0}, inf, LayerMask::DefaultRaycastLayers, ignore, "Near", 4.5f},
        {"only the Player layer", {0, 0, 0}, inf, player, global, "Far", 9.5f},
        {"Ignore Raycast is skipped by default",
         {0, 0, 0},
         2.0f,
         LayerMask::DefaultRaycastLayers,
         global,
         nullptr,
         0},
        {"Everything sees it", {0, 0, 0}, inf, LayerMask::Everything, global, "Hidden", 1.75f},
        {"short of the face", {0, 0, 0}, 4.49f, LayerMask::DefaultRaycastLayers, ignore, nullptr, 0},
        {"just reaching the face", {0, 0, 0}, 4.51f, LayerMask::DefaultRaycastLayers, ignore, "Near", 4.5f},
        {"no layer", {0, 0, 0}, inf, LayerMask::Nothing, global, nullptr, 0},
        {"starting inside a box leaves it out",
         {0, 0, 5},
         inf,
         LayerMask::DefaultRaycastLayers,
         ignore,
         "Far",
         4.5f},
        {"beside everything", {3, 0, 0}, inf, LayerMask::Everything, global, nullptr, 0},
        {"zero reach", {0, 0, 0}, 0.0f, LayerMask::Everything, global, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a row expecting a miss starts with an empty hit and can
        // check that the failed query left the collider null.
        RaycastHit hit;
        const bool any =
            Physics::Raycast(*world, c.origin, Vector3::forward(), hit, c.maxDistance, c.mask, c.triggers);
        if (!c.hit) {
            EXPECT_FALSE(any) << c.what;
            EXPECT_EQ(hit.collider, nullptr) << c.what;
            continue;
        }
        // Fatal on purpose of the lines below: without a hit, gameObject() would have nothing to
        // give and the name lookup would go through null.
        ASSERT_TRUE(any) << c.what;
        EXPECT_EQ(hit.gameObject()->name, c.hit) << c.what;
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.what;
        ExpectNear(hit.point, c.origin + Vector3::forward() * c.distance, 1e-3f);
        // The ray travels towards +z and meets front faces, so the surface normal points back at
        // it along -z.
        ExpectNear(hit.normal, {0, 0, -1}, 1e-3f);
        EXPECT_EQ(hit.transform(), &hit.gameObject()->transform());
    }
    // The world-wide switch applies to a query that names no trigger mode of its own. With it off
    // the ray passes Ring at 2.5 and stops at Near.
    physics().queriesHitTriggers = false;
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(*world, {0, 0, 0}, Vector3::forward(), hit));
    EXPECT_EQ(hit.gameObject(), near_);
}

TEST_F(RaycastTest, AllHitsNearestFirst) {
    // The direction has length 2, so the query has to cope with a vector that is not normalised.
    // Triggers are ignored, which keeps Ring out of the list although the mask is Everything.
    std::vector<RaycastHit> hits =
        Physics::RaycastAll(*world, {0, 0, -1}, {0, 0, 2}, Physics::Infinity, LayerMask::Everything,
                            QueryTriggerInteraction::Ignore);
    std::vector<std::string> names;
    for (const RaycastHit& h : hits)
        names.push_back(h.gameObject()->name);
    // The names are compared without sorting, so the nearest-first order has to come from
    // RaycastAll itself.
    EXPECT_EQ(names, (std::vector<std::string>{"Hidden", "Near", "Far"}));
}

TEST_F(RaycastTest, SeesObjectsWhereCodeJustMovedThem) {
    // No step runs between this move and the raycast, so the query itself has to take in the new
    // position. Near leaves the ray sideways and Far becomes the first solid box.
    near_->transform().SetPosition({100, 0, 5});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(*world, {0, 0, 0}, Vector3::forward(), hit, Physics::Infinity,
                                 LayerMask::DefaultRaycastLayers, QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.gameObject(), far_);
    // A stored hit forgets a destroyed collider.
    world->Destroy(far_);
    // The hit is looked at after a frame has run, by which time the destroyed object is gone.
    // Nothing writes to the hit in between, so its collider has to read as null by itself.
    Steps(1);
    EXPECT_EQ(hit.collider, nullptr);
    EXPECT_EQ(hit.gameObject(), nullptr);
}

// After a sync, a move by code reaches a raycast in the same frame whichever way the collider was moved.
TEST_F(RaycastTest, SeesEveryKindOfMoveMadeSinceTheLastStep) {
    struct Case {
        const char* what;
        std::function<SceneObject&()> build;  // returns the case's root
        std::function<void(SceneObject&)> move;
        const char* hit;
    };
    // The position is relative to the parent when one is given, and a world position otherwise.
    auto empty = [&](const char* name, Vector3 at, Transform* parent = nullptr) -> SceneObject& {
        SceneObject& o = world->CreateObject(name, parent);
        o.transform().SetLocalPosition(at);
        return o;
    };
    // The result of Find is dereferenced unchecked, so the path must name a child that the case's
    // build function made.
    auto child = [](SceneObject& root, const char* path) -> Transform& {
        return *root.transform().Find(path);
    };
    // Being kinematic keeps the body in place during the step between build and move, so a change
    // in what the ray meets comes from the move alone.
    auto kinematic = [&](SceneObject& o) { Body(o, 1.0f, false).isKinematic = true; };
    // A target in the ray sits at z = 4, so its face at 3.5 comes before Near's at 4.5 and the
    // target is reported. Once it is out of the ray, Near is. One name therefore tells whether the
    // query used the old or the new pose.
    const Case cases[] = {
        {"moved out of the ray",
         [&]() -> SceneObject& {
             return Box("Target", {0, 0, 4});
         },
         [](SceneObject& o) {
             o.transform().SetPosition({50, 0, 4});
         },
         "Near"},
        {"moved into the ray",
         [&]() -> SceneObject& {
             return Box("Target", {50, 0, 4});
         },
         [](SceneObject& o) {
             o.transform().SetPosition({0, 0, 4});
         },
         "Target"},
        {"its parent moved into the ray",
         [&]() -> SceneObject& {
             SceneObject& root = empty("Holder", {50, 0, 0});
             // SetParent keeps the world pose here, so Target gets the local position (0, 0, 4)
             // under a Holder at x = 50. Moving Holder to the origin then brings it to (0, 0, 4)
             // in the world.
             Box("Target", {50, 0, 4}).transform().SetParent(&root.transform());
             return root;
         },
         [](SceneObject& o) {
             o.transform().SetPosition({0, 0, 0});
         },
         "Target"},
        {"its grandparent turned it out of the ray",
         [&]() -> SceneObject& {
             SceneObject& root = empty("Holder", {0, 0, 0});
             SceneObject& middle = empty("Middle", {0, 0, 0}, &root.transform());
             Box("Target", {0, 0, 4}).transform().SetParent(&middle.transform());
             return root;
         },
         [](SceneObject& o) {
             // A quarter turn about y carries Target from (0, 0, 4) to (4, 0, 0), off the ray. Its
             // own local pose and that of Middle stay unchanged, so the change has to be noticed
             // two levels up.
             o.transform().Rotate({0, 90, 0});
         },
         "Near"},
        {"re-parented out of the ray, keeping its local pose",
         [&]() -> SceneObject& {
             SceneObject& root = empty("Holder", {0, 0, 0});
             empty("Aside", {50, 0, 0}, &root.transform());
             Box("Target", {0, 0, 4}).transform().SetParent(&root.transform());
             // Passing false keeps the local position (0, 0, 4), which under Aside means (50, 0,
             // 4) in the world. Keeping the world pose instead would leave Target in the ray.
             return root;
         },
         [&](SceneObject& o) { child(o, "Target").SetParent(&child(o, "Aside"), false); }, "Near"},
        {"a kinematic body moved into the ray",
         [&]() -> SceneObject& {
             SceneObject& o = Box("Target", {50, 0, 4});
             kinematic(o);
             return o;
         },
         [](SceneObject& o) {
             o.transform().SetPosition({0, 0, 4});
         },
         "Target"},
        {"a part moved into the ray within its body",
         [&]() -> SceneObject& {
             SceneObject& root = empty("Holder", {0, 0, 0});
             Box("Part", {50, 0, 4}).transform().SetParent(&root.transform());
             // Anchor gives the body a second shape that stays put, so the move changes one part's
             // place within the body and not the body's own pose.
             Box("Anchor", {60, 0, 0}).transform().SetParent(&root.transform());
             kinematic(root);
             return root;
         },
         [&](SceneObject& o) {
             child(o, "Part").SetLocalPosition({0, 0, 4});
         },
         "Part"},
    };
    // Triggers are ignored because Ring's face at 2.5 would otherwise hide a target at 3.5. A miss
    // returns a word that matches no object name, so it fails the comparison instead of crashing
    // on a null object.
    auto firstHit = [&]() -> std::string {
        RaycastHit hit;
        if (!Physics::Raycast(*world, {0, 0, 0}, Vector3::forward(), hit, Physics::Infinity,
                              LayerMask::DefaultRaycastLayers, QueryTriggerInteraction::Ignore))
            return "nothing";
        return hit.gameObject()->name;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& root = c.build();
        // Lets the physics world take in the newly built objects first. Without this step the case
        // would test first placement and not a later move.
        Steps(1);
        // If the ray already met the expected object, a query that missed the move would pass as
        // well. This raycast also runs before the move, so data it may have left behind must not
        // be reused.
        ASSERT_NE(firstHit(), c.hit) << "the move must change what the ray meets";
        c.move(root);
        EXPECT_EQ(firstHit(), c.hit);
        // The step after the removal lets the next case start with the fixture's four boxes alone;
        // a leftover Target at z = 4 would hide Near.
        world->Destroy(&root);
        Steps(1);
    }
}

// Colliders and bodies that come or go between steps, after a query has already brought the world up to
// date, reach the next query: added colliders are there, removed ones gone, and a collider that gains or
// loses its body is where its Transform is.
TEST_F(RaycastTest, SeesCollidersAndBodiesThatCameOrWentSinceTheLastQuery) {
    struct Case {
        const char* what;
        std::function<SceneObject&()> build;  // returns the case's root
        std::function<void(SceneObject&)> change;
        const char* hit;
        // Set for a change that must leave the answer as it was. The loop then demands the same
        // hit before and after, where other rows demand a different one before.
        bool hitBefore = false;  // the ray met the same collider before the change
    };
    auto kinematic = [&](SceneObject& o) -> Rigidbody& {
        Rigidbody& rb = Body(o, 1.0f, false);
        rb.isKinematic = true;
        return rb;
    };
    // Parts in the ray sit at z = 4 with their face at 3.5, ahead of Near at 4.5. Objects at x =
    // 50 or 60 are out of the ray's way.
    const Case cases[] = {
        {"a collider added in the ray", [&]() -> SceneObject& { return world->CreateObject("Target"); },
         [](SceneObject& o) {
             o.transform().SetPosition({0, 0, 4});
             o.AddComponent<BoxCollider>();
         },
         "Target"},
        {"a collider in the ray switched off",
         [&]() -> SceneObject& {
             return Box("Target", {0, 0, 4});
         },
         [](SceneObject& o) { o.GetComponent<BoxCollider>()->SetEnabled(false); }, "Near"},
        {"a collider added in the ray below a body out of it",
         [&]() -> SceneObject& {
             SceneObject& root = Box("Holder", {50, 0, 0});
             kinematic(root);
             return root;
         },
         [&](SceneObject& o) {
             SceneObject& part = world->CreateObject("Part", &o.transform());
             // SetPosition takes world coordinates, so Part lands in the ray although its parent
             // stands at x = 50. The hit must name Part, the collider's own object, and not
             // Holder, which carries the body.
             part.transform().SetPosition({0, 0, 4});
             part.AddComponent<BoxCollider>();
         },
         "Part"},
        {"a body added above a collider, moved with it into the ray",
         [&]() -> SceneObject& {
             SceneObject& root = world->CreateObject("Holder");
             root.transform().SetPosition({50, 0, 0});
             Box("Part", {50, 0, 4}).transform().SetParent(&root.transform());
             return root;
         },
         [&](SceneObject& o) {
             // The collider has been standing on its own since the step. It gains a body and is
             // moved with it before the next query, so both changes have to arrive together: Part
             // goes from (50, 0, 4) to (0, 0, 4).
             kinematic(o);
             o.transform().SetPosition({0, 0, 0});
         },
         "Part"},
        {"the body of a part in the ray switched off",
         [&]() -> SceneObject& {
             SceneObject& root = world->CreateObject("Holder");
             Box("Part", {0, 0, 4}).transform().SetParent(&root.transform());
             Box("Anchor", {60, 0, 0}).transform().SetParent(&root.transform());
             kinematic(root);
             return root;
         },
         [&](SceneObject& o) {
             o.GetComponent<Rigidbody>()->SetEnabled(false);
             // With its body off, Anchor has to follow its own Transform. It is put at z = 3, so
             // its face at 2.5 comes before Part's at 3.5; if its old place were still used, Part
             // would be reported.
             o.transform().Find("Anchor")->SetPosition({0, 0, 3});
         },
         "Anchor"},
        {"the body of a part in the ray switched off, the part left where it is",
         [&]() -> SceneObject& {
             SceneObject& root = world->CreateObject("Holder");
             Box("Part", {0, 0, 4}).transform().SetParent(&root.transform());
             Box("Anchor", {60, 0, 0}).transform().SetParent(&root.transform());
             kinematic(root);
             return root;
         },
         [&](SceneObject& o) { o.GetComponent<Rigidbody>()->SetEnabled(false); }, "Part", true},
    };
    auto firstHit = [&]() -> std::string {
        RaycastHit hit;
        if (!Physics::Raycast(*world, {0, 0, 0}, Vector3::forward(), hit, Physics::Infinity,
                              LayerMask::DefaultRaycastLayers, QueryTriggerInteraction::Ignore))
            return "nothing";
        return hit.gameObject()->name;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& root = c.build();
        Steps(1);
        // Both branches raycast before the change, which is the earlier query this test is about.
        // The assertions are fatal, so a wrong starting state ends the whole test and not just
        // this row.
        if (c.hitBefore)
            ASSERT_EQ(firstHit(), c.hit);
        else
            ASSERT_NE(firstHit(), c.hit) << "the change must change what the ray meets";
        c.change(root);
        EXPECT_EQ(firstHit(), c.hit);
        world->Destroy(&root);
        Steps(1);
    }
}

// A step writes each body back to its Transform; what rides on a falling body with a body of its own (moved
// by the Transform, not by the step) is where the fall took it at the next query.
TEST_F(PhysicsTest, RaycastAfterAStepSeesABodyCarriedByAFallingOne) {
    SceneObject& crate = Box("Crate", {0, 10, 0});
    Body(crate);
    SceneObject& rider = Box("Rider", {3, 10, 0});
    rider.transform().SetParent(&crate.transform());
    // Kinematic, so gravity and contacts leave the rider alone and its sole motion is that of its
    // parent's Transform.
    Body(rider).isKinematic = true;
    Steps(10);
    // The top face is half a unit above the centre: 10.5 before the fall. Ten steps drop the crate
    // by about 9.81 * 0.0004 * 55 = 0.22, so the top is near 10.28 and below the limit of 10.4.
    const float top = rider.transform().position().y + 0.5f;
    ASSERT_LT(top, 10.4f) << "the crate must have fallen";
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(*world, {3, 20, 0}, Vector3::down(), hit));
    EXPECT_EQ(hit.gameObject(), &rider);
    // By now the crate falls about 0.04 per step, so a rider pose that is even one step old would
    // miss this tolerance.
    EXPECT_NEAR(hit.point.y, top, 1e-4f);
    ASSERT_TRUE(Physics::Raycast(*world, {0, 20, 0}, Vector3::down(), hit));
    EXPECT_NEAR(hit.point.y, crate.transform().position().y + 0.5f, 1e-4f);
}

TEST_F(PhysicsTest, RaycastHitsEveryShape) {
    SceneObject& ball = Ball("Ball", {0, 0, 0}, 0.5f);
    // Radius 0.5 times the largest scale 2 gives a sphere of radius 1, not an ellipsoid. Rays
    // starting 5 away therefore travel 4 both from above and from the side.
    ball.transform().SetLocalScale({2, 1, 1});  // the largest scale axis scales the radius
    SceneObject& pill = world->CreateObject("Pill");
    pill.transform().SetPosition({5, 0, 0});
    auto& capsule = pill.AddComponent<CapsuleCollider>();
    capsule.radius = 0.25f;
    // The height includes the round ends, so the pill reaches from x = 4 to x = 6. A ray from x =
    // 7 travels 1, and one from y = 5 travels 5 - 0.25 = 4.75.
    capsule.height = 2.0f;
    capsule.direction = 0;  // lies along x
    SceneObject& ground = world->CreateObject("Ground");
    ground.transform().SetPosition({10, 0, 0});
    // The winding makes both triangles face up: the edges (0, 0, 2) and (2, 0, 2) of the first
    // have a cross product along +y. Reversing the indices would swap the two Ground rows below.
    ground.AddComponent<MeshCollider>().SetMesh({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}},
                                                {0, 1, 2, 0, 2, 3});
    SceneObject& rock = world->CreateObject("Rock");
    rock.transform().SetPosition({15, 0, 0});
    auto& hull = rock.AddComponent<MeshCollider>();
    hull.convex = true;
    // The tip of this hull is at local (0, 1, 0), so the ray from y = 5 meets it after 4.
    hull.SetMesh({{-1, -1, -1}, {1, -1, -1}, {0, -1, 1}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3, 1, 2, 3, 2, 0, 3});

    struct Case {
        const char* hit;
        Vector3 origin;
        Vector3 direction;
        float distance;
        Vector3 normal;
    };
    // The Ground rays pass through local (0.5, 0.5), which lies on the diagonal shared by the two
    // triangles, so the downward one also shows that there is no gap along that edge.
    const Case cases[] = {
        {"Ball", {0, 5, 0}, Vector3::down(), 4.0f, {0, 1, 0}},
        {"Ball", {-5, 0, 0}, Vector3::right(), 4.0f, {-1, 0, 0}},
        {"Pill", {7, 0, 0}, Vector3::left(), 1.0f, {1, 0, 0}},
        {"Pill", {5, 5, 0}, Vector3::down(), 4.75f, {0, 1, 0}},
        {"Ground", {10.5f, 3, 0.5f}, Vector3::down(), 3.0f, {0, 1, 0}},
        {nullptr, {10.5f, -3, 0.5f}, Vector3::up(), 0, {}},  // a mesh is hit from its front only
        {"Rock", {15, 5, 0}, Vector3::down(), 4.0f, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        RaycastHit hit;
        const bool any = Physics::Raycast(*world, c.origin, c.direction, hit);
        // A row without a name must leave the loop body here, since the std::string built from it
        // further down may not be given null.
        if (!c.hit) {
            EXPECT_FALSE(any) << "from " << c.origin.x << "," << c.origin.y;
            continue;
        }
        ASSERT_TRUE(any) << c.hit;
        EXPECT_EQ(hit.gameObject()->name, c.hit);
        EXPECT_NEAR(hit.distance, c.distance, 0.01f) << c.hit;
        // The ray strikes Rock exactly at its tip, where several faces meet and no single normal
        // is right, so that row's normal is not compared.
        if (std::string(c.hit) != "Rock") ExpectNear(hit.normal, c.normal, 0.01f);
    }
}

TEST_F(PhysicsTest, OverlapSphereFindsWhatTouchesIt) {
    Box("Crate", {0, 0, 0});
    Ball("Ball", {1.2f, 0, 0}, 0.5f);
    Box("Away", {5, 0, 0});
    std::vector<std::string> names;
    // The query sphere covers x from 0.2 to 0.8. Crate ends at 0.5 and Ball begins at 1.2 - 0.5 =
    // 0.7, so both touch it, while Away begins at 4.5.
    for (Collider* c : Physics::OverlapSphere(*world, {0.5f, 0, 0}, 0.3f))
        names.push_back(c->gameObject().name);
    // Sorting keeps the test independent of the order in which the overlap query returns its
    // colliders.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ball", "Crate"}));
    // Layer 9 is Player, and none of these objects was put on it, so the same sphere finds
    // nothing.
    EXPECT_TRUE(Physics::OverlapSphere(*world, {0.5f, 0, 0}, 0.3f, 1 << 9).empty());
}

TEST_F(PhysicsTest, DebugLinesAreDrawnOnlyWhenAsked) {
    EXPECT_FALSE(physics().debugDrawEnabled);
    Box("Crate", {0, 0, 0});
    std::vector<DebugLine> lines;
    // Collecting works with debugDrawEnabled still off, and without a step after the box was
    // added.
    physics().CollectDebugLines(lines);
    ASSERT_GE(lines.size(), 12u);  // the box's edges
    for (const DebugLine& l : lines) {
        // Edges of a unit box at the origin end at 0.5; the extra 0.01 allows for rounding.
        EXPECT_LE(std::abs(l.from.x), 0.51f);
        EXPECT_LE(std::abs(l.to.y), 0.51f);
    }
}

}  // namespace
}  // namespace rs::testing
