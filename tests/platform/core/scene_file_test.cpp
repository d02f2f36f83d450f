// Scene and template documents: fields, references, template instances, copies, scene loading and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/scene_loader.h"
#include "platform/core/type_builder.h"
#include "testing/test_world.h"

namespace rs {

// The enumerator order matters: EnumNames below lists its strings by position, so a new kind needs
// its name added at the same place in that array.
enum class RotorKind { Main, Coaxial, Multi };
// The pointer parameter is unnamed and not read; its type alone picks this overload for RotorKind.
// The array is static because the returned span only points at it and would dangle once a local
// array went out of scope.
inline std::span<const char* const> EnumNames(RotorKind*) {
    static constexpr const char* names[] = {"Main", "Coaxial", "Multi"};
    return names;
}

// Element type of Rig::waves, a record inside a component rather than a component itself, hence
// the RecordBuilder. Errors inside it carry the list index and the field, as in
// 'Rig.waves[1].soldiers'.
struct Wave {
    int soldiers = 0;
    float delay = 0;
    static void Reflect(RecordBuilder<Wave>& r) {
        r.Field("soldiers", &Wave::soldiers).Field("delay", &Wave::delay);
    }
};

// Carries fields of many kinds a document can fill: numbers, text, vectors, an enum, references to
// a transform, an object and a component, a template name, and lists of records and of references.
// The tests read these fields back after a load or an instantiation.
class Rig : public Component {
  public:
    float force = 1;
    int count = 0;
    bool flag = false;
    std::string label;
    Vector3 offset;
    Color tint;
    RotorKind kind = RotorKind::Main;
    Ref<Transform> holder;
    Ref<SceneObject> target;
    Ref<Rig> partner;
    TemplateRef spawn;
    std::vector<Wave> waves;
    std::vector<Ref<Transform>> muzzles;
    // Stays -1 until Awake runs, then holds 1 if partner was set at that moment and 0 if not. It
    // is left out of Reflect, so it is not a document field.
    int awakeSawPartner = -1;
    // The strings are the keys that documents use and that errors quote after the type name. A
    // misspelt key such as "forse" is refused as 'Rig.forse' instead of being skipped.
    static void Reflect(TypeBuilder<Rig>& t) {
        t.Field("force", &Rig::force)
            .Field("count", &Rig::count)
            .Field("flag", &Rig::flag)
            .Field("label", &Rig::label)
            .Field("offset", &Rig::offset)
            .Field("tint", &Rig::tint)
            .Field("kind", &Rig::kind)
            .Field("holder", &Rig::holder)
            .Field("target", &Rig::target)
            .Field("partner", &Rig::partner)
            .Field("spawn", &Rig::spawn)
            .Field("waves", &Rig::waves)
            .Field("muzzles", &Rig::muzzles);
    }
    // Records whether the reference was already usable here, because checking partner after the
    // load could not tell when it was filled in.
    void Awake() override { awakeSawPartner = partner ? 1 : 0; }
};
RS_COMPONENT(Rig)

namespace {

using nlohmann::json;

// Builds a fresh library on each call, so a test can add its own scenes and templates, such as
// "Broken" or "Overrides", without touching what another test sees.
std::shared_ptr<ContentLibrary> MakeContent() {
    auto c = std::make_shared<ContentLibrary>();
    // References in a template are paths below its own root, so "Body/Holder" means the Holder of
    // whichever instance is being built. The null in muzzles is a real list element and must
    // survive as an empty slot.
    c->AddTemplate("Heli", json::parse(R"({
      "name": "Heli", "tag": "Player", "layer": 2,
      "components": [{"type": "Rig", "holder": {"ref": "Body/Holder"}, "target": {"ref": ""},
                      "muzzles": [{"ref": "Body/Gun"}, null]}],
      "children": [{"name": "Body", "children": [{"name": "Holder"}, {"name": "Gun"}]}]
    })"));
    // Stage refers to Other, which comes later in the list, so references can only be resolved
    // once the objects exist. In a "set" key the part before the colon is a child path and the
    // part after it is component and field; with nothing before the colon, ":Rig.force" addresses
    // the instance's root.
    c->AddScene("Level", json::parse(R"({"objects": [
      {"name": "Stage", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
       "components": [{"type": "Rig", "force": 2.5, "count": 3, "flag": true, "label": "stage", "offset": [1, 0, 0],
                       "tint": "#FF000080", "kind": "Coaxial", "partner": {"ref": "Other"}, "spawn": "Heli",
                       "waves": [{"soldiers": 4, "delay": 1.5}, {"soldiers": 6}]}]},
      {"name": "Other", "components": [{"type": "Rig"}]},
      {"name": "Copter", "template": "Heli", "position": [0, 1, 0], "set": {":Rig.force": 9}}
    ]})"));
    // A scene with a single, distinctively named object, so a test can tell by looking for "Fresh"
    // whether this scene is still loaded.
    c->AddScene("Next", json::parse(R"({"objects": [{"name": "Fresh"}]})"));
    // The position in this list is the build index: Level is 0 and Next is 1, which the
    // LoadScene(0) call further down relies on.
    c->SetSceneList({"Level", "Next"});
    return c;
}

TEST(SceneFile, LoadsFieldsReferencesAndTemplateInstances) {
    auto world = testing::MakeWorld(MakeContent());
    // The streamed message is evaluated only when the assertion fails, that is, when the load has
    // gone wrong and the log should hold the reason.
    ASSERT_TRUE(world->LoadSceneNow("Level")) << world->log().Entries().back().message;

    SceneObject* stage = world->Find("Stage");
    ASSERT_NE(stage, nullptr);
    EXPECT_LT(stage->GetInstanceID(), 0);  // loaded from a scene file
    EXPECT_EQ(stage->transform().localScale(), Vector3(2, 2, 2));
    // The scene gives Stage a yaw of 90 degrees, which turns its forward axis from +z to +x. The
    // comparison is approximate because the rotation goes through floating-point trigonometry.
    EXPECT_NEAR(stage->transform().forward().x, 1.0f, 1e-5f);
    Rig* rig = stage->GetComponent<Rig>();
    EXPECT_FLOAT_EQ(rig->force, 2.5f);
    EXPECT_EQ(rig->count, 3);
    EXPECT_TRUE(rig->flag);
    EXPECT_EQ(rig->label, "stage");
    // The last two hex digits of "#FF000080" are the alpha: 0x80 is 128, so the expected value is
    // 128/255, about 0.502.
    EXPECT_NEAR(rig->tint.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(rig->kind, RotorKind::Coaxial);
    // The document names only the object "Other"; the field's type, Ref<Rig>, decides that the
    // reference lands on that object's Rig component.
    EXPECT_EQ(rig->partner.get(), world->Find("Other")->GetComponent<Rig>());
    EXPECT_EQ(rig->awakeSawPartner, 1);  // references are resolved before Awake
    EXPECT_EQ(rig->spawn.name, "Heli");
    ASSERT_EQ(rig->waves.size(), 2u);
    EXPECT_EQ(rig->waves[1].soldiers, 6);
    EXPECT_FLOAT_EQ(rig->waves[0].delay, 1.5f);

    SceneObject* copter = world->Find("Copter");
    ASSERT_NE(copter, nullptr);
    // The scene entry for Copter gives no tag, so this one can only come from the template.
    EXPECT_TRUE(copter->CompareTag("Player"));
    Rig* copterRig = copter->GetComponent<Rig>();
    // The template does not mention force, which would leave it at the member default of 1; the 9
    // comes from the scene's "set" entry, applied on top of the template.
    EXPECT_FLOAT_EQ(copterRig->force, 9.0f);
    // Looked up from the copter itself, which shows that the template's path was resolved inside
    // this instance.
    EXPECT_EQ(copterRig->holder.get(), copter->transform().Find("Body/Holder"));
    EXPECT_EQ(copterRig->target.get(), copter);
    ASSERT_EQ(copterRig->muzzles.size(), 2u);
    EXPECT_EQ(copterRig->muzzles[0].get(), copter->transform().Find("Body/Gun"));
    // The null element is kept in place, so the list still has two entries and the indices of the
    // others do not shift.
    EXPECT_FALSE(copterRig->muzzles[1]);
}

TEST(SceneFile, OverridingAListOfReferencesReplacesTheTemplatesOwn) {
    auto content = MakeContent();
    // The values under "set" belong to the scene, so "Spot" is resolved among the scene's objects
    // and not below the Heli root, unlike the references written inside the template.
    content->AddScene("Overrides", json::parse(R"({"objects": [
      {"name": "Spot"},
      {"name": "Copter", "template": "Heli",
       "set": {":Rig.muzzles": [{"ref": "Spot"}, {"ref": "Spot"}, {"ref": "Spot"}], ":Rig.holder": null}}
    ]})"));
    auto world = testing::MakeWorld(content);
    ASSERT_TRUE(world->LoadSceneNow("Overrides")) << world->log().Entries().back().message;
    Rig* rig = world->Find("Copter")->GetComponent<Rig>();
    ASSERT_EQ(rig->muzzles.size(), 3u);  // longer than the template's list, so the list is moved in memory
    for (const auto& m : rig->muzzles)
        EXPECT_EQ(m.get(), &world->Find("Spot")->transform());
    EXPECT_FALSE(rig->holder);  // the template's own reference does not come back
    // target was not overridden, so the template's own reference must still be resolved for this
    // instance even though its neighbours were replaced.
    EXPECT_EQ(rig->target.get(), world->Find("Copter"));
}

TEST(SceneFile, InstantiatingTemplatesAndCopiesRemapsInnerReferences) {
    auto world = testing::MakeWorld(MakeContent());
    SceneObject& parent = world->CreateObject("Parent");
    parent.transform().SetPosition({10, 0, 0});
    // The pose passed here is in world space although a parent is given. With the parent at x = 10
    // and the requested x = 1, the world position checked below is 1, not 11.
    SceneObject* heli =
        world->Instantiate("Heli", {1, 2, 3}, Quaternion::Euler(0, 90, 0), &parent.transform());
    ASSERT_NE(heli, nullptr);
    EXPECT_EQ(heli->name, "Heli(Clone)");
    // Objects made at run time get positive ids, the opposite sign to those loaded from a scene
    // file.
    EXPECT_GT(heli->GetInstanceID(), 0);
    EXPECT_NEAR(heli->transform().position().x, 1.0f, 1e-5f);
    EXPECT_EQ(heli->transform().parent(), &parent.transform());

    SceneObject& outside = world->CreateObject("Outside");
    // Sets up one reference that stays within the copied tree and, on the next line, one that
    // leaves it. Both are assigned after instantiation, so the copy has to start from the live
    // object and not from the template.
    heli->GetComponent<Rig>()->partner = heli->GetComponent<Rig>();
    heli->GetComponent<Rig>()->target = &outside;
    heli->GetComponent<Rig>()->count = 42;
    // This overload takes a live object instead of a template name. The 42 checked below exists
    // only in the running heli, so it shows that current field values are carried over.
    SceneObject* copy = world->Instantiate(*heli, {0, 0, 0}, Quaternion::identity());
    ASSERT_NE(copy, nullptr);
    Rig* copyRig = copy->GetComponent<Rig>();
    EXPECT_EQ(copyRig->count, 42);
    EXPECT_EQ(copyRig->partner.get(), copyRig);                               // inside: the copy's own
    EXPECT_EQ(copyRig->holder.get(), copy->transform().Find("Body/Holder"));  // inside: the copy's child
    EXPECT_EQ(copyRig->target.get(), &outside);                               // outside: the same object

    // An unknown name is an ordinary failure: the caller gets a null pointer and the log gets an
    // error, so callers must check the result.
    EXPECT_EQ(world->Instantiate("NoSuchThing"), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "no template 'NoSuchThing'"));
}

TEST(SceneFile, TemplatesByNameOrByResourcePath) {
    auto content = MakeContent();
    // The document sits under "resources/" but is asked for as "Prefabs/Crate". Its object name,
    // Crate, differs from the NamedCrate of the plain template added next, so the clone's name
    // tells which of the two was used.
    content->AddDocument("resources/Prefabs/Crate",
                         json::parse(R"({"name": "Crate", "tag": "Container", "position": [0, 0, 5]})"));
    content->AddTemplate("Crate", json::parse(R"({"name": "NamedCrate"})"));
    content->AddScene("Depot", json::parse(R"({"objects": [
      {"name": "Spawner", "components": [{"type": "Rig", "spawn": "Prefabs/Crate"}]}]})"));
    auto world = testing::MakeWorld(content);
    ASSERT_TRUE(world->LoadSceneNow("Depot"));
    // The reference keeps the path exactly as the scene wrote it. The load would have failed with
    // an unknown template error if the path had not been found.
    EXPECT_EQ(world->Find("Spawner")->GetComponent<Rig>()->spawn.name, "Prefabs/Crate");

    SceneObject& parent = world->CreateObject("Parent");
    parent.transform().SetPosition({0, 10, 0});
    // Without a pose argument the template's own position is used as the local one: (0, 0, 5)
    // under a parent at (0, 10, 0) gives the world position (0, 10, 5).
    SceneObject* byPath = world->Instantiate("Prefabs/Crate", &parent.transform());
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byPath->name, "Crate(Clone)");
    EXPECT_TRUE(byPath->CompareTag("Container"));
    EXPECT_EQ(byPath->transform().localPosition(),
              Vector3(0, 0, 5));  // the template's own pose, under the parent
    EXPECT_EQ(byPath->transform().position(), Vector3(0, 10, 5));
    // An explicit pose replaces whatever the template holds, and the plain name picks the template
    // and not the resource of the same last name.
    SceneObject* byName = world->Instantiate("Crate", {1, 2, 3}, Quaternion::identity());
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->name, "NamedCrate(Clone)");
    EXPECT_EQ(byName->transform().position(), Vector3(1, 2, 3));

    // "../scenes/Depot" spells a route to the scene added above, yet instantiating it must give
    // null like a name that does not exist: a resource path is not a way to reach other documents.
    for (const char* bad : {"Prefabs/Nothing", "../scenes/Depot", "/etc/passwd", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(world->Instantiate(bad), nullptr);
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, "Instantiate: "));
    }
}

TEST(SceneFile, BadDocumentsFailWithOneErrorNamingFileObjectAndField) {
    struct Case {
        const char* scene;
        const char* message;
    };
    // Each message is a part of the expected log line: object path, then field path, then reason.
    // A child whose name cannot be read appears as "Object", hence 'A/Object'. The last cases go
    // beyond 32 bits: 1e39 and 3.5e38 exceed the largest float, about 3.4e38; 18446744073709551615
    // is 2^64 - 1 and would wrap to -1; 4294967298 is 2^32 + 2 and would wrap to layer 2.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
         "object 'A/B': field 'components': unknown component 'Nope'"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "forse": 1}]}]})",
         "object 'A': field 'Rig.forse': unknown field"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "count": "three"}]}]})",
         "object 'A': field 'Rig.count': expected a whole number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "partner": {"ref": "Ghost"}}]}]})",
         "object 'A': field 'Rig.partner': dangling reference 'Ghost'"},
        {R"({"objects": [{"name": "A"}, {"name": "B", "components": [{"type": "Rig", "partner": {"ref": "A"}}]}]})",
         "object 'B': field 'Rig.partner': object 'A' has no component of the field's type"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "waves": [{"soldiers": 1}, {"soldiers": 1.5}]}]}]})",
         "object 'A': field 'Rig.waves[1].soldiers': expected a whole number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "spawn": "Missing"}]}]})",
         "object 'A': field 'Rig.spawn': unknown template 'Missing'"},
        {R"({"objects": [{"name": "A", "layer": "NoLayer"}]})", "object 'A': field 'layer': unknown layer"},
        {R"({"objects": [{"name": "A", "template": "Heli", "set": {"Nowhere:Rig.force": 1}}]})",
         "no child 'Nowhere' in the template"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "object 'A': field 'colour': unknown object key"},
        {R"({"objects": [{"name": "A", "children": [{"name": 7}]}]})",
         "object 'A/Object': field 'name': expected a string"},
        // Numbers a 32-bit field cannot hold are refused, not wrapped or made infinite.
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "force": 1e39}]}]})",
         "object 'A': field 'Rig.force': number out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "offset": [0, -1e300, 0]}]}]})",
         "object 'A': field 'Rig.offset': number out of range"},
        {R"({"objects": [{"name": "A", "position": [0, 0, 3.5e38]}]})",
         "object 'A': field 'position': number out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Rig", "count": 18446744073709551615}]}]})",
         "object 'A': field 'Rig.count': expected a whole number"},
        {R"({"objects": [{"name": "A", "layer": 4294967298}]})", "object 'A': field 'layer': unknown layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        // Content and world are new for each case, so the count of exactly one error below cannot
        // include an earlier case's message.
        auto content = MakeContent();
        content->AddScene("Broken", json::parse(c.scene));
        auto world = testing::MakeWorld(content);
        // A good scene goes in first, so that the failed load has something it could wrongly
        // destroy.
        ASSERT_TRUE(world->LoadSceneNow("Next"));
        EXPECT_FALSE(world->LoadSceneNow("Broken"));
        // One mistake must give one line: a failure deep in the document may not be reported again
        // by the levels above it.
        EXPECT_EQ(world->log().Count(LogLevel::Error), 1u);
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, "scenes/Broken.json: "));
        EXPECT_TRUE(world->log().Contains(LogLevel::Error, c.message))
            << world->log().Entries().back().message;
        // The scene that was there stays.
        EXPECT_EQ(world->activeSceneName(), "Next");
        EXPECT_NE(world->Find("Fresh"), nullptr);
        // The root object A, which every broken scene declares, must not be left behind half
        // built.
        EXPECT_EQ(world->Find("A"), nullptr);
    }
}

/// An object `depth` levels deep ("Deep/Deep/..."); the innermost one is `innermost` (a leaf by default).
/// Built and handed on by moving: copying a document walks it recursively.
json Chain(int depth, json innermost = {{"name", "Deep"}}) {
    json chain = std::move(innermost);
    // Starts at 1 because the innermost object is already one level: Chain(1) returns it
    // unchanged, and Chain(100) wraps it 99 times.
    for (int i = 1; i < depth; ++i) {
        json outer = {{"name", "Deep"}, {"children", json::array()}};
        // The finished part is moved into its new parent before chain is reassigned, so each round
        // costs the same no matter how deep the chain already is.
        outer["children"].push_back(std::move(chain));
        chain = std::move(outer);
    }
    return chain;
}

// Takes the root by value and moves it on, so a temporary such as Chain(30000) reaches the scene
// without a deep copy.
json SceneOf(json root) {
    json scene = {{"objects", json::array()}};
    scene["objects"].push_back(std::move(root));
    return scene;
}

// Covers two separate limits: how deep objects may nest, and how many objects one load may build.
// The second is needed because small templates that name each other can describe a huge scene in
// very little text.
TEST(SceneFile, OutsizedDocumentsAreRefusedWithOneErrorNamingTheFile) {
    // Nine small templates, each holding ten of the one before: 10^9 objects if nothing stopped them.
    auto content = MakeContent();
    // The base of the tiers is a single object. Each higher tier is one object plus ten of the
    // tier below, so Tier3 makes 1 + 10 + 100 + 1000 = 1111 objects.
    content->AddTemplate("Tier0", {{"name", "Leaf"}});
    for (int tier = 1; tier <= 9; ++tier) {
        json children = json::array();
        for (int i = 0; i < 10; ++i)
            children.push_back({{"template", "Tier" + std::to_string(tier - 1)}});
        content->AddTemplate("Tier" + std::to_string(tier), {{"name", "Tier"}, {"children", children}});
    }
    content->AddTemplate("Tall", Chain(100));
    struct Case {
        const char* what;
        // The table holds functions that make the documents, not the documents themselves. Each is
        // built only when its case runs and is passed on as a temporary, so the very deep ones
        // need not be copied out of a const table.
        std::function<json()> scene;
        std::string message;  // empty: it loads
    };
    const Case cases[] = {
        {"the deepest nesting", [] { return SceneOf(Chain(SceneLoader::kMaxObjectDepth)); }, ""},
        {"one level deeper", [] { return SceneOf(Chain(SceneLoader::kMaxObjectDepth + 1)); },
         "scenes/Broken.json: object 'Deep/Deep/"},
        {"30,000 deep", [] { return SceneOf(Chain(30000)); }, "': objects nest deeper than 128 levels"},
        // The template's root takes the place of the object that names it; its 100 levels count from there.
        {"a tall template high enough",
         [] {
             // Chain(29, ...) puts the naming object at level 29. The template's 100 levels then
             // occupy 29 to 128, exactly up to the limit.
             return SceneOf(Chain(29, {{"template", "Tall"}}));
         },
         ""},
        {"a tall template too low",
         [] {
             // One level lower, the template occupies 30 to 129 and crosses the limit inside its
             // own document, so the error names templates/Tall.json and not the scene.
             return SceneOf(Chain(30, {{"template", "Tall"}}));
         },
         "templates/Tall.json: object 'Deep/"},
        {"eleven hundred objects",
         [] {
             // Tier3 comes to 1111 objects, well below the 20000 allowed, so template nesting
             // alone is no reason to refuse a scene.
             return SceneOf({{"template", "Tier3"}});
         },
         ""},
        {"templates that multiply",
         [] {
             return SceneOf({{"template", "Tier9"}});
         },
         "scenes/Broken.json: builds more than 20000 objects in one load (reached at object 'Leaf' of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reuses the name "Broken" in the same library, so each round's scene takes the place of
        // the one before while the tier templates stay.
        content->AddScene("Broken", c.scene());
        auto world = testing::MakeWorld(content);
        EXPECT_EQ(world->LoadSceneNow("Broken"), c.message.empty());
        EXPECT_EQ(world->log().Count(LogLevel::Error), c.message.empty() ? 0u : 1u);
        if (c.message.empty()) continue;
        const std::string logged = world->log().Entries().back().message;
        // Only the first 300 characters are shown on failure, since the object path in a depth
        // error repeats "Deep/" once per level.
        EXPECT_NE(logged.find(c.message), std::string::npos) << logged.substr(0, 300);
        // A second part of the message is checked as well. Depth errors must state the limit; the
        // error about too many objects must name templates/Tier0.json, the document that holds the
        // Leaf where counting stopped.
        EXPECT_NE(logged.find(c.message.find("builds") == std::string::npos ? "nest deeper than 128 levels"
                                                                            : "templates/Tier0.json)"),
                  std::string::npos);
        // No scene was loaded beforehand, so any root found here would be a leftover of the
        // refused load.
        EXPECT_TRUE(world->Roots().empty());
    }

    // Instantiated from code, the template is its own load and names itself.
    auto world = testing::MakeWorld(content);
    EXPECT_EQ(world->Instantiate("Tier9"), nullptr);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "Instantiate: Tier9: builds more than 20000 objects"))
        << world->log().Entries().back().message;
    // Objects built before the limit was reached must be gone again, not left in the world without
    // an owner.
    EXPECT_TRUE(world->AllObjects(true).empty());
}

// These limits apply while the text is parsed, before any object is considered, so the documents
// are written as real files and read through a library opened on that directory.
TEST(SceneFile, DocumentsNestedTooDeeplyOrWithNumbersTooLargeAreRefusedWhenRead) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/scenes");
    std::string deep = R"({"objects": [)";
    for (int i = 0; i < 30000; ++i)
        deep += R"({"name": "a", "children": [)";
    deep += std::string(30000, ']') + "]}";  // unbalanced on purpose: the depth is refused first
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the library reads it.
    std::ofstream(dir.path() + "/scenes/Deep.json") << deep;
    // Makes 601 nested lists, and the record around them adds one more level, which is over the
    // limit of 512. Fine.json has 500 lists and so stays below it. The nesting counts even under a
    // key that holds no objects.
    std::string nested = "[" + std::string(600, '[') + std::string(600, ']') + "]";
    std::ofstream(dir.path() + "/scenes/Lists.json") << R"({"objects": [], "comment": )" << nested << "}";
    std::ofstream(dir.path() + "/scenes/Fine.json")
        << R"({"objects": [], "comment": )" << std::string(500, '[') << std::string(500, ']') << "}";
    // 1e400 is too large even for a double, so the parser refuses it. The 1e39 of the earlier test
    // does fit a double and is only caught when it is stored in a float field.
    std::ofstream(dir.path() + "/scenes/Huge.json")
        << R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})";
    auto content = std::make_shared<ContentLibrary>(dir.path());
    struct Case {
        const char* name;
        const char* why;
    };
    for (const Case& c : {Case{"Deep", "lists and records nest deeper than 512 levels"},
                          Case{"Lists", "lists and records nest deeper than 512 levels"},
                          Case{"Huge", "number overflow parsing '1e400'"}}) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(content->Scene(name, &error), nullptr);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // error begins with the full path of the file.
        EXPECT_EQ(error.rfind(dir.path() + "/scenes/" + name + ".json: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        auto world = testing::MakeWorld(content);
        // The same failure seen through a world: the load returns false and the library's error
        // ends up in the log once.
        EXPECT_FALSE(world->LoadSceneNow(name));
        EXPECT_EQ(world->log().Count(LogLevel::Error), 1u);
    }
    EXPECT_NE(content->Scene("Fine"), nullptr);
}

TEST(SceneFile, SceneLoadsHappenAtTheEndOfTheFrameAndKeepSurvivors) {
    auto world = testing::MakeWorld(MakeContent());
    ASSERT_TRUE(world->LoadSceneNow("Next"));
    SceneObject& keeper = world->CreateObject("Keeper");
    // Without this the object, and the loader reference taken below, would go away with the old
    // scene.
    world->DontDestroyOnLoad(keeper);
    struct Loader : Component {
        bool sawOldScene = false;
        // Inside this struct, world() is the component's own accessor and not the test's local
        // variable of the same name.
        void Update() override {
            world().LoadScene(0);
            // Looks for the old scene right after asking for the new one. Finding it shows that
            // LoadScene only queues the change, so the rest of the frame still runs on the old
            // objects.
            sawOldScene = world().Find("Fresh") != nullptr;
        }
    };
    Loader& loader = keeper.AddComponent<Loader>();
    world->Step(0.01f);
    EXPECT_TRUE(loader.sawOldScene);
    EXPECT_EQ(world->activeSceneName(), "Level");
    EXPECT_EQ(world->activeSceneIndex(), 0);
    EXPECT_EQ(world->Find("Fresh"), nullptr);
    EXPECT_NE(world->Find("Keeper"), nullptr);
    EXPECT_NE(world->Find("Stage"), nullptr);
    // An index outside the scene list is reported at once; the error is in the log without another
    // Step.
    world->LoadScene(7);
    EXPECT_TRUE(world->log().Contains(LogLevel::Error, "no scene with build index 7"));
}

}  // namespace
}  // namespace rs
