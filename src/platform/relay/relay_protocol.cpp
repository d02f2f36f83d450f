/*
 * Builds and parses the two formats of the relay: text answers made of lines, and binary frames
 * with big-endian numbers. On the text side SuccessLines checks the status line and cuts the rest
 * into views, which ParseTicket and ParseMatchList then read field by field; TicketText and
 * MatchLine write what those two accept. On the binary side HelloFrame and Frame write what Decode
 * reads. Nothing is kept between calls, and bad input gives an empty optional or, in a match list,
 * a counted skipped line.
 */
#include "platform/relay/relay_protocol.h"

#include <charconv>

namespace rs {
namespace {

constexpr std::string_view kSuccess = "Success";
constexpr std::size_t kMatchFields = 8;

// Writes the low `bytes` bytes of the value, highest first: 258 in 4 bytes becomes 00 00 01 02.
// Higher bits are dropped silently, so the count has to fit the number's type.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads back what PutNumber wrote. There is no bounds check here: Decode compares the frame's
// length before it calls this.
std::uint64_t GetNumber(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    // The cast to an unsigned byte matters where char is signed: a byte of 0x80 or more would
    // otherwise extend its sign over the bits already read.
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

/// The service writes no control characters into a field (it refuses them in names and addresses).
bool IsFieldText(std::string_view text) {
    // Bytes from 0x80 up pass, so UTF-8 names are accepted; without the unsigned cast a signed
    // char would make them negative and refuse them. Empty text passes too.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    if (text.empty() || text[0] == '+') return false;
    const char* end = text.data() + text.size();
    // The number must take up the whole text: "12x" stops at the x, short of `end`, and fails, as
    // does a value too large for T. A minus sign parses only when T is signed, so callers check
    // the range of their ints themselves.
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

/// The lines after the status line, when the status line is "Success"; the text after the last line feed
/// is not a line.
std::optional<std::vector<std::string_view>> SuccessLines(std::string_view body) {
    // Without a line feed the whole body is the status, and a bare "Success" gives an empty list:
    // a valid match list with no matches, but a ticket with its fields missing.
    const std::size_t first = body.find('\n');
    const std::string_view status = body.substr(0, first);
    if (status != kSuccess && status != "Success\r") return std::nullopt;
    std::vector<std::string_view> lines;
    if (first == std::string_view::npos) return lines;
    std::size_t start = first + 1;
    // Only text closed by a line feed becomes a line, so an answer cut off in mid-line cannot pass
    // a shortened number off as a whole one. The views point into `body`, which must outlive them.
    for (std::size_t lf = body.find('\n', start); lf != std::string_view::npos; lf = body.find('\n', start)) {
        std::string_view line = body.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

}  // namespace

// Byte 0 is the op, bytes 1 to 8 the network id and bytes 9 to 24 the token, 25 in all; Decode
// reads from the same offsets.
std::string RelayProtocol::HelloFrame(RelayOp op, std::uint64_t networkId, const RelayToken& token) {
    std::string out;
    out.reserve(kHelloBytes);
    out.push_back(static_cast<char>(op));
    PutNumber(out, networkId, 8);
    out.append(reinterpret_cast<const char*>(token.data()), token.size());
    return out;
}

std::string RelayProtocol::Frame(RelayOp op, std::uint32_t connectionId, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderBytes + payload.size());
    out.push_back(static_cast<char>(op));
    PutNumber(out, connectionId, 4);
    out.append(payload);
    return out;
}

std::optional<RelayFrame> RelayProtocol::Decode(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    RelayFrame frame;
    const auto op = static_cast<std::uint8_t>(bytes[0]);
    // The check relies on the ops being numbered without gaps from kHelloHost to kKick; an op
    // added outside that range would be refused until the bounds are changed.
    if (op < static_cast<std::uint8_t>(RelayOp::kHelloHost) || op > static_cast<std::uint8_t>(RelayOp::kKick))
        return std::nullopt;
    frame.op = static_cast<RelayOp>(op);
    if (frame.op == RelayOp::kHelloHost || frame.op == RelayOp::kHelloClient) {
        if (bytes.size() != kHelloBytes) return std::nullopt;
        frame.networkId = GetNumber(bytes, 1, 8);
        for (std::size_t i = 0; i < frame.token.size(); ++i)
            frame.token[i] = static_cast<std::uint8_t>(bytes[9 + i]);
        return frame;
    }
    // Only kData may carry bytes after the 5-byte header; any other op must be exactly that long.
    // A kData frame of 5 bytes is valid and has an empty payload.
    if (bytes.size() < kHeaderBytes || (frame.op != RelayOp::kData && bytes.size() != kHeaderBytes))
        return std::nullopt;
    frame.connectionId = static_cast<std::uint32_t>(GetNumber(bytes, 1, 4));
    // A view, not a copy: it is good only as long as the packet's bytes are.
    frame.payload = bytes.substr(kHeaderBytes);
    return frame;
}

// The final line feed is needed, as SuccessLines would drop an unterminated "relayport" line and
// ParseTicket would then refuse the ticket.
std::string RelayProtocol::TicketText(const RelayMatchTicket& ticket) {
    return std::string(kSuccess) + "\nnetworkid=" + std::to_string(ticket.networkId) +
           "\nnodeid=" + std::to_string(ticket.nodeId) + "\ntoken=" + TokenHex(ticket.token) +
           "\nrelayport=" + std::to_string(ticket.relayPort) + "\n";
}

std::optional<RelayMatchTicket> RelayProtocol::ParseTicket(std::string_view body) {
    const auto lines = SuccessLines(body);
    if (!lines) return std::nullopt;
    RelayMatchTicket ticket;
    bool haveId = false, haveNode = false, haveToken = false, havePort = false;
    // Lines may come in any order, and unknown keys or lines without "=" are passed over. When a
    // key is repeated the last one decides, so a bad repeat undoes a good earlier value.
    for (const std::string_view line : *lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "networkid") {
            haveId = ParseNumber(value, ticket.networkId);
        } else if (key == "nodeid") {
            haveNode = ParseNumber(value, ticket.nodeId) && ticket.nodeId >= 0;
        } else if (key == "token") {
            const auto token = ParseTokenHex(value);
            haveToken = token.has_value();
            if (token) ticket.token = *token;
        } else if (key == "relayport") {
            havePort =
                ParseNumber(value, ticket.relayPort) && ticket.relayPort > 0 && ticket.relayPort <= 65535;
        }
    }
    if (!haveId || !haveNode || !haveToken || !havePort) return std::nullopt;
    return ticket;
}

std::string RelayProtocol::MatchLine(const RelayMatchSnapshot& match) {
    // Stands in for a match without an address record, so that both address fields are written
    // empty and the line keeps its eight fields.
    const RelayDirectConnectInfo none;
    const RelayDirectConnectInfo& host =
        match.directConnectInfos.empty() ? none : match.directConnectInfos[0];
    return std::to_string(match.networkId) + "\t" + std::to_string(match.currentSize) + "\t" +
           std::to_string(match.maxSize) + "\t" + (match.isPrivate ? "1" : "0") + "\t" +
           std::to_string(match.averageScore) + "\t" + host.publicAddress + "\t" + host.privateAddress +
           "\t" + match.name + "\n";
}

std::optional<RelayMatchList> RelayProtocol::ParseMatchList(std::string_view body) {
    const auto lines = SuccessLines(body);
    if (!lines) return std::nullopt;
    RelayMatchList list;
    for (const std::string_view line : *lines) {
        std::string_view fields[kMatchFields];
        std::size_t count = 0, at = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', at);
            // Fields past the eighth are counted but not stored. A name with a tab in it thus
            // gives a count of 9 and the line is skipped, rather than read with its name cut
            // short.
            if (count < kMatchFields)
                fields[count] = line.substr(at, tab == std::string_view::npos ? tab : tab - at);
            ++count;
            if (tab == std::string_view::npos) break;
            at = tab + 1;
        }
        RelayMatchSnapshot match;
        int isPrivate = 0;
        if (count != kMatchFields || !ParseNumber(fields[0], match.networkId) ||
            !ParseNumber(fields[1], match.currentSize) || !ParseNumber(fields[2], match.maxSize) ||
            !ParseNumber(fields[3], isPrivate) || (isPrivate != 0 && isPrivate != 1) ||
            !ParseNumber(fields[4], match.averageScore) || match.currentSize < 0 || match.maxSize < 0 ||
            !IsFieldText(fields[5]) || !IsFieldText(fields[6]) || !IsFieldText(fields[7])) {
            ++list.skippedLines;
            continue;
        }
        match.isPrivate = isPrivate == 1;
        // An empty public address leaves the records empty, and the private address is then
        // dropped.
        if (!fields[5].empty())
            match.directConnectInfos.push_back({std::string(fields[5]), std::string(fields[6])});
        match.name = fields[7];
        list.matches.push_back(std::move(match));
    }
    return list;
}

std::string RelayProtocol::TokenHex(const RelayToken& token) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(token.size() * 2);
    for (const std::uint8_t b : token) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0xF]);
    }
    return hex;
}

// Accepts exactly 32 lowercase digits, the form TokenHex writes; uppercase is refused. The pair
// "af" gives 10 * 16 + 15 = 175.
std::optional<RelayToken> RelayProtocol::ParseTokenHex(std::string_view hex) {
    RelayToken token{};
    if (hex.size() != token.size() * 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < token.size(); ++i) {
        const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        token[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return token;
}

const char* RelayProtocol::RefusalText(std::uint32_t refusal) {
    // The number comes from the other side and may match no enumerator. Such a value falls through
    // the switch to the text at the end.
    switch (static_cast<RelayRefusal>(refusal)) {
        case RelayRefusal::kNone:
            return "closed";
        case RelayRefusal::kNoHello:
            return "no hello in time";
        case RelayRefusal::kMalformed:
            return "malformed frame";
        case RelayRefusal::kUnknownMatch:
            return "unknown match";
        case RelayRefusal::kWrongToken:
            return "wrong token";
        case RelayRefusal::kMatchClosed:
            return "match closed";
        case RelayRefusal::kTooSlow:
            return "not keeping up with its traffic";
        case RelayRefusal::kKicked:
            return "removed by the host";
        case RelayRefusal::kHostLeft:
            return "the host left";
    }
    return "unknown reason";
}

}  // namespace rs
