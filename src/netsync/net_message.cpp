/*
 * Turns numbers, argument lists and whole messages into separator-joined text and back. Writing
 * runs through the Append functions, which NetMessageWriter calls after it has placed a field
 * separator. The field readers return views into the caller's message, so that text must outlive
 * NetFields, NetMessageHead and the result of NetField, while the argument decoders copy. When
 * ParseReal or ParseInt fails, its output argument keeps its old value.
 */
#include "netsync/net_message.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace rs {

namespace {

bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The normalised text of a real number ("-12.5e3"), on the stack unless the input is unusually long.
class NumberText {
  public:
    // Push checks no bounds, so capacity must be at least the number of characters that will be
    // pushed. Up to 96 stay on the stack.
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
    // Points into this same object, so an instance must be used where it was built and not copied.
    char* data_ = stack_;
    std::size_t size_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- real numbers

std::size_t FormatReal(float value, const NetNumberFormat& format, char* out) {
    // to_chars with a precision writes C's "%.7g" (exactly rounded, the same layout and special values);
    // "%.7G" differs only in capitals, and the device spells its own decimal separator.
    const auto result = std::to_chars(out, out + kNetMaxRealText, value, std::chars_format::general, 7);
    // With a "," decimal separator, 1.5e10 arrives here as "1.5e+10" and leaves as "1,5E+10".
    for (char* p = out; p != result.ptr; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        } else if (*p == '.') {
            *p = format.decimalSeparator;
        }
    }
    // No terminating null is written, so callers must use this length.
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

// Everything but the common text: kept out of line so that the common path stays a plain call.
[[gnu::noinline]] bool ParseRealGeneral(std::string_view text, float& outValue,
                                        const NetNumberFormat& format) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && IsWhite(text[i]))
        ++i;
    // Stops at i, so text of nothing but white space becomes an empty range and fails below for
    // want of a digit.
    std::size_t end = n;
    while (end > i && IsWhite(text[end - 1]))
        --end;

    // One pass checks the grammar and notes whether from_chars can read the text as it stands
    // (no "+", no group separators, a "." as decimal separator); from_chars rounds exactly as strtof does.
    bool negative = false, normalise = false;
    const std::size_t start = i;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        normalise = text[i] == '+';
        ++i;
    }
    // Both counts serve only to tell overflow from underflow further down. "00120" gives 3 integer
    // digits; "0.00012" gives 0 and 3 leading fraction zeros.
    int intDigits = 0, leadingFractionZeros = 0;  // significant integer digits; zeros before the first
    bool anyDigit = false, nonZeroSeen = false, fraction = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            anyDigit = true;
            if (c != '0') nonZeroSeen = true;
            if (!fraction && nonZeroSeen) ++intDigits;
            if (fraction && !nonZeroSeen) ++leadingFractionZeros;
        } else if (c == format.decimalSeparator && !fraction) {
            fraction = true;
            normalise = normalise || c != '.';
        } else if (c == format.groupSeparator && !fraction && anyDigit) {
            // The size of groups is not checked: with "," as group separator, "1,2,3" reads as
            // 123.
            normalise = true;
        } else {
            // A second decimal separator, a group separator in the fraction or a stray character
            // ends the mantissa here; unless an exponent follows, the test against end then
            // rejects the text.
            break;
        }
    }
    // One digit on either side of the separator is enough: ".5" and "5." pass, "." and "-" do not.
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
        // An exponent mark without digits fails the whole text; "1e" is not read as 1.
        if (i == end || !IsDigit(text[i])) return false;
        for (; i < end && IsDigit(text[i]); ++i) {
            // Stops growing once it reaches a million, so it never exceeds 9999999 and cannot
            // overflow, yet the remaining digits are still consumed.
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != end) return false;

    float value = 0.0f;
    std::from_chars_result result;
    bool whole = false;  // from_chars read the whole number
    if (!normalise) {
        result = std::from_chars(text.data() + start, text.data() + end, value);
        whole = result.ptr == text.data() + end;
    } else {
        // Normalising only drops or replaces characters, so the trimmed length is enough room.
        NumberText clean(end - start);
        // from_chars accepts no leading "+", so it is skipped. With "," as decimal and "." as
        // group separator, "+1.234,5" becomes "1234.5".
        for (std::size_t k = text[start] == '+' ? start + 1 : start; k < mantissaEnd; ++k) {
            const char c = text[k];
            if (c == format.decimalSeparator) {
                clean.Push('.');
            } else if (c != format.groupSeparator) {
                clean.Push(c);
            }
        }
        // The exponent is copied unchanged, since from_chars does accept a "+" there.
        for (std::size_t k = mantissaEnd; k < end; ++k)
            clean.Push(text[k]);
        result = std::from_chars(clean.begin(), clean.end(), value);
        whole = result.ptr == clean.end();
    }
    if (!whole) return false;
    // from_chars reports the same error for too large and too small and leaves value unset, so the
    // digit counts must decide which it was.
    if (result.ec == std::errc::result_out_of_range) {
        // Decimal position of the leading digit: below zero the number is too small for a float.
        const long magnitude = (intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1)) + exponent;
        // "1e50" gives 0 + 50 and fails; "0.001e-50" gives -3 - 50 and reads as zero. The sign is
        // kept, so "-1e-60" gives -0.
        if (magnitude >= 0) return false;
        value = negative ? -0.0f : 0.0f;
    } else if (result.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    outValue = value;
    return true;
}

}  // namespace

bool ParseReal(std::string_view text, float& outValue, const NetNumberFormat& format) {
    // The common text ("-12.5", "1.234568E-38") is one that from_chars reads whole as it stands.
    if (format.decimalSeparator == '.') {
        // Only for ".": where "." groups digits, "1.234" means 1234, but from_chars would read
        // 1.234.
        float value = 0.0f;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars also reads "inf" and "nan", which the finite test keeps out; the general path
        // then refuses them because they hold no digit. Out-of-range values go there too, as tiny
        // ones must still read as zero.
        if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) {
            outValue = value;
            return true;
        }
    }
    return ParseRealGeneral(text, outValue, format);
}

// ---------------------------------------------------------------- integers

void AppendInt(std::string& out, int value) {
    // The longest int text, "-2147483648", has 11 characters, so to_chars cannot run out of room.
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
    // Blank text and a lone sign fail here.
    if (i == end) return false;
    std::int64_t v = 0;
    for (; i < end; ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
        // 2147483648 must pass at this point because it is valid after a minus sign; the range
        // check below refuses it when positive. Stopping here also keeps the 64-bit sum from
        // overflowing on long input.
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
        // The count goes on past the array: 14 fields give count 14, and operator[] returns empty
        // views for indexes 12 and 13. An empty message counts as one empty field.
        if (f.count < NetFields::kMaxFields) f.field[f.count] = piece;
        ++f.count;
        if (bar == std::string_view::npos) break;
        from = bar + 1;
    }
    return f;
}

// Skips index separators, then cuts at the next one: index 2 of "6|Bob|Jump" is "Jump". Index 0
// exists even in an empty message, and outField is left alone on failure.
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
    return ReadNetMessageHead(message).kind;
}

NetMessageHead ReadNetMessageHead(std::string_view message) {
    // Read on every received message, so the usual form (a kind of one or two digits, then the key) is
    // taken apart by hand.
    NetMessageHead head;
    const char* s = message.data();
    const std::size_t n = message.size();
    std::size_t end = 0;  // where field 0 ends
    if (n >= 2 && IsDigit(s[0]) && s[1] == kNetFieldSeparator) {
        head.kind = s[0] - '0';
        end = 1;
    } else if (n >= 3 && IsDigit(s[0]) && IsDigit(s[1]) && s[2] == kNetFieldSeparator) {
        head.kind = (s[0] - '0') * 10 + (s[1] - '0');
        end = 2;
    } else {
        while (end < n && s[end] != kNetFieldSeparator)
            ++end;
        // Takes signs, white space, longer numbers and messages without a separator.
        if (!ParseInt(message.substr(0, end), head.kind)) head.kind = kNetKindUnparsed;
    }
    // "7" has no field 1, whereas "7|" has an empty one and sets hasField1.
    if (end == n) return head;
    std::size_t stop = end + 1;
    while (stop < n && s[stop] != kNetFieldSeparator)
        ++stop;
    head.field1 = std::string_view(s + end + 1, stop - end - 1);
    head.hasField1 = true;
    return head;
}

bool NetMessageTarget(const NetMessageHead& head, int& outPlayerId) {
    if (head.kind != static_cast<int>(NetMessageKind::RpcByIdSimple) &&
        head.kind != static_cast<int>(NetMessageKind::RpcByIdArgsSimple) &&
        head.kind != static_cast<int>(NetMessageKind::RpcByIdArgsComplex)) {
        return false;
    }
    // The id is not checked for range; a negative integer also counts as a target.
    return head.hasField1 && ParseInt(head.field1, outPlayerId);
}

bool NetMessageTarget(std::string_view message, int& outPlayerId) {
    return NetMessageTarget(ReadNetMessageHead(message), outPlayerId);
}

// ---------------------------------------------------------------- argument encodings

namespace {

// An empty list and a list of one empty string write the same text, so DecodeArgs returns the
// second for both.
void AppendArgs(std::string& out, const StringArray& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back(kNetArgSeparator);
        out += args[i];
    }
}

// {{a, b}, {c}} becomes "a^b*c".
void AppendArgSet(std::string& out, const StringArrayList& lists) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) out.push_back(kNetListSeparator);
        AppendArgs(out, lists[i]);
    }
}

}  // namespace

std::string QuoteNetText(std::string_view text) {
    constexpr std::size_t kLimit = 64;
    if (text.size() > kLimit) return "'" + std::string(text.substr(0, kLimit)) + "...'";
    return "'" + std::string(text) + "'";
}

std::string EncodeArgs(const StringArray& args) {
    std::string out;
    AppendArgs(out, args);
    return out;
}

// Each separator starts another string, so "a^^b" gives "a", "" and "b".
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

// The outer separator has to be split first, since each piece is then a complete simple list for
// DecodeArgs.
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
    // Separate goes by a flag and not by the buffer being empty, so an empty first field still
    // gets its separator. The text must not view the writer's own buffer, which may be reallocated
    // here.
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

// The whole list is one field, and an empty list still takes its place, so later fields keep their
// index.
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
