// The relay service's cost: a reliable 32-byte message's round trip from a client through the relay to its
// host and back, against a plain UDP echo and against the same round trip over a direct ENet connection; and
// a burst of 64 reliable 32-byte messages from the host through the relay to its client, against the same
// burst sent directly. Everything runs on loopback in this process; the relay on its own thread as in the
// server.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "bench_ratio.h"
#include "directory_server.h"
#include "relay_service.h"

namespace {

using rs::RelayOp;
using rs::RelayProtocol;

// The report in main prints "32-byte" and "64" as literal text, so a change here or to kBurst
// needs the same change in those strings.
constexpr std::size_t kMessageBytes = 32;
constexpr int kBurst = 64;

// Seconds from a clock that never runs backwards, so an interval taken from two calls cannot be
// negative. The relay is given this function as its time source.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// A UDP echo on loopback, answering on a thread of its own.
struct UdpEcho {
    // The zeroed address asks for port 0, which makes the kernel choose a free port; getsockname
    // then reads the choice back into port. The thread starts last, once the socket is bound and
    // its timeout set, so it never sees a half-prepared socket.
    UdpEcho() {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        // 100000 microseconds, so a quiet recvfrom gives up after 100 ms and the loop looks at
        // stop_ again. Without the timeout the join in the destructor would wait forever for a
        // datagram that nobody sends.
        timeval wait{0, 100000};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        thread_ = std::thread([this] {
            char buffer[2048];
            while (!stop_) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = recvfrom(socket_, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
                // A timeout returns -1, which must not reach the cast below, where it would become
                // a huge length.
                if (n > 0)
                    sendto(socket_, buffer, static_cast<std::size_t>(n), 0,
                           reinterpret_cast<sockaddr*>(&from), fromLength);
            }
        });
    }
    // The order matters: raise the flag, wait for the thread to leave its loop (up to about 100 ms
    // if it is idle in recvfrom), and only then close the descriptor it was reading from.
    ~UdpEcho() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    int port = 0;

  private:
    int socket_ = -1;
    // Written by the destroying thread while the echo thread reads it, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// One ENet endpoint serviced by the benchmark thread.
struct Endpoint {
    // A negative port passes no address, giving a host that only connects outwards. Port 0 or
    // above binds and accepts connections, with 0 leaving the choice of port to the system. The
    // two trailing zeros leave bandwidth unlimited in both directions.
    explicit Endpoint(std::size_t peers, int port = -1) {
        ENetAddress at{};
        at.host = ENET_HOST_ANY;
        at.port = static_cast<enet_uint16>(port < 0 ? 0 : port);
        host = enet_host_create(port < 0 ? nullptr : &at, peers, RelayProtocol::kChannels, 0, 0);
    }
    // Peers live inside their host, so peer is dangling from here on.
    ~Endpoint() { enet_host_destroy(host); }
    // This only begins the handshake. The peer pointer is set at once, but it carries messages
    // only after Poll has been called often enough for its state to become connected.
    void Connect(int port) {
        ENetAddress at{};
        enet_address_set_host_ip(&at, "127.0.0.1");
        at.port = static_cast<enet_uint16>(port);
        peer = enet_host_connect(host, &at, RelayProtocol::kChannels, 0);
    }
    /// Services once without waiting; the received packet's bytes, if one came.
    bool Poll(std::string& out) {
        ENetEvent e;
        // Events other than a received packet are consumed here and the loop goes on. It stops at
        // the first message, leaving later ones queued for the next call, so one call never yields
        // more than one message.
        while (enet_host_service(host, &e, 0) > 0) {
            // An accepting endpoint learns its peer from this event. A connecting one already has
            // it from Connect, and the test leaves that pointer alone.
            if (e.type == ENET_EVENT_TYPE_CONNECT && !peer) peer = e.peer;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The bytes are copied out before the packet is destroyed, since its data goes
                // with it. When no message came, out keeps its former contents.
                out.assign(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
                enet_packet_destroy(e.packet);
                return true;
            }
        }
        return false;
    }
    // ENet copies the bytes into the packet, so the caller's string may change afterwards. The
    // flush sends at once instead of at the next service call, which also means that each message
    // of a burst is flushed separately.
    void Send(const std::string& bytes, bool reliable) {
        enet_peer_send(
            peer, 0,
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
        enet_host_flush(host);
    }
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};

/// Services both ends until `done` says so.
void Pump(Endpoint& a, Endpoint& b, const std::function<bool(Endpoint&, const std::string&)>& onReceive) {
    std::string bytes;
    // Both ends live on this one thread, so they are polled in turn without sleeping; a sleep
    // would show up in the measured time. Servicing both also keeps ENet's acknowledgements and
    // resends moving. If the awaited message never comes, this loop does not end.
    for (bool finished = false; !finished;) {
        if (a.Poll(bytes)) finished = onReceive(a, bytes);
        // Once the first end has finished the exchange, the second is not polled, so the callback
        // never runs again after returning true and a waiting message stays queued.
        if (!finished && b.Poll(bytes)) finished = onReceive(b, bytes);
    }
}

// Holds every connection the benchmarks use, made once: a host and a client joined through the
// relay, a directly connected pair, and the UDP echo. The constructor returns only when all of
// them are up, so no benchmark pays for a handshake.
struct Fixture {
    Fixture() : relay({"127.0.0.1", 0, 10, 10, 4, 64, 65536, 8 << 20, 30.0}, Now, [](const std::string&) {}) {
        enet_initialize();
        relayPort = relay.Bind();
        relay.Start();
        // The match is created by calling the service directly with the request's fields. The
        // ticket in the answer carries the network id and token that the host must present in its
        // hello.
        const auto created = relay.Handle({{"function", "creatematch"},
                                           {"name", "bench"},
                                           {"size", "2"},
                                           {"advertise", "1"},
                                           {"password", ""},
                                           {"publicaddress", ""},
                                           {"privateaddress", ""},
                                           {"score", "0"},
                                           {"domain", "0"}},
                                          "127.0.0.1");
        const auto hostTicket = RelayProtocol::ParseTicket(created.body).value();
        relayHost.Connect(relayPort);
        // ENet refuses to send on a peer that is not yet connected, so the hello has to wait for
        // the handshake.
        WaitConnected(relayHost);
        relayHost.Send(RelayProtocol::HelloFrame(RelayOp::kHelloHost, hostTicket.networkId, hostTicket.token),
                       true);
        std::string welcome;
        // Any message from the relay ends this wait; its content is not examined. The client's
        // join is requested only after the relay has answered the host.
        while (!relayHost.Poll(welcome)) {
        }
        // The join names the network id from the host's ticket, so it can only follow the creation
        // above. It returns a separate ticket for the client.
        const auto joined = relay.Handle({{"function", "joinmatch"},
                                          {"networkid", std::to_string(hostTicket.networkId)},
                                          {"password", ""},
                                          {"publicaddress", ""},
                                          {"privateaddress", ""},
                                          {"score", "0"},
                                          {"domain", "0"}},
                                         "127.0.0.1");
        const auto clientTicket = RelayProtocol::ParseTicket(joined.body).value();
        relayClient.Connect(relayPort);
        WaitConnected(relayClient);
        relayClient.Send(
            RelayProtocol::HelloFrame(RelayOp::kHelloClient, clientTicket.networkId, clientTicket.token),
            true);
        // The host hears of its client once both are through.
        Pump(relayHost, relayClient, [&](Endpoint& at, const std::string& bytes) {
            const auto frame = RelayProtocol::Decode(bytes);
            // Messages arriving at the client, undecodable ones and other operations are drained
            // and ignored; only a peer-joined frame at the host ends the wait.
            return &at == &relayHost && frame && frame->op == RelayOp::kPeerJoined;
        });
        // The direct server was bound to port 0, so the port is read from the ENet host, which
        // holds the number actually assigned.
        directClient.Connect(directServer.host->address.port);
        std::string ignored;
        // The two sides complete the handshake at different moments, and the server has no peer at
        // all until its connect event. Both are serviced in the same loop because neither can
        // finish while the other stands still.
        while (directClient.peer->state != ENET_PEER_STATE_CONNECTED || !directServer.peer ||
               directServer.peer->state != ENET_PEER_STATE_CONNECTED) {
            directServer.Poll(ignored);
            directClient.Poll(ignored);
        }
    }
    // Call Connect first, since the peer is dereferenced straight away. Servicing this one end is
    // enough because the relay answers from its own thread.
    static void WaitConnected(Endpoint& e) {
        std::string ignored;
        while (e.peer->state != ENET_PEER_STATE_CONNECTED)
            e.Poll(ignored);
    }
    // This body runs before any member is destroyed, so the relay is stopped while its endpoints
    // still exist. The relay object itself, declared first, is destroyed last.
    ~Fixture() { relay.Stop(); }

    rs::directory::RelayService relay;
    int relayPort = 0;
    Endpoint relayHost{1}, relayClient{1};
    // Port 0 makes directServer the accepting side, while the other three endpoints use the
    // default of -1 and connect outwards.
    Endpoint directServer{1, 0}, directClient{1};
    UdpEcho echo;
};

// Built on the first call and kept until the program ends. main makes that call before any
// benchmark runs.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

const std::string kPayload(kMessageBytes, 'm');

void BM_UdpEchoRoundTrip(benchmark::State& state) {
    // The socket is never bound explicitly; the first sendto gives it a port, and the echo replies
    // to that.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(Shared().echo.port));
    char buffer[64];
    for (auto _ : state) {
        sendto(s, kPayload.data(), kPayload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Spins instead of blocking, as Pump does for the ENet cases, so that waking a sleeping
        // thread on this side is not part of the baseline.
        while (recv(s, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
        }
    }
    close(s);
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectEnetRoundTrip(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.directClient.Send(kPayload, true);
        // The server's receipt sends the same bytes back and returns false to keep pumping; the
        // client's receipt of them ends the round trip.
        Pump(f.directServer, f.directClient, [&](Endpoint& at, const std::string& bytes) {
            if (&at == &f.directServer) {
                f.directServer.Send(bytes, true);
                return false;
            }
            return true;
        });
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RelayRoundTrip(benchmark::State& state) {
    Fixture& f = Shared();
    // The client's frame is built once, outside the timed loop. The host's decoding and reframing
    // of each message is inside it, so the relay figure includes that work.
    const std::string toHost = RelayProtocol::Frame(RelayOp::kData, 0, kPayload);
    for (auto _ : state) {
        f.relayClient.Send(toHost, true);
        Pump(f.relayHost, f.relayClient, [&](Endpoint& at, const std::string& bytes) {
            if (&at == &f.relayHost) {
                const auto frame = RelayProtocol::Decode(bytes);
                // The reply is addressed with the connection id found in the arriving frame, which
                // is how the relay knows which client should get it.
                f.relayHost.Send(RelayProtocol::Frame(RelayOp::kData, frame->connectionId, frame->payload),
                                 true);
                return false;
            }
            return true;
        });
    }
    state.SetItemsProcessed(state.iterations());
}

// One iteration is a whole burst, sent in full before anything is polled. Its time therefore
// covers kBurst messages, which is why the item count is multiplied.
void Burst(benchmark::State& state, Endpoint& from, Endpoint& to, const std::string& message) {
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i)
            from.Send(message, true);
        int received = 0;
        // The address test comes first, so only messages at the receiving end are counted and the
        // 64th returns true. The sender is still polled, so its acknowledgements are processed.
        Pump(from, to, [&](Endpoint& at, const std::string&) { return &at == &to && ++received == kBurst; });
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_DirectEnetBurst(benchmark::State& state) {
    Burst(state, Shared().directServer, Shared().directClient, kPayload);
}

void BM_RelayBurst(benchmark::State& state) {
    // The frame is addressed to connection 1, and the burst ends only if the relay delivers it to
    // relayClient. Framing makes the sent message longer than the bare payload of the direct case.
    Burst(state, Shared().relayHost, Shared().relayClient, RelayProtocol::Frame(RelayOp::kData, 1, kPayload));
}

// The microsecond unit is relied on by main, both in its "us" text and in its 1e6 factor. Seven
// repetitions give the spread that the report prints.
BENCHMARK(BM_UdpEchoRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_DirectEnetRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_DirectEnetBurst)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_RelayBurst)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    Shared();
    using namespace rs::bench;
    const Samples t = RunInterleaved(argc, argv);
    // at() throws for a missing name, so each use below stands behind a count check. A benchmark
    // filter on the command line can leave names out, and its report line is then skipped.
    auto median = [&](const char* name) { return SpreadOf(t.at(name)).median; };
    if (t.count("BM_UdpEchoRoundTrip") && t.count("BM_DirectEnetRoundTrip") && t.count("BM_RelayRoundTrip")) {
        std::printf(
            "32-byte round trip, median: relay %.1f us, direct ENet %.1f us, plain UDP echo %.1f us; relay / "
            "UDP echo (min / median / max) %s, relay / direct ENet %s\n",
            median("BM_RelayRoundTrip"), median("BM_DirectEnetRoundTrip"), median("BM_UdpEchoRoundTrip"),
            Format(RatioSpread(t, "BM_RelayRoundTrip", "BM_UdpEchoRoundTrip")).c_str(),
            Format(RatioSpread(t, "BM_RelayRoundTrip", "BM_DirectEnetRoundTrip")).c_str());
    }
    if (t.count("BM_DirectEnetBurst") && t.count("BM_RelayBurst")) {
        // The median is microseconds per burst: at 128 us, 64 * 1e6 / 128 gives 500,000 messages a
        // second.
        std::printf(
            "64 reliable 32-byte messages host to client: %.0f messages/s through the relay, %.0f direct "
            "(medians); relay time / direct (min / median / max) %s\n",
            kBurst * 1e6 / median("BM_RelayBurst"), kBurst * 1e6 / median("BM_DirectEnetBurst"),
            Format(RatioSpread(t, "BM_RelayBurst", "BM_DirectEnetBurst")).c_str());
    }
    benchmark::Shutdown();
}
