// The backend's parsers of outside input: the first byte picks one. 0: a stream of client API frames cut into
// pieces, each body parsed as a request; 1: a relay packet (re-encoded when it parses, and parsed again; a
// Send read in place agrees with its decoding and is rewritten into the Data packet the relay passes on).
#include <cstdint>
#include <span>
#include <string>

#include "client_request.h"
#include "platform/backendwire/frame_codec.h"
#include "platform/backendwire/relay_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        rs::backendwire::FrameReader reader;
        std::string body;
        for (std::size_t at = 0; at < input.size(); at += 7) {
            reader.Append(std::string_view(input).substr(at, 7));
            for (;;) {
                const auto result = reader.Next(body);
                if (result != rs::backendwire::FrameReader::Result::Frame) break;
                rs::backend::ClientRequest request;
                std::string error;
                if (!rs::backend::ParseClientRequest(body, request, error) && error.empty()) __builtin_trap();
            }
        }
        rs::backend::ClientRequest request;
        std::string error;
        rs::backend::ParseClientRequest(input, request, error);
        return 0;
    }
    rs::backendwire::RelayPacket packet;
    const bool parsed = rs::backendwire::DecodeRelayPacket({data + 1, size - 1}, packet);
    rs::backendwire::SendHeader header;
    std::string inPlace = input;
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(inPlace.data()), inPlace.size());
    if (rs::backendwire::ReadSendHeader(bytes, header) !=
        (parsed && packet.kind == rs::backendwire::RelayKind::Send))
        __builtin_trap();
    if (parsed && packet.kind == rs::backendwire::RelayKind::Send) {
        inPlace.resize(rs::backendwire::RewriteSendAsData(bytes, header, 9));
        rs::backendwire::RelayPacket forwarded;
        if (!rs::backendwire::DecodeRelayPacket(
                {reinterpret_cast<const std::uint8_t*>(inPlace.data()), inPlace.size()}, forwarded) ||
            forwarded.kind != rs::backendwire::RelayKind::Data || forwarded.opCode != packet.opCode ||
            forwarded.peer != 9 || forwarded.bytes != packet.bytes)
            __builtin_trap();
    }
    if (!parsed) return 0;
    const std::string again = rs::backendwire::EncodeRelayPacket(packet);
    rs::backendwire::RelayPacket back;
    if (!rs::backendwire::DecodeRelayPacket(
            {reinterpret_cast<const std::uint8_t*>(again.data()), again.size()}, back) ||
        back.bytes != packet.bytes || back.peers != packet.peers || back.peer != packet.peer)
        __builtin_trap();
    return 0;
}
