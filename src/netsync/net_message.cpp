#include "netsync/net_message.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rs {

namespace {

bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t CopyText(const char* text, char* out) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// The normalised text of a real number ("-12.5e3"), on the stack unless the input is unusually long.
class NumberText {
  public:
    explicit NumberText(std::size_t capacity) {
        if (capacity > sizeof(stack_)) {
            heap_.resize(capacity);
            data_ = heap_.data();
        }
    }
    void Push(char c) { data_[size_++] = c; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }

  private:
    char stack_[96];
    std::string heap_;
    char* data_ = stack_;
    std::size_t size_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- real numbers

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// |value| * 10^n in double; false when 10^|n| is not exact in a double. One rounding, relative error 2^-53.
bool Scale(double value, int n, double& out) {
    if (n >= 0 && n <= 22) {
        out = value * kPow10[n];
        return true;
    }
    if (n < 0 && n >= -22) {
        out = value / kPow10[-n];
        return true;
    }
    return false;
}

// The 7 significant digits of |value| (1000000 <= digits < 10000000) and its decimal exponent, exactly
// rounded to nearest; false where the double estimate cannot decide (ties, extreme magnitudes).
bool SevenDigits(float value, std::uint32_t& outDigits, int& outExponent) {
    const double a = std::fabs(static_cast<double>(value));
    int e2 = 0;
    std::frexp(a, &e2);
    // a is in [2^(e2-1), 2^e2): its decimal exponent is this estimate or one more.
    int k = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
    double scaled = 0;
    if (!Scale(a, 6 - k, scaled)) return false;
    if (scaled >= 1e7) {
        ++k;
        if (!Scale(a, 6 - k, scaled)) return false;
    }
    // scaled is below 2^24, so its error is at most 2^-30; only a fraction that close to one half is unclear.
    double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= 0x1p-27) return false;
    auto digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    if (digits >= 10000000u) {
        digits /= 10;
        ++k;
    }
    if (digits < 1000000u) return false;
    outDigits = digits;
    outExponent = k;
    return true;
}

// printf's "%.7G" layout of 7 digits and an exponent, trailing zeros dropped.
std::size_t LayOut(bool negative, std::uint32_t digits, int exponent, char separator, char* out) {
    char d[7];
    for (int i = 6; i >= 0; --i) {
        d[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int count = 7;
    while (count > 1 && d[count - 1] == '0')
        --count;
    char* p = out;
    if (negative) *p++ = '-';
    if (exponent >= -4 && exponent < 7) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i)
                *p++ = d[i];
            if (count > exponent + 1) {
                *p++ = separator;
                for (int i = exponent + 1; i < count; ++i)
                    *p++ = d[i];
            }
        } else {
            *p++ = '0';
            *p++ = separator;
            for (int i = -1; i > exponent; --i)
                *p++ = '0';
            for (int i = 0; i < count; ++i)
                *p++ = d[i];
        }
    } else {
        *p++ = d[0];
        if (count > 1) {
            *p++ = separator;
            for (int i = 1; i < count; ++i)
                *p++ = d[i];
        }
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 10)
            *p++ = static_cast<char>('0' + e / 10);
        else
            *p++ = '0';
        *p++ = static_cast<char>('0' + e % 10);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t FormatReal(float value, const NetNumberFormat& format, char* out) {
    // printf spells the special values in capitals with "%G".
    if (std::isnan(value)) return CopyText(std::signbit(value) ? "-NAN" : "NAN", out);
    if (std::isinf(value)) return CopyText(value < 0 ? "-INF" : "INF", out);
    if (value == 0.0f) return CopyText(std::signbit(value) ? "-0" : "0", out);
    std::uint32_t digits = 0;
    int exponent = 0;
    if (SevenDigits(value, digits, exponent)) {
        return LayOut(std::signbit(value), digits, exponent, format.decimalSeparator, out);
    }
    // The rare rest: to_chars with a precision is printf's "%.7g", exactly rounded; only the spelling
    // differs.
    auto result = std::to_chars(out, out + kNetMaxRealText, value, std::chars_format::general, 7);
    for (char* p = out; p != result.ptr; ++p) {
        if (*p == 'e') {
            *p = 'E';
        } else if (*p == '.') {
            *p = format.decimalSeparator;
        }
    }
    return static_cast<std::size_t>(result.ptr - out);
}

void AppendReal(std::string& out, float value, const NetNumberFormat& format) {
    char buf[kNetMaxRealText];
    out.append(buf, FormatReal(value, format, buf));
}

std::string RealText(float value, const NetNumberFormat& format) {
    std::string s;
    AppendReal(s, value, format);
    return s;
}

namespace {

// The common text, "-12.345" with at most 7 digits and nothing else, read in one tight loop; false for
// anything else (the general reader then takes it).
bool ParsePlainReal(std::string_view text, char separator, float& outValue) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || end - p > 9) return false;
    std::uint32_t mantissa = 0;
    int digits = 0, fractionDigits = -1;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d < 10) {
            mantissa = mantissa * 10 + d;
            ++digits;
            if (fractionDigits >= 0) ++fractionDigits;
        } else if (*p == separator && fractionDigits < 0) {
            fractionDigits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    // Digits up to 2^24 and a power of ten up to 10^8 are exact floats: the one division rounds correctly.
    if (mantissa > (1u << 24)) return false;
    const float m = static_cast<float>(mantissa);
    const float v = fractionDigits > 0 ? m / kPow10f[fractionDigits] : m;
    outValue = negative ? -v : v;
    return true;
}

}  // namespace

bool ParseReal(std::string_view text, float& outValue, const NetNumberFormat& format) {
    if (ParsePlainReal(text, format.decimalSeparator, outValue)) return true;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && IsWhite(text[i]))
        ++i;
    std::size_t end = n;
    while (end > i && IsWhite(text[end - 1]))
        --end;

    // One pass checks the grammar, notes whether the text can go to from_chars as it stands, and gathers
    // up to 19 significant digits for the exact fast path.
    bool negative = false, normalise = false;
    const std::size_t start = i;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        normalise = normalise || text[i] == '+';
        ++i;
    }
    int intDigits = 0, leadingFractionZeros = 0;  // significant integer digits; zeros before the first
    bool anyDigit = false, nonZeroSeen = false, fraction = false;
    std::uint64_t mantissa = 0;
    int significant = 0, scale = 0;  // the value is mantissa * 10^(scale + exponent) while significant <= 19
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (c != '0') nonZeroSeen = true;
            if (!fraction && nonZeroSeen) ++intDigits;
            if (fraction && !nonZeroSeen) ++leadingFractionZeros;
            if (nonZeroSeen) {
                if (significant < 19) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                ++significant;
            }
            if (fraction) --scale;
        } else if (c == format.decimalSeparator && !fraction) {
            fraction = true;
            normalise = normalise || c != '.';
        } else if (c == format.groupSeparator && !fraction && anyDigit) {
            normalise = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    const std::size_t mantissaEnd = i;
    long exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i == end || !IsDigit(text[i])) return false;
        for (; i < end && IsDigit(text[i]); ++i) {
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != end) return false;

    if (mantissa == 0) {
        outValue = negative ? -0.0f : 0.0f;
        return true;
    }
    // Both the digits and the power of ten are exact floats: one float operation rounds correctly.
    const long power = scale + exponent;
    if (significant <= 19 && mantissa <= (1u << 24) && power >= -10 && power <= 10) {
        const auto m = static_cast<float>(mantissa);
        const float v = power >= 0 ? m * kPow10f[power] : m / kPow10f[-power];
        outValue = negative ? -v : v;
        return true;
    }

    float value = 0.0f;
    std::from_chars_result result;
    if (!normalise) {
        result = std::from_chars(text.data() + start, text.data() + end, value);
    } else {
        NumberText clean(end - start);
        for (std::size_t k = text[start] == '+' ? start + 1 : start; k < mantissaEnd; ++k) {
            const char c = text[k];
            if (c == format.decimalSeparator) {
                clean.Push('.');
            } else if (c != format.groupSeparator) {
                clean.Push(c);
            }
        }
        for (std::size_t k = mantissaEnd; k < end; ++k)
            clean.Push(text[k]);
        result = std::from_chars(clean.begin(), clean.end(), value);
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Decimal position of the leading digit: below zero the number is too small for a float.
        const long magnitude = (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1)) + exponent;
        if (magnitude >= 0) return false;
        value = negative ? -0.0f : 0.0f;
    } else if (result.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    outValue = value;
    return true;
}

// ---------------------------------------------------------------- integers

void AppendInt(std::string& out, int value) {
    char buf[16];
    auto result = std::to_chars(buf, buf + sizeof(buf), value);
    out.append(buf, result.ptr);
}

bool ParseInt(std::string_view text, int& outValue) {
    std::size_t i = 0, end = text.size();
    while (i < end && IsWhite(text[i]))
        ++i;
    while (end > i && IsWhite(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == end) return false;
    std::int64_t v = 0;
    for (; i < end; ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
        if (v > std::int64_t{1} << 31) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    outValue = static_cast<int>(v);
    return true;
}

// ---------------------------------------------------------------- fields

NetFields SplitNetFields(std::string_view message) {
    NetFields f;
    std::size_t from = 0;
    while (true) {
        std::size_t bar = message.find(kNetFieldSeparator, from);
        std::string_view piece =
            message.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
        if (f.count < NetFields::kMaxFields) f.field[f.count] = piece;
        ++f.count;
        if (bar == std::string_view::npos) break;
        from = bar + 1;
    }
    return f;
}

bool NetField(std::string_view message, std::size_t index, std::string_view& outField) {
    std::size_t from = 0;
    for (std::size_t k = 0; k < index; ++k) {
        std::size_t bar = message.find(kNetFieldSeparator, from);
        if (bar == std::string_view::npos) return false;
        from = bar + 1;
    }
    std::size_t bar = message.find(kNetFieldSeparator, from);
    outField = message.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
    return true;
}

int NetMessageKindOf(std::string_view message) {
    std::string_view first;
    int kind = kNetKindUnparsed;
    NetField(message, 0, first);
    if (!ParseInt(first, kind)) return kNetKindUnparsed;
    return kind;
}

bool NetMessageTarget(std::string_view message, int& outPlayerId) {
    const int kind = NetMessageKindOf(message);
    if (kind != static_cast<int>(NetMessageKind::RpcByIdSimple) &&
        kind != static_cast<int>(NetMessageKind::RpcByIdArgsSimple) &&
        kind != static_cast<int>(NetMessageKind::RpcByIdArgsComplex)) {
        return false;
    }
    std::string_view target;
    return NetField(message, 1, target) && ParseInt(target, outPlayerId);
}

// ---------------------------------------------------------------- argument encodings

namespace {

void AppendArgs(std::string& out, const StringArray& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back(kNetArgSeparator);
        out += args[i];
    }
}

void AppendArgSet(std::string& out, const StringArrayList& lists) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) out.push_back(kNetListSeparator);
        AppendArgs(out, lists[i]);
    }
}

}  // namespace

std::string EncodeArgs(const StringArray& args) {
    std::string out;
    AppendArgs(out, args);
    return out;
}

StringArray DecodeArgs(std::string_view field) {
    StringArray out;
    std::size_t from = 0;
    while (true) {
        std::size_t hat = field.find(kNetArgSeparator, from);
        if (hat == std::string_view::npos) {
            out.emplace_back(field.substr(from));
            return out;
        }
        out.emplace_back(field.substr(from, hat - from));
        from = hat + 1;
    }
}

std::string EncodeArgSet(const StringArrayList& lists) {
    std::string out;
    AppendArgSet(out, lists);
    return out;
}

StringArrayList DecodeArgSet(std::string_view field) {
    StringArrayList out;
    std::size_t from = 0;
    while (true) {
        std::size_t star = field.find(kNetListSeparator, from);
        if (star == std::string_view::npos) {
            out.push_back(DecodeArgs(field.substr(from)));
            return out;
        }
        out.push_back(DecodeArgs(field.substr(from, star - from)));
        from = star + 1;
    }
}

// ---------------------------------------------------------------- writer

NetMessageWriter& NetMessageWriter::Text(std::string_view text) {
    Separate();
    out_ += text;
    return *this;
}

NetMessageWriter& NetMessageWriter::Int(int value) {
    Separate();
    AppendInt(out_, value);
    return *this;
}

NetMessageWriter& NetMessageWriter::Real(float value) {
    Separate();
    AppendReal(out_, value, format_);
    return *this;
}

NetMessageWriter& NetMessageWriter::Args(const StringArray& args) {
    Separate();
    AppendArgs(out_, args);
    return *this;
}

NetMessageWriter& NetMessageWriter::ArgSet(const StringArrayList& lists) {
    Separate();
    AppendArgSet(out_, lists);
    return *this;
}

}  // namespace rs
