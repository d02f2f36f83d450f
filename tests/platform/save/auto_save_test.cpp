// The auto-save managers: the persisted fields of marked objects survive a new world on the same profile;
// bad saved fields load the rest and are logged once; one scene's save keeps another scene's values.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/date_time_codec.h"
#include "platform/core/type_builder.h"
#include "platform/save/auto_save.h"
#include "platform/save/auto_save_manager.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/save/save_file.h"
#include "testing/test_world.h"

namespace rs {

// Saves a probe component's fields from one world and loads them into another, for both the newer
// and the legacy manager. Scene builds a world holding both managers and one SaveProbe; a test
// then marks the probe's object with AutoSave or LegacyAutoSave, sets fields and calls Save or
// Load on a manager. Two Scenes share data only through the profile folder they are given, and an
// empty profile name leaves the save in memory. Several tests change the file between the two
// worlds to see what a load does with bad content.
class SaveProbe : public Component {
  public:
    // The names given here are the keys of the saved JSON and also appear in the error messages.
    // Registering a field does not by itself make it persisted: plain is listed like the others,
    // yet the tests expect it to stay out of the save.
    static void Reflect(TypeBuilder<SaveProbe>& t) {
        t.Field("s_count", &SaveProbe::s_count)
            .Field("s_when", &SaveProbe::s_when)
            .Field("s_names", &SaveProbe::s_names)
            .Field("s_turn", &SaveProbe::s_turn)
            .Field("s_ratio", &SaveProbe::s_ratio)
            .Field("plain", &SaveProbe::plain);
    }
    int s_count = 0;
    DateTime s_when;
    std::vector<std::string> s_names;
    Quaternion s_turn;
    float s_ratio = 0.0f;
    int plain = 0;
};
RS_COMPONENT(SaveProbe)

namespace {

// The raw pointers refer to objects owned by the world, so they are valid only as long as the
// Scene.
struct Scene {
    std::unique_ptr<World> world;
    SaveProbe* probe = nullptr;
    AutoSaveManager* manager = nullptr;
    LegacyAutoSaveManager* legacy = nullptr;

    explicit Scene(const std::string& profile, const char* probeName = "Hangar/Probe") {
        world = testing::MakeWorld(nullptr, 1, profile);
        manager = &world->CreateObject(AutoSaveManager::kObjectName).AddComponent<AutoSaveManager>();
        legacy =
            &world->CreateObject(LegacyAutoSaveManager::kObjectName).AddComponent<LegacyAutoSaveManager>();
        SceneObject* parent = nullptr;
        std::string name = probeName;
        // Only the first slash splits the name: "Hangar/Probe" has it at 6, giving the parent
        // "Hangar" and the child "Probe". A name without a slash makes a root object. The joined
        // path is the key under which the manager saves the object.
        if (auto slash = name.find('/'); slash != std::string::npos) {
            parent = &world->CreateObject(name.substr(0, slash));
            name = name.substr(slash + 1);
        }
        SceneObject& o = world->CreateObject(name, parent ? &parent->transform() : nullptr);
        probe = &o.AddComponent<SaveProbe>();
    }
};

// Each value differs from the field's default, so a field that was not loaded can be told from one
// that was. That includes plain, whose 9 must not come back.
void Fill(SaveProbe& p) {
    p.s_count = 42;
    p.s_when = DateTime(638'500'000'000'000'000);
    p.s_names = {"Kestrel", "Hornet"};
    p.s_turn = Quaternion::Euler(0, 90, 0);
    p.s_ratio = 0.75f;
    p.plain = 9;
}

TEST(AutoSave, PersistedFieldsOfMarkedObjectsSurviveANewWorld) {
    for (bool legacyManager : {false, true}) {
        SCOPED_TRACE(legacyManager ? "legacy" : "newer");
        testing::TempDir profile;
        {
            // The inner block destroys the first world before the second one is built, so the
            // values can only come from the profile folder, which outlives both.
            Scene s(profile.path());
            if (legacyManager) {
                s.probe->gameObject().AddComponent<LegacyAutoSave>();
            } else {
                s.probe->gameObject().AddComponent<AutoSave>();
            }
            Fill(*s.probe);
            legacyManager ? s.legacy->Save() : s.manager->Save();
            EXPECT_EQ(s.world->log().Count(LogLevel::Error), legacyManager ? 1u : 0u);  // the list, below
        }
        Scene s(profile.path());
        // Both markers are added, so that either manager would find the probe: the chosen one here
        // and the other one at the end of the round.
        s.probe->gameObject().AddComponent<AutoSave>();
        s.probe->gameObject().AddComponent<LegacyAutoSave>();
        legacyManager ? s.legacy->Load() : s.manager->Load();
        EXPECT_EQ(s.probe->s_count, 42);
        EXPECT_EQ(s.probe->s_when.Ticks(), 638'500'000'000'000'000);
        EXPECT_EQ(s.probe->s_ratio, 0.75f);
        // Compared with a tolerance, because the angle goes through quaternion and Euler
        // conversions that round.
        EXPECT_NEAR(s.probe->s_turn.eulerAngles().y, 90.0f, 1e-3f);
        EXPECT_EQ(s.probe->plain, 0);  // not persisted
        if (legacyManager) {
            // The legacy package has no record for lists: the field is reported when saving, not saved.
            EXPECT_TRUE(s.probe->s_names.empty());
        } else {
            EXPECT_EQ(s.probe->s_names, (std::vector<std::string>{"Kestrel", "Hornet"}));
        }
        // The other manager's file holds nothing of it.
        legacyManager ? s.manager->Load() : s.legacy->Load();
        // A load that finds no record must leave the field at 42 and not reset it to its default.
        EXPECT_EQ(s.probe->s_count, 42);
    }
}

TEST(AutoSave, LegacyManagerReportsAFieldWithoutARecordOnEverySave) {
    Scene s({});
    s.probe->gameObject().AddComponent<LegacyAutoSave>();
    s.legacy->Save();
    s.legacy->Save();
    s.legacy->Load();
    EXPECT_EQ(s.world->log().Count(LogLevel::Error,
                                   "save: SaveProbe.s_names of 'Hangar/Probe' is not saved: no "
                                   "record is registered for its type (list)"),
              2u);  // once per save: a good save starts the reports afresh
    // The total equals the two reports above, so the load added no error and the other fields were
    // saved without one.
    EXPECT_EQ(s.world->log().Count(LogLevel::Error), 2u);
}

TEST(AutoSave, BadSavedFieldsLoadTheRestAndAreLoggedOnce) {
    struct Case {
        const char* name;
        const char* field;
        // A JSON null cannot be used as a saved value in this table, because the loop below takes
        // it as the order to erase the field.
        nlohmann::json value;  // null: the field is missing
        const char* error;
    };
    // 3000000000 is above the largest 32-bit int, 2147483647, and 1e300 is far above the largest
    // float, about 3.4e38. Some messages are given only in part, which is enough because the log
    // is searched for the text.
    const Case cases[] = {
        {"missing", "s_count", nullptr,
         "save: SaveProbe.s_count of 'Hangar/Probe' is missing from the save; it keeps its value"},
        {"wrong type", "s_count", "many",
         "save: SaveProbe.s_count of 'Hangar/Probe': expected a whole number; it keeps its value"},
        {"out of range", "s_count", 3000000000LL,
         "save: SaveProbe.s_count of 'Hangar/Probe': expected a whole number; it keeps its value"},
        {"negative ticks", "s_when", -5,
         "save: SaveProbe.s_when of 'Hangar/Probe': expected ticks from 0 to"},
        {"float too large", "s_ratio", 1e300, "save: SaveProbe.s_ratio of 'Hangar/Probe':"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir profile;
        {
            Scene s(profile.path());
            s.probe->gameObject().AddComponent<AutoSave>();
            Fill(*s.probe);
            s.manager->Save();
        }
        // Edit the saved field the way a damaged or hand-edited save would have it (with a good checksum).
        const std::string path = profile.path() + "/saves/autosave.json";
        // The file starts with one header line, so the JSON body begins just after the first line
        // break.
        const std::string text = testing::ReadTextFile(path);
        nlohmann::json body = nlohmann::json::parse(text.substr(text.find('\n') + 1));
        // The body is nested by object path, then component type, then field name.
        nlohmann::json& fields = body["objects"]["Hangar/Probe"]["SaveProbe"];
        if (c.value.is_null()) {
            fields.erase(c.field);
        } else {
            fields[c.field] = c.value;
        }
        // Encode writes a header that fits the edited body. With the old header the whole file
        // would be refused as damaged, and the checks on single fields would never be reached.
        std::ofstream(path, std::ios::binary) << SaveFile::Encode(body);

        Scene s(profile.path());
        s.probe->gameObject().AddComponent<AutoSave>();
        // -1 is neither the default 0 nor the saved 42, so the check at the end can tell a kept
        // value from a reset or a loaded one.
        s.probe->s_count = -1;
        s.manager->Load();
        // The second load meets the same bad field again, and the count of 1 below shows that it
        // does not log it twice.
        s.manager->Load();
        EXPECT_EQ(s.world->log().Count(LogLevel::Error), 1u);
        EXPECT_EQ(s.world->log().Count(LogLevel::Error, c.error), 1u);
        EXPECT_EQ(s.probe->s_names, (std::vector<std::string>{"Kestrel", "Hornet"}));  // the rest is loaded
        // Where s_count is the edited field it keeps the -1 set before loading; in the other cases
        // it loads as 42.
        EXPECT_EQ(s.probe->s_count, std::string(c.field) == "s_count" ? -1 : 42);
    }
}

TEST(AutoSave, OneScenesSaveKeepsTheValuesOfAnotherScenesObjects) {
    testing::TempDir profile;
    {
        Scene hangar(profile.path(), "Hangar/Probe");
        hangar.probe->gameObject().AddComponent<AutoSave>();
        hangar.probe->s_count = 7;
        hangar.manager->Save();
    }
    {
        // This world has no Hangar object, so its save has to carry over the entry already in the
        // file.
        Scene menu(profile.path(), "Menu/Probe");
        menu.probe->gameObject().AddComponent<AutoSave>();
        menu.probe->s_count = 3;
        menu.manager->Save();
    }
    Scene hangar(profile.path(), "Hangar/Probe");
    hangar.probe->gameObject().AddComponent<AutoSave>();
    hangar.manager->Load();
    // Had the second save written only the objects of its own world, this would be the default 0.
    EXPECT_EQ(hangar.probe->s_count, 7);
}

TEST(AutoSave, AWorldWithoutAProfileKeepsItsSavesInMemory) {
    Scene s({});
    s.probe->gameObject().AddComponent<AutoSave>();
    s.probe->s_count = 5;
    s.manager->Save();
    // Clears the value in the same world, so that the 5 below can only come from the load.
    s.probe->s_count = 0;
    s.manager->Load();
    EXPECT_EQ(s.probe->s_count, 5);
    EXPECT_EQ(AutoSaveManager::Find(*s.world), s.manager);
    EXPECT_EQ(LegacyAutoSaveManager::Find(*s.world), s.legacy);
}

TEST(AutoSave, ADamagedSaveKeepsTheFieldsAndTheNextSaveIsGood) {
    testing::TempDir profile;
    const std::string path = profile.path() + "/saves/autosave.json";
    {
        Scene s(profile.path());
        s.probe->gameObject().AddComponent<AutoSave>();
        s.probe->s_count = 8;
        s.manager->Save();
    }
    std::string text = testing::ReadTextFile(path);
    // Cutting the file in half leaves the start of the header in place but less body than was
    // written, which is reported as truncation.
    std::ofstream(path, std::ios::binary) << text.substr(0, text.size() / 2);
    Scene s(profile.path());
    s.probe->gameObject().AddComponent<AutoSave>();
    s.probe->s_count = 1;
    s.manager->Load();
    // The first load has already dealt with the damaged file, so this one adds no second error.
    s.manager->Load();
    EXPECT_EQ(s.probe->s_count, 1);
    EXPECT_EQ(s.world->log().Count(LogLevel::Error, "is damaged (truncated"), 1u);
    // Stores the current value 1. The 8 from before the damage is not recovered.
    s.manager->Save();
    Scene again(profile.path());
    again.probe->gameObject().AddComponent<AutoSave>();
    again.manager->Load();
    EXPECT_EQ(again.probe->s_count, 1);
    // The new world has its own log, so a count of 0 means that the file just written was read
    // without complaint.
    EXPECT_EQ(again.world->log().Count(LogLevel::Error), 0u);
}

}  // namespace
}  // namespace rs
