// The records of the game's classes for the older save package, and stat records through its manager.
#include <gtest/gtest.h>

#include "economy/player_change.h"
#include "economy/save_types.h"
#include "economy/time_counter.h"
#include "platform/core/type_builder.h"
#include "platform/save/auto_save.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "testing/test_world.h"

namespace rs {

// Holds one Stats value as a reflected field, so the manager test can save that type without the
// whole stats screen.
class StatsHolder : public Component {
  public:
    static void Reflect(TypeBuilder<StatsHolder>& t) { t.Field("s_statLvl0", &StatsHolder::s_statLvl0); }
    Stats s_statLvl0;
};
RS_COMPONENT(StatsHolder)

namespace {

TEST(SaveRecords, StatsAndTimeCounterRecordsRoundTripInTheirOrder) {
    SaveWriter w;
    w.Write<SaveType_Stats>(Stats{"Kestrel", 3, 5});
    auto world = testing::MakeWorld();
    TimeCounter& tc = world->CreateObject("TimeCounter").AddComponent<TimeCounter>();
    tc.maxGameModeTime = 600;
    tc.s_currGameModeTime = 42;
    // Built from a tick count, and the record stores that same number as an Int64.
    tc.s_appCloseTime = DateTime(638'100'000'000'000'000);
    w.Write<SaveType_TimeCounter>(tc);
    // The items follow each other with no mark between records: three for the stats, then four for
    // the counter, the last being its enabled state. A reader must therefore ask for the types in
    // the order they were written.
    EXPECT_EQ(w.items(), nlohmann::json::parse(R"([["String", "Kestrel"], ["Int32", 3], ["Int32", 5],
        ["Int32", 600], ["Int32", 42], ["Int64", 638100000000000000], ["Boolean", true]])"));

    SaveReader r(w.items());
    Stats stats;
    r.Read<SaveType_Stats>(stats);
    EXPECT_EQ(stats.heliName, "Kestrel");
    EXPECT_EQ(stats.stat1Lvl, 3);
    EXPECT_EQ(stats.stat2Lvl, 5);
    TimeCounter& other = world->CreateObject("Other").AddComponent<TimeCounter>();
    r.Read<SaveType_TimeCounter>(other);
    EXPECT_EQ(other.maxGameModeTime, 600);
    EXPECT_EQ(other.s_currGameModeTime, 42);
    EXPECT_EQ(other.s_appCloseTime, tc.s_appCloseTime);
    EXPECT_TRUE(other.Enabled());
    // Both records together used up exactly the seven items.
    EXPECT_TRUE(r.atEnd());

    // A record cut short changes nothing.
    nlohmann::json cut = w.items();
    // Drops the closing Boolean, so the stats record is still whole and the counter record is one
    // item short.
    cut.erase(cut.size() - 1);
    SaveReader shortReader(cut);
    Stats ignored;
    // Read first to bring the reader to the start of the counter record.
    shortReader.Read<SaveType_Stats>(ignored);
    TimeCounter& third = world->CreateObject("Third").AddComponent<TimeCounter>();
    shortReader.Read<SaveType_TimeCounter>(third);
    EXPECT_TRUE(shortReader.failed());
    // 900 is the value a new TimeCounter starts with. The 42 was still present in the shortened
    // items, so fields may be assigned only once the whole record has been read.
    EXPECT_EQ(third.s_currGameModeTime, 900);
    EXPECT_TRUE(third.Enabled());

    SaveWriter nothing;
    // The record type for PlayerChange writes no items at all, even for a real component.
    nothing.Write<SaveType_PlayerChange>(world->CreateObject("Hangar").AddComponent<PlayerChange>());
    EXPECT_TRUE(nothing.items().empty());
}

TEST(SaveRecords, TheLegacyManagerSavesStatsWithTheirRecord) {
    testing::TempDir profile;
    {
        // The inner scope destroys this world before the second one opens the same profile.
        auto world = testing::MakeWorld(nullptr, 1, profile.path());
        auto& manager =
            world->CreateObject(LegacyAutoSaveManager::kObjectName).AddComponent<LegacyAutoSaveManager>();
        SceneObject& o = world->CreateObject("PlayerSelect");
        o.AddComponent<LegacyAutoSave>();
        o.AddComponent<StatsHolder>().s_statLvl0 = Stats{"Hornet", 2, 7};
        manager.Save();
        EXPECT_EQ(world->log().Count(LogLevel::Error), 0u);
    }
    auto world = testing::MakeWorld(nullptr, 1, profile.path());
    auto& manager =
        world->CreateObject(LegacyAutoSaveManager::kObjectName).AddComponent<LegacyAutoSaveManager>();
    // The object is rebuilt with the same name and components, so that Load has a matching place
    // for the saved values.
    SceneObject& o = world->CreateObject("PlayerSelect");
    o.AddComponent<LegacyAutoSave>();
    StatsHolder& holder = o.AddComponent<StatsHolder>();
    manager.Load();
    EXPECT_EQ(holder.s_statLvl0.heliName, "Hornet");
    EXPECT_EQ(holder.s_statLvl0.stat1Lvl, 2);
    EXPECT_EQ(holder.s_statLvl0.stat2Lvl, 7);
    const std::string text = testing::ReadTextFile(profile.path() + "/saves/legacy_autosave.json");
    // Looks for the compact JSON of the typed record, name first and then both levels, which shows
    // that the file holds the Stats record itself.
    EXPECT_NE(text.find(R"([["String","Hornet"],["Int32",2],["Int32",7]])"), std::string::npos) << text;
}

}  // namespace
}  // namespace rs
