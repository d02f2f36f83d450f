// The older package's typed writer and reader and the records of the engine's value types.
#include <gtest/gtest.h>

#include "platform/save/save_stream.h"

namespace rs {
namespace {

// Passes values through SaveWriter into a JSON list of tagged items and takes them out again with
// SaveReader. Nothing but the order links a read to its write, so both sides must make the same
// calls in the same sequence, and the type tag exposes a mismatch. The first mismatch puts the
// reader in a failed state that lasts. The record types used with Write and Read run on the same
// list, and some of them add no item to it.
TEST(SaveStream, ValuesReadBackInOrderAndAMismatchFailsTheReader) {
    SaveWriter w;
    w.WriteString("Kestrel");
    w.WriteInt32(-7);
    // Needs more than 32 bits, so a value cut to an int on the way would show.
    w.WriteInt64(1LL << 40);
    w.WriteSingle(2.5f);
    w.WriteBoolean(true);
    w.WriteEnum(3);
    w.WriteVector3({1, 2, 3});
    SaveReader r(w.items());
    EXPECT_EQ(r.ReadString(), "Kestrel");
    EXPECT_EQ(r.ReadInt32(), -7);
    EXPECT_EQ(r.ReadInt64(), 1LL << 40);
    EXPECT_EQ(r.ReadSingle(), 2.5f);
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_EQ(r.ReadEnum(), 3);
    EXPECT_EQ(r.ReadVector3(), (Vector3{1, 2, 3}));
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.failed());

    struct Case {
        const char* name;
        nlohmann::json items;
        const char* error;
    };
    // Messages count values from 1. 3000000000 has the right tag but exceeds 2147483647, and an
    // object in place of a list is treated like an empty list.
    const Case cases[] = {
        {"another type", nlohmann::json::parse(R"([["String", "x"]])"), "value 1 is a String, not a Int32"},
        {"past the end", nlohmann::json::array(), "expected a Int32 after the last value"},
        {"out of range", nlohmann::json::parse(R"([["Int32", 3000000000]])"),
         "value 1 is not a 32-bit whole number"},
        {"not tagged", nlohmann::json::parse(R"([5])"), "value 1 is not a tagged value"},
        {"not a list", nlohmann::json::object(), "expected a Int32 after the last value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveReader bad(c.items);
        EXPECT_EQ(bad.ReadInt32(), 0);
        EXPECT_EQ(bad.ReadString(), "");  // a failed reader gives zeros from then on
        // Still the error of the first read: the ReadString after it did not replace it.
        EXPECT_EQ(bad.error(), c.error);
    }
}

TEST(SaveStream, EngineRecordsWriteWhatTheirTableSays) {
    SaveWriter w;
    const Quaternion turn = Quaternion::Euler(10, 200, -30);
    w.Write<SaveType_Quaternion>(turn);
    w.Write<SaveType_Boolean>(true);
    w.Write<SaveType_Int32>(41);
    w.Write<SaveType_Vector3>({4, 5, 6});
    w.Write<SaveType_Vector2>({7, 8});
    w.Write<SaveType_DateTime>(DateTime(638'000'000'000'000'000));
    // Six writes leave two items, because the Boolean, Int32, Vector3 and Vector2 records write
    // nothing.
    EXPECT_EQ(w.items().size(), 2u);  // the rotation's Euler angles and the date-time's ticks only
    SaveReader r(w.items());
    Quaternion q;
    r.Read<SaveType_Quaternion>(q);
    // Both rotations are turned into angles the same way, so equal turns written differently, such
    // as -30 and 330 degrees, do not count as a difference.
    const Vector3 a = q.eulerAngles(), b = turn.eulerAngles();
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
    // The targets start with values other than zero, because reading a record that wrote nothing
    // must still reset its target to false or zero.
    bool flag = true;
    int number = 41;
    Vector3 v3{1, 1, 1};
    Vector2 v2{1, 1};
    r.Read<SaveType_Boolean>(flag);
    r.Read<SaveType_Int32>(number);
    r.Read<SaveType_Vector3>(v3);
    r.Read<SaveType_Vector2>(v2);
    EXPECT_FALSE(flag);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(v3, Vector3{});
    EXPECT_EQ(v2, Vector2{});
    DateTime t;
    // This finds the ticks as the second item, which shows that the four reads before it took
    // nothing from the list.
    r.Read<SaveType_DateTime>(t);
    EXPECT_EQ(t.Ticks(), 638'000'000'000'000'000);
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.failed());
}

}  // namespace
}  // namespace rs
