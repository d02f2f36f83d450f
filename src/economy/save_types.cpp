/*
 * Writes and reads the older save package's record of a `TimeCounter`, four values in a fixed
 * order, and registers the `Stats` record during static initialization.
 */
#include "economy/save_types.h"

#include "economy/time_counter.h"

namespace rs {

void SaveType_TimeCounter::Write(SaveWriter& w, const TimeCounter& tc) {
    w.WriteInt32(tc.maxGameModeTime);
    w.WriteInt32(tc.s_currGameModeTime);
    w.Write<SaveType_DateTime>(tc.s_appCloseTime);
    w.WriteBoolean(tc.Enabled());
}

// Takes the values in the order Write puts them; they wait in locals until the whole record has
// been read.
void SaveType_TimeCounter::Read(SaveReader& r, TimeCounter& tc) {
    const int maxTime = r.ReadInt32();
    const int current = r.ReadInt32();
    DateTime closed;
    r.Read<SaveType_DateTime>(closed);
    const bool enabled = r.ReadBoolean();
    if (r.failed()) return;  // a damaged record changes nothing
    tc.maxGameModeTime = maxTime;
    tc.s_currGameModeTime = current;
    tc.s_appCloseTime = closed;
    tc.SetEnabled(enabled);
}

namespace {
[[maybe_unused]] const bool kRegistered =
    SaveRecords::Global().Register<SaveType_Stats>(FieldCodec<Stats>::Name());
}  // namespace

}  // namespace rs
