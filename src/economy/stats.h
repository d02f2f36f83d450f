// One helicopter's two upgradeable stat levels, by the helicopter's name: a plain record, in scene data an
// object {"heliName", "stat1Lvl", "stat2Lvl"}, saved by the older save package as `SaveType_Stats`.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/field_codec.h"

namespace rs {

struct Stats {
    std::string heliName;
    int stat1Lvl = 0;
    int stat2Lvl = 0;
};

/// Named "Stats", so that the older save package finds the record registered for it.
template <>
struct FieldCodec<Stats> {
    static const char* Name() { return "Stats"; }
    static bool Read(const nlohmann::json& j, Stats& out, FieldReadContext& ctx) {
        if (!j.is_object()) {
            ctx.Error("expected an object");
            return false;
        }
        Stats s = out;
        for (auto item = j.begin(); item != j.end(); ++item) {
            const std::string& key = item.key();
            bool ok = false;
            if (key == "heliName") {
                ok = FieldCodec<std::string>::Read(item.value(), s.heliName, ctx);
            } else if (key == "stat1Lvl") {
                ok = FieldCodec<int>::Read(item.value(), s.stat1Lvl, ctx);
            } else if (key == "stat2Lvl") {
                ok = FieldCodec<int>::Read(item.value(), s.stat2Lvl, ctx);
            } else {
                ctx.Error("unknown record field '" + key + "'");
            }
            if (!ok) return false;
        }
        out = s;
        return true;
    }
    static void Write(const Stats& v, nlohmann::json& j, FieldWriteContext&) {
        j = {{"heliName", v.heliName}, {"stat1Lvl", v.stat1Lvl}, {"stat2Lvl", v.stat2Lvl}};
    }
};

}  // namespace rs
