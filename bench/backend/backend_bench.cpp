// The backend's relay and logins, in this process on loopback:
// - relay throughput: batches of 100-byte reliable op-code packets from one player to the other through the
//   relay (to every other player, and to a listed peer), against a raw ENet server that passes each packet
//   from the one connection to the other (the same topology with no tokens, sessions or packet format); the
//   relay holds 4095 connection slots as rotorstage-backend does by default, the raw server 64;
// - idle sessions: two-player sessions joined and left idle, with the relay thread's CPU time and the
//   process's memory per session;
// - logins per second with Argon2id at the interactive cost (one hash, one verification per login).
#include <enet/enet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "backend_store.h"
#include "bench_ratio.h"
#include "credentials.h"
#include "platform/backendwire/relay_packet.h"
#include "relay_server.h"

namespace {

using rs::backendwire::RelayKind;
using rs::backendwire::RelayPacket;

constexpr int kBatch = 1000;
constexpr std::size_t kPayloadBytes = 100;

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// A packet of the relay's own about the session (the streamed payloads start with 'x' or the Data kind).
bool IsControl(const ENetPacket* packet) {
    if (packet->dataLength == 0) return false;
    const auto kind = static_cast<RelayKind>(packet->data[0]);
    return kind == RelayKind::Joined || kind == RelayKind::Refused || kind == RelayKind::PeerConnected ||
           kind == RelayKind::PeerDisconnected;
}

/// One player's ENet host with its connection.
struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    int received = 0;
    std::vector<RelayPacket> control;

    bool Connect(int port) {
        host = enet_host_create(nullptr, 1, rs::backendwire::kRelayChannels, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = static_cast<enet_uint16>(port);
        peer = enet_host_connect(host, &a, rs::backendwire::kRelayChannels, 0);
        for (int i = 0; i < 500; ++i) {
            ENetEvent e;
            if (enet_host_service(host, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) return true;
        }
        return false;
    }
    void Send(const std::string& bytes) {
        enet_peer_send(peer, rs::backendwire::kReliableChannel,
                       enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void Pump(int timeoutMs) {
        ENetEvent e;
        int got = enet_host_service(host, &e, static_cast<enet_uint32>(timeoutMs));
        while (got > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // Streamed packets are counted unread on both sides of the comparison.
                RelayPacket p;
                if (!IsControl(e.packet)) {
                    ++received;
                } else if (rs::backendwire::DecodeRelayPacket({e.packet->data, e.packet->dataLength}, p)) {
                    control.push_back(p);
                }
                enet_packet_destroy(e.packet);
            }
            got = enet_host_check_events(host, &e);
        }
    }
    ~Client() {
        if (peer) enet_peer_disconnect_now(peer, 0);
        if (host) {
            enet_host_flush(host);
            enet_host_destroy(host);
        }
    }
};

/// The reference: an ENet server that hands every packet of one connection to every other connection.
struct RawForwarder {
    ENetHost* host = nullptr;
    std::atomic<bool> stop{false};
    std::thread thread;
    int port = 0;
    RawForwarder() {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        host = enet_host_create(&a, 64, rs::backendwire::kRelayChannels, 0, 0);
        port = host->address.port;
        thread = std::thread([this] {
            std::vector<ENetPeer*> peers;
            while (!stop) {
                ENetEvent e;
                int got = enet_host_service(host, &e, 5);
                while (got > 0) {
                    if (e.type == ENET_EVENT_TYPE_CONNECT) peers.push_back(e.peer);
                    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                        ENetPacket* out = enet_packet_create(e.packet->data, e.packet->dataLength,
                                                             e.packet->flags & ENET_PACKET_FLAG_RELIABLE);
                        bool sent = false;
                        for (ENetPeer* p : peers)
                            if (p != e.peer) sent |= enet_peer_send(p, e.channelID, out) == 0;
                        if (!sent) enet_packet_destroy(out);
                        enet_packet_destroy(e.packet);
                    }
                    got = enet_host_check_events(host, &e);
                }
            }
        });
    }
    ~RawForwarder() {
        stop = true;
        thread.join();
        enet_host_destroy(host);
    }
};

struct Fixture {
    Fixture() {
        enet_initialize();
        rs::backend::InitCredentials();
        dir =
            std::filesystem::temp_directory_path() / ("rotorstage-bench-backend-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::string error;
        store = std::make_unique<rs::backend::BackendStore>(
            rs::backend::OpenSqlite((dir / "bench.sqlite").string(), error), [](const std::string&) {});
        store->Open();
        relay = std::make_unique<rs::backend::RelayServer>(*store, "bench", Now, [](const std::string&) {});
        relayPort = relay->Bind("127.0.0.1", 0, 4095);
        relay->Start();
    }
    ~Fixture() {
        relay->Stop();
        std::filesystem::remove_all(dir);
    }
    /// A two-player session with both players joined; false when the relay refused.
    bool Join(const std::string& matchId, Client& a, Client& b) {
        Client* players[] = {&a, &b};
        for (int peer = 1; peer <= 2; ++peer) {
            const std::string token = rs::backend::RandomHex(24);
            store->PutGrant(
                {matchId, peer, "account" + std::to_string(peer), "player", 2, "bench", Now() + 3600});
            store->AttachToken(matchId, peer, rs::backend::TokenHash(token));
            Client& c = *players[peer - 1];
            if (!c.Connect(relayPort)) return false;
            RelayPacket join;
            join.kind = RelayKind::Join;
            join.bytes = token;
            c.Send(rs::backendwire::EncodeRelayPacket(join));
            for (int i = 0; i < 500 && c.control.empty(); ++i)
                c.Pump(5);
            if (c.control.empty() || c.control.front().kind != RelayKind::Joined) return false;
        }
        return true;
    }

    std::filesystem::path dir;
    std::unique_ptr<rs::backend::BackendStore> store;
    std::unique_ptr<rs::backend::RelayServer> relay;
    int relayPort = 0;
    RawForwarder raw;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Stream(benchmark::State& state, Client& from, Client& to, const std::string& packet) {
    for (auto _ : state) {
        to.received = 0;
        for (int i = 0; i < kBatch; ++i)
            from.Send(packet);
        enet_host_flush(from.host);
        while (to.received < kBatch) {
            from.Pump(0);
            to.Pump(1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RawEnetForward(benchmark::State& state) {
    static Client a, b;
    static const bool ready = a.Connect(Shared().raw.port) && b.Connect(Shared().raw.port);
    if (!ready) return state.SkipWithError("raw forwarder unreachable");
    for (int i = 0; i < 50; ++i) {
        a.Pump(1);
        b.Pump(1);
    }
    Stream(state, a, b, std::string(kPayloadBytes, 'x'));
}

/// Packets to every other player (no targets) or to the listed peer 2, 100 bytes on the wire either way.
void BM_Relay(benchmark::State& state) {
    static Client a, b;
    static const bool ready = Shared().Join("stream", a, b);
    if (!ready) return state.SkipWithError("relay refused the join");
    RelayPacket send;
    send.kind = RelayKind::Send;
    send.opCode = 1;
    if (state.range(0)) send.peers = {2};
    send.bytes = std::string(kPayloadBytes - 6 - send.peers.size(), 'x');
    Stream(state, a, b, rs::backendwire::EncodeRelayPacket(send));
}

void BM_Login(benchmark::State& state) {
    for (auto _ : state) {
        const std::string hash = rs::backend::HashPassword("a password of the usual length");
        benchmark::DoNotOptimize(rs::backend::VerifyPassword("a password of the usual length", hash));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawEnetForward)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_Relay)
    ->ArgName("listed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(9)
    ->UseRealTime();
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9)->UseRealTime();

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Two-player sessions joined and left idle: the relay's CPU share and the memory they take.
void IdleSessions(int sessions) {
    Fixture& f = Shared();
    const long before = ResidentKiB();
    std::vector<std::unique_ptr<Client>> clients;
    int joined = 0;
    for (int s = 0; s < sessions; ++s) {
        auto a = std::make_unique<Client>(), b = std::make_unique<Client>();
        if (!f.Join("idle" + std::to_string(s), *a, *b)) break;
        clients.push_back(std::move(a));
        clients.push_back(std::move(b));
        ++joined;
    }
    const long after = ResidentKiB();
    // Idle for 10 s: clients keep their connections alive; the process's CPU includes theirs, so the clients
    // are serviced in one loop and its share is measured apart.
    const double cpu0 = ProcessCpuSeconds();
    double clientCpu = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        const double c0 = ProcessCpuSeconds();
        for (auto& c : clients)
            c->Pump(0);
        clientCpu += ProcessCpuSeconds() - c0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double relayCpu = std::max(1e-6, ProcessCpuSeconds() - cpu0 - clientCpu);
    const double share = relayCpu / 10.0;
    std::printf(
        "idle sessions: %d two-player sessions joined (the relay's one ENet host holds 4095 connections); "
        "relay "
        "CPU %.1f%% of a core while idle, so %.0f sessions per core at this rate; memory %.1f KiB per "
        "session "
        "(players' hosts in this process included)\n",
        joined, share * 100, joined / share, joined ? double(after - before) / joined : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    Shared();
    using namespace rs::bench;
    const Samples t = RunInterleaved(argc, argv);
    auto median = [&](const char* name) { return SpreadOf(t.at(name)).median; };
    for (const char* relayed : {"BM_Relay/listed:0", "BM_Relay/listed:1"}) {
        if (!t.count("BM_RawEnetForward") || !t.count(relayed)) continue;
        std::printf(
            "relay%s: %.0f messages/s against raw ENet forwarding %.0f/s (medians); relay / raw ENet (min / "
            "median / max): %s (goal >= 0.8x)\n",
            std::string(relayed).back() == '1' ? " to a listed peer" : "", kBatch * 1e3 / median(relayed),
            kBatch * 1e3 / median("BM_RawEnetForward"),
            Format(RatioSpread(t, "BM_RawEnetForward", relayed)).c_str());
    }
    if (t.count("BM_Login"))
        std::printf(
            "logins (Argon2id interactive, one hash and one check): %s per login, %.1f logins/s per thread\n",
            Format(SpreadOf(t.at("BM_Login")), 1, " ms").c_str(), 1e3 / median("BM_Login"));
    IdleSessions(2000);
    benchmark::Shutdown();
}
