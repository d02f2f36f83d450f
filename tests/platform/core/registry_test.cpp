// The class registry: base classes by name whatever order the registrars run in, and classes that share a
// name.
#include <gtest/gtest.h>

#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

class ProbeBase : public Component {
  public:
    int hits = 0;
    static void Reflect(TypeBuilder<ProbeBase>& t) { t.Field("hits", &ProbeBase::hits); }
};

class ProbeMiddle : public ProbeBase {
  public:
    static void Reflect(TypeBuilder<ProbeMiddle>& t) { t.Inherit<ProbeBase>(); }
};

class ProbeLeaf : public ProbeMiddle {
  public:
    float range = 0;
    static void Reflect(TypeBuilder<ProbeLeaf>& t) {
        t.Inherit<ProbeMiddle>().Field("range", &ProbeLeaf::range);
    }
};

// Registered leaf first: registrars of one library run in link order, which need not put bases first.
RS_COMPONENT(ProbeLeaf)
RS_COMPONENT(ProbeMiddle)
RS_COMPONENT(ProbeBase)

namespace first {
class Twin : public Component {
  public:
    int a = 0;
    static void Reflect(TypeBuilder<Twin>& t) { t.Field("a", &Twin::a); }
};
RS_COMPONENT(Twin)
}  // namespace first

namespace second {
class Twin : public Component {
  public:
    int b = 0;
    static void Reflect(TypeBuilder<Twin>& t) { t.Field("b", &Twin::b); }
};
RS_COMPONENT(Twin)
}  // namespace second

namespace {

TEST(Registry, BaseClassesAreKnownByNameWhateverTheRegistrationOrder) {
    auto world = testing::MakeWorld();
    SceneObject& o = world->CreateObject("O");
    ProbeLeaf& leaf = o.AddComponent<ProbeLeaf>();
    for (const char* name : {"ProbeLeaf", "ProbeMiddle", "ProbeBase"}) {
        EXPECT_EQ(o.GetComponent(name), &leaf) << name;
    }
    EXPECT_EQ(o.GetComponent("Twin"), nullptr);
    const TypeInfo* info = TypeRegistry::Global().Find("ProbeLeaf");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->FindField("hits"), nullptr);
    EXPECT_NE(info->FindField("range"), nullptr);
}

TEST(Registry, ClassesSharingANameKeepTheirOwnInfo) {
    // Two registrations under one name: the name finds the later one, and each class still has its own.
    const TypeInfo* a = TypeRegistry::Global().Find(std::type_index(typeid(first::Twin)));
    const TypeInfo* b = TypeRegistry::Global().Find(std::type_index(typeid(second::Twin)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->type == std::type_index(typeid(first::Twin)));
    EXPECT_NE(a->FindField("a"), nullptr);
    EXPECT_NE(b->FindField("b"), nullptr);
    EXPECT_EQ(TypeRegistry::Global().Find("Twin"), b);
    auto world = testing::MakeWorld();
    first::Twin& twin = world->CreateObject("T").AddComponent<first::Twin>();
    EXPECT_EQ(twin.Type(), a);
}

}  // namespace
}  // namespace rs
