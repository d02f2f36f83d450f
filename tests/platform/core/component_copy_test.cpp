// Copying a live component onto another object with its designer fields.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "testing/test_world.h"

namespace rs {

/// Designer fields of several kinds, and what they were when it woke.
class Beacon : public Component {
  public:
    // Lists the four fields that a copy carries over. The contacts counter is left out, so a copy
    // starts with its initial 0 even though the source holds 7.
    static void Reflect(TypeBuilder<Beacon>& t) {
        t.Field("range", &Beacon::range)
            .Field("label", &Beacon::label)
            .Field("watched", &Beacon::watched)
            .Field("points", &Beacon::points);
    }
    // Snapshots range as it stood when the component woke: 4.5 if the copy was filled first, the
    // initial 1.0 if Awake ran before the fields were carried over.
    void Awake() override { rangeAtAwake = range; }
    float range = 1.0f;
    std::string label;
    Ref<SceneObject> watched;
    std::vector<Vector3> points;
    float rangeAtAwake = 0.0f;
    int contacts = 0;  // not a designer field
};
RS_COMPONENT(Beacon)

/// Never registered.
class Unlisted : public Component {};

namespace {

TEST(ComponentCopy, CopyCarriesTheFieldsIntoANewComponentBeforeItWakes) {
    auto world = testing::MakeWorld();
    SceneObject& source = world->CreateObject("Source");
    auto& beacon = source.AddComponent<Beacon>();
    // Every value set here differs from its initial one, so a field that was skipped would show up
    // in the comparisons below.
    beacon.range = 4.5f;
    beacon.label = "north";
    beacon.watched = world->CreateObject("Watched");
    beacon.points = {{1, 2, 3}, {4, 5, 6}};
    beacon.contacts = 7;
    SceneObject& target = world->CreateObject("Target");
    auto* copy = dynamic_cast<Beacon*>(target.AddCopyOf(beacon));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->gameObject(), &target);
    EXPECT_EQ(copy->range, 4.5f);
    EXPECT_EQ(copy->rangeAtAwake, 4.5f);
    EXPECT_EQ(copy->label, "north");
    EXPECT_EQ(copy->watched.get(), world->Find("Watched"));
    EXPECT_EQ(copy->points, beacon.points);
    EXPECT_EQ(copy->contacts, 0);
    EXPECT_EQ(source.GetComponents<Beacon>().size(), 1u);

    SceneObject& source2 = world->CreateObject("Plain");
    Unlisted& unlisted = source2.AddComponent<Unlisted>();
    // Unlisted has no RS_COMPONENT line, so the call is refused: it returns null and logs an error
    // that names the target rather than the source.
    EXPECT_EQ(target.AddCopyOf(unlisted), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error,
                                      "AddCopyOf: an unregistered component cannot be copied onto 'Target'"));
}

}  // namespace
}  // namespace rs
