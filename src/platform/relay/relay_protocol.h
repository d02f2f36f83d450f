// The relay service's wire formats, written and read only here: the text answers of its control requests
// (served by rotorstage-directory over HTTP) and the binary frames it relays over ENet.
//
// Control answers start with a status line, "Success" or the reason of a refusal. Then:
// - a ticket (answer to "creatematch" and "joinmatch"): "networkid=N", "nodeid=N", "token=HEX32" and
//   "relayport=N", one per line;
// - a match list (answer to "listmatches"): one line per match, its fields split by tabs: network id, current
//   size, maximum size, private (0 or 1), average score, the host's public address, the host's private
//   address, name. Names and addresses hold no tab and no line feed (the service refuses them).
//
// Frames: one ENet packet each; byte 0 is the op, numbers are big-endian.
// - kHelloHost, kHelloClient (peer to relay, first packet): network id (8 bytes), token (16 bytes);
// - kWelcome (relay to peer): the peer's connection id (4 bytes); the host is 0;
// - kPeerJoined, kPeerLeft (relay to host): a client's connection id;
// - kData: a connection id, then the payload. From the host it names the client the payload is for
//   (kAllClients: every client); to the host it names the client it came from; between a client and the
//   relay it is 0, the host;
// - kKick (host to relay): the client to disconnect.
// A refused or closed connection is disconnected with a `RelayRefusal` as its ENet disconnect data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

using RelayToken = std::array<std::uint8_t, 16>;

/// A relayed match's direct-connection record: the host's addresses as given when the match was created.
struct RelayDirectConnectInfo {
    std::string publicAddress;
    std::string privateAddress;
};

/// A match as the relay service lists it.
struct RelayMatchSnapshot {
    std::uint64_t networkId = 0;
    std::string name;
    int currentSize = 0;
    int maxSize = 0;
    bool isPrivate = false;
    int averageScore = 0;
    /// Empty when the host gave no public address.
    std::vector<RelayDirectConnectInfo> directConnectInfos;
};

/// What creating or joining a match answers: where to connect and the token that admits this peer once.
struct RelayMatchTicket {
    std::uint64_t networkId = 0;
    int nodeId = 0;
    RelayToken token{};
    int relayPort = 0;
};

struct RelayMatchList {
    std::vector<RelayMatchSnapshot> matches;
    /// Lines that were not a match: missing fields or numbers that do not parse.
    int skippedLines = 0;
};

enum class RelayOp : std::uint8_t {
    kHelloHost = 1,
    kHelloClient = 2,
    kWelcome = 3,
    kPeerJoined = 4,
    kPeerLeft = 5,
    kData = 6,
    kKick = 7,
};

enum class RelayRefusal : std::uint32_t {
    kNone = 0,
    kNoHello = 1,
    kMalformed = 2,
    kUnknownMatch = 3,
    kWrongToken = 4,
    kMatchClosed = 5,
    kTooSlow = 6,
    kKicked = 7,
    kHostLeft = 8,
};

/// A decoded frame; `payload` points into the packet it was read from.
struct RelayFrame {
    RelayOp op = RelayOp::kData;
    std::uint64_t networkId = 0;
    RelayToken token{};
    std::uint32_t connectionId = 0;
    std::string_view payload;
};

struct RelayProtocol {
    static constexpr std::uint32_t kAllClients = 0xFFFFFFFFu;
    static constexpr std::uint32_t kHostConnection = 0;
    static constexpr std::size_t kHelloBytes = 1 + 8 + 16;
    static constexpr std::size_t kHeaderBytes = 1 + 4;
    static constexpr std::size_t kChannels = 2;

    static std::string HelloFrame(RelayOp op, std::uint64_t networkId, const RelayToken& token);
    /// kWelcome, kPeerJoined, kPeerLeft, kKick and kData frames: the op, the connection id, the payload.
    static std::string Frame(RelayOp op, std::uint32_t connectionId, std::string_view payload = {});
    /// The frame, or nothing when the bytes are not one (unknown op, wrong length).
    static std::optional<RelayFrame> Decode(std::string_view bytes);

    static std::string TicketText(const RelayMatchTicket& ticket);
    /// The ticket of a "Success" answer; nothing when the answer is a refusal or a field is missing or bad.
    static std::optional<RelayMatchTicket> ParseTicket(std::string_view body);
    static std::string MatchLine(const RelayMatchSnapshot& match);
    /// The matches of a "Success" answer, bad lines (a missing field, a number that does not parse, a control
    /// character in a text) skipped; nothing when the answer is a refusal.
    static std::optional<RelayMatchList> ParseMatchList(std::string_view body);

    static std::string TokenHex(const RelayToken& token);
    static std::optional<RelayToken> ParseTokenHex(std::string_view hex);
    /// Why the relay closed a connection, for the log.
    static const char* RefusalText(std::uint32_t refusal);
};

}  // namespace rs
