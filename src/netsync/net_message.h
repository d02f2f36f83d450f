// The text of framework messages, in one place: message kinds, separators, integer and real-number text,
// splitting a message into fields, the simple and complex argument encodings and a writer that builds a
// message. The format is written down in docs/netsync.md.
//
// A message is fields joined with "|"; field 0 is the kind (0..18). Nothing is escaped: a "|" inside a
// field, a "^" inside an argument or a "*" inside an argument list splits it on the receiving side.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/method_arg.h"

namespace rs {

enum class NetMessageKind : int {
    SpawnPlayer = 0,
    Transform = 1,
    SpawnObject = 2,
    DestroyObject = 3,
    SyncObject = 4,
    DestroyPlayer = 5,
    MethodNamePlayer = 6,
    Text = 7,
    Animator = 8,
    RpcSimple = 9,
    RpcByIdSimple = 10,
    RpcArgsSimple = 11,
    RpcByIdArgsSimple = 12,
    RpcArgsComplex = 13,
    RpcByIdArgsComplex = 14,
    ConnectClientToIp = 15,
    UpdatePlayerIds = 16,
    CallbackSimple = 17,
    RpcOnNetworkManager = 18,
};

inline constexpr int kNetMessageKindCount = 19;
/// Fields each kind needs, field 0 included, by kind number (kinds 1 and 8 are read by their synchronisers).
inline constexpr std::array<std::size_t, kNetMessageKindCount> kNetFieldsOfKind = {
    3, 1, 9, 2, 9, 2, 3, 2, 1, 4, 5, 5, 6, 5, 6, 3, 2, 2, 2};
/// The kind of a message whose field 0 is not an integer.
inline constexpr int kNetKindUnparsed = -1;

inline constexpr char kNetFieldSeparator = '|';
inline constexpr char kNetArgSeparator = '^';
inline constexpr char kNetListSeparator = '*';
inline constexpr char kNetNameSeparator = '_';
inline constexpr char kNetParentSeparator = '!';

/// The device's number convention for real numbers: the decimal separator and the group separator that
/// reading accepts. Two devices with different conventions do not agree on real numbers.
struct NetNumberFormat {
    char decimalSeparator = '.';
    char groupSeparator = ',';

    /// The convention of a locale with this decimal separator ("," groups with "." and the other way round).
    static NetNumberFormat WithDecimalSeparator(char separator) {
        return {separator, separator == ',' ? '.' : ','};
    }
};

/// Longest text FormatReal writes ("-1.234568E-45" and the like).
inline constexpr std::size_t kNetMaxRealText = 16;

/// Writes `value` as printf's "%.7G" does in the C locale (7 significant digits, "E" exponent for very
/// small or large magnitudes, trailing zeros dropped), with `format`'s decimal separator. Returns the length.
std::size_t FormatReal(float value, const NetNumberFormat& format, char* out);
void AppendReal(std::string& out, float value, const NetNumberFormat& format = {});
std::string RealText(float value, const NetNumberFormat& format = {});

/// Reads a real number: optional white space, an optional sign, digits with group separators, the decimal
/// separator, fraction digits, an optional exponent, optional white space; rounded to the nearest float.
/// Values too small for a float read as zero; values too large, "NaN" and "Infinity" do not parse.
bool ParseReal(std::string_view text, float& outValue, const NetNumberFormat& format = {});

void AppendInt(std::string& out, int value);
/// Reads a plain decimal integer with optional surrounding white space and an optional sign.
bool ParseInt(std::string_view text, int& outValue);

/// The fields of one message, split at "|" without copying. Empty fields count; fields past kMaxFields
/// are counted but not kept (no kind needs that many).
struct NetFields {
    static constexpr std::size_t kMaxFields = 12;
    std::array<std::string_view, kMaxFields> field{};
    std::size_t count = 0;

    std::string_view operator[](std::size_t i) const {
        return i < kMaxFields ? field[i] : std::string_view{};
    }
};
NetFields SplitNetFields(std::string_view message);

/// Field `index` of a message without splitting the rest; false when the message has fewer fields.
bool NetField(std::string_view message, std::size_t index, std::string_view& outField);

/// The kind of a message (field 0 as an integer), or kNetKindUnparsed.
int NetMessageKindOf(std::string_view message);

/// `a` == `b`, compared in place: for the short names in keys, cheaper than a library call.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

/// What a receiver reads of every message before it acts: the kind and field 1 (the key of the streamed
/// kinds, the addressee of kinds 10, 12 and 14), found in one pass without copying.
struct NetMessageHead {
    int kind = kNetKindUnparsed;
    std::string_view field1;
    bool hasField1 = false;
};
NetMessageHead ReadNetMessageHead(std::string_view message);

/// For kinds 10, 12 and 14: the player id the message is addressed to (field 1). False for other kinds
/// and for a field 1 that is not an integer. Used by transports that forward messages.
bool NetMessageTarget(std::string_view message, int& outPlayerId);
bool NetMessageTarget(const NetMessageHead& head, int& outPlayerId);

/// Outside text for a log line: in quotes, cut after 64 characters.
std::string QuoteNetText(std::string_view text);

/// Simple argument list: the strings joined with "^"; the empty list is the empty text.
std::string EncodeArgs(const StringArray& args);
/// Splits at "^"; the empty text gives one empty string.
StringArray DecodeArgs(std::string_view field);
/// Complex argument set: each list joined with "^", the lists joined with "*"; the empty set is "".
std::string EncodeArgSet(const StringArrayList& lists);
/// Splits at "*", then each piece at "^"; an empty piece gives an array holding one empty string.
StringArrayList DecodeArgSet(std::string_view field);

/// Builds one message into a caller's string (its capacity is reused, so a writer kept per sender does not
/// allocate once the string has grown): `NetMessageWriter(buf, fmt).Kind(k).Text(name).Real(x)`.
class NetMessageWriter {
  public:
    NetMessageWriter(std::string& out, const NetNumberFormat& format) : out_(out), format_(format) {
        out_.clear();
    }

    NetMessageWriter& Kind(NetMessageKind kind) { return Int(static_cast<int>(kind)); }
    NetMessageWriter& Text(std::string_view text);
    NetMessageWriter& Int(int value);
    NetMessageWriter& Real(float value);
    NetMessageWriter& Args(const StringArray& args);
    NetMessageWriter& ArgSet(const StringArrayList& lists);

    const std::string& str() const { return out_; }

  private:
    void Separate() {
        if (!first_) out_.push_back(kNetFieldSeparator);
        first_ = false;
    }
    std::string& out_;
    NetNumberFormat format_;
    bool first_ = true;
};

}  // namespace rs
