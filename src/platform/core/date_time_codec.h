// Date-time fields in scene data and saves: written as their ticks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/date_time.h"
#include "platform/core/field_codec.h"

namespace rs {

/// A date-time as its ticks; a number outside the calendar's range is an error.
template <>
struct FieldCodec<DateTime> {
    static const char* Name() { return "date-time"; }
    static bool Read(const nlohmann::json& j, DateTime& out, FieldReadContext& ctx) {
        const bool inRange = j.is_number_unsigned() ? j.get<unsigned long long>() <=
                                                          static_cast<unsigned long long>(DateTime::kMaxTicks)
                                                    : j.is_number_integer() && j.get<long long>() >= 0;
        if (!inRange) {
            ctx.Error("expected ticks from 0 to " + std::to_string(DateTime::kMaxTicks));
            return false;
        }
        out = DateTime(j.get<long long>());
        return true;
    }
    static void Write(const DateTime& v, nlohmann::json& j, FieldWriteContext&) { j = v.Ticks(); }
};

}  // namespace rs
