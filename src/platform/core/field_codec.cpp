#include "platform/core/field_codec.h"

#include <limits>

#include "platform/core/content_library.h"

namespace rs {

bool ReadFloat(const nlohmann::json& j, float& out, FieldReadContext& ctx) {
    if (!j.is_number()) {
        ctx.Error("expected a number");
        return false;
    }
    const double v = j.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
        ctx.Error("number out of range for a 32-bit float: " + j.dump());
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

bool ReadFloatArray(const nlohmann::json& j, float* out, int minCount, int maxCount, FieldReadContext& ctx) {
    int n = j.is_array() ? static_cast<int>(j.size()) : -1;
    if (n < minCount || n > maxCount) {
        ctx.Error(minCount == maxCount ? "expected a list of " + std::to_string(minCount) + " numbers"
                                       : "expected a list of " + std::to_string(minCount) + " to " +
                                             std::to_string(maxCount) + " numbers");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const auto& v = j[static_cast<size_t>(i)];
        if (!v.is_number()) {
            ctx.Error("expected numbers");
            return false;
        }
        if (!ReadFloat(v, out[i], ctx)) return false;
    }
    return true;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FieldCodec<Color>::Read(const nlohmann::json& j, Color& out, FieldReadContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float channels[4] = {0, 0, 0, 1};
            bool ok = true;
            for (size_t i = 1, c = 0; i + 1 < s.size() + 1 && c < (s.size() - 1) / 2; i += 2, ++c) {
                int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
                if (hi < 0 || lo < 0) ok = false;
                channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
            }
            if (ok) {
                out = {channels[0], channels[1], channels[2], channels[3]};
                return true;
            }
        }
        ctx.Error("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        return false;
    }
    float v[4] = {0, 0, 0, 1};
    if (!ReadFloatArray(j, v, 3, 4, ctx)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool FieldCodec<TemplateRef>::Read(const nlohmann::json& j, TemplateRef& out, FieldReadContext& ctx) {
    if (j.is_null()) {
        out = {};
        return true;
    }
    if (!j.is_string()) {
        ctx.Error("expected a template name");
        return false;
    }
    std::string parseError;
    if (!ctx.content().Template(j.get<std::string>(), &parseError)) {
        ctx.Error(parseError.empty() ? "unknown template '" + j.get<std::string>() + "'" : parseError);
        return false;
    }
    out.name = j.get<std::string>();
    return true;
}

}  // namespace rs
