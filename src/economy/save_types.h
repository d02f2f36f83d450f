// The older save package's records of the game's own classes: what is written for a `Stats` record and for
// the components, in order. Registered with the package at start-up (a `Stats` field is saved with its
// record).
#pragma once

#include "economy/stats.h"
#include "platform/save/save_stream.h"

namespace rs {

class TimeCounter;
class PlayerChange;

struct SaveType_Stats {
    using Type = Stats;
    static void Write(SaveWriter& w, const Stats& s) {
        w.WriteString(s.heliName);
        w.WriteInt32(s.stat1Lvl);
        w.WriteInt32(s.stat2Lvl);
    }
    static void Read(SaveReader& r, Stats& out) {
        Stats s;
        s.heliName = r.ReadString();
        s.stat1Lvl = r.ReadInt32();
        s.stat2Lvl = r.ReadInt32();
        out = s;
    }
};

/// `maxGameModeTime`, `s_currGameModeTime`, `s_appCloseTime` (as a date-time record) and the enabled flag;
/// a record that cannot be read whole changes nothing.
struct SaveType_TimeCounter {
    using Type = TimeCounter;
    static void Write(SaveWriter& w, const TimeCounter& tc);
    static void Read(SaveReader& r, TimeCounter& tc);
};

/// Nothing is written for the hangar controller; its fields go through the newer manager.
struct SaveType_PlayerChange {
    using Type = PlayerChange;
    static void Write(SaveWriter&, const PlayerChange&) {}
    static void Read(SaveReader&, PlayerChange&) {}
};

}  // namespace rs
