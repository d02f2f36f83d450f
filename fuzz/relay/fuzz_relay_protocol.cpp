// Fuzz target: any bytes as a relayed frame, a relay ticket and a relay match list. Nothing may crash; what
// parses must write back to the same meaning (a frame to the same bytes, a ticket and each match to text
// that parses to the same values).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/relay/relay_protocol.h"

using rs::RelayOp;
using rs::RelayProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto frame = RelayProtocol::Decode(bytes)) {
        const bool hello = frame->op == RelayOp::kHelloHost || frame->op == RelayOp::kHelloClient;
        const std::string again = hello
                                      ? RelayProtocol::HelloFrame(frame->op, frame->networkId, frame->token)
                                      : RelayProtocol::Frame(frame->op, frame->connectionId, frame->payload);
        if (again != bytes) std::abort();
    }
    if (const auto ticket = RelayProtocol::ParseTicket(bytes)) {
        const auto again = RelayProtocol::ParseTicket(RelayProtocol::TicketText(*ticket));
        if (!again || again->networkId != ticket->networkId || again->token != ticket->token ||
            again->relayPort != ticket->relayPort || again->nodeId != ticket->nodeId)
            std::abort();
    }
    if (const auto list = RelayProtocol::ParseMatchList(bytes)) {
        for (const auto& m : list->matches) {
            const auto again = RelayProtocol::ParseMatchList("Success\n" + RelayProtocol::MatchLine(m));
            if (!again || again->matches.size() != 1 || again->matches[0].name != m.name ||
                again->matches[0].networkId != m.networkId || again->matches[0].maxSize != m.maxSize)
                std::abort();
        }
    }
    return 0;
}
