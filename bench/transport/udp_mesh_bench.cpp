// The UDP mesh transport against raw ENet in the same run: the round trip of a 32-byte reliable message on
// loopback (p50 and p99), messages per second from 8 peers to a host, and the memory of a connected peer.
// Both sides poll the same way: one service of each end per round, nothing else in between.
#include <enet/enet.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "bench_ratio.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/content_library.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/net/net_manager.h"
#include "transport/udp_mesh_manager.h"
#include "transport/use_upnp.h"

namespace rs {

// Streamed state (kind 8, as the animators send it) reaches this synchroniser under its key "0_C": the host
// answers a ping with a pong, the joiner counts pongs, the host counts the load.
class BenchCounter : public NetworkSynchroniser {
  public:
    static void Reflect(TypeBuilder<BenchCounter>&) {}
    // Both counts only grow over a session, so callers compare a reading with an earlier one
    // instead of expecting zero.
    long pongs = 0, loads = 0;
    void MessageReceived(std::string_view data) override {
        // In "8|0_C|Ping|..." the key ends with the bar at index 5, so the word is the four
        // characters from index 6. The message must have at least six characters, because substr
        // throws when its start lies past the end.
        if (data.substr(6, 4) == "Ping") {
            world().Instance<GenericNetworkManager>()->SendString("8|0_C|Pong|0123456789abcdefghijk", true);
        } else if (data.substr(6, 4) == "Pong") {
            ++pongs;
        } else {
            // Whatever is neither a ping nor a pong counts as load, and no answer goes back.
            ++loads;
        }
    }
};
RS_COMPONENT(BenchCounter)

namespace {

// Eleven characters of header and 21 of filler. The raw side tells the two messages apart by index
// 7 alone, the second letter of the word: 'i' in Ping, 'o' in Load. A new wording has to keep that
// difference and the length of 32.
constexpr const char* kPing = "8|0_C|Ping|0123456789abcdefghijk";  // 32 bytes
constexpr const char* kLoad = "8|0_C|Load|0123456789abcdefghijk";
// One iteration of the load benchmark therefore sends 8 * 32 = 256 messages.
constexpr int kPeers = 8, kBurst = 32;

using Clock = std::chrono::steady_clock;
// A message that has not arrived after this is lost: the run reports an error instead of waiting forever.
constexpr auto kPatience = std::chrono::seconds(5);

// Binding to port 0 makes the system pick an unused port, which is then read back from the socket.
// The temporary host has to be destroyed before the caller can bind a host of its own to that
// number.
int FreePort() {
    ENetAddress a{ENET_HOST_ANY, 0};
    ENetHost* h = enet_host_create(&a, 1, 1, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(h->socket, &bound);
    enet_host_destroy(h);
    return bound.port;
}

// ---- raw ENet

void Service(ENetHost* host, const std::function<void(ENetEvent&)>& onEvent) {
    ENetEvent e;
    // A timeout of 0 makes the call return at once, so the loop drains what is ready and ends on 0
    // (no event) or a negative result (failure).
    while (enet_host_service(host, &e, 0) > 0) {
        onEvent(e);
        // ENet hands ownership of a received packet to the application. It is freed right after
        // the callback, which therefore must not keep the pointer.
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
    // enet_peer_send only queues. Flushing here sends the answers queued by the callback now
    // rather than in the next round.
    enet_host_flush(host);
}

// One server host and one single-peer host per client, all driven from the calling thread. The
// session owns the hosts; the peer pointers belong to them and die with them.
struct RawSession {
    ENetHost* server = nullptr;
    std::vector<ENetHost*> clients;
    std::vector<ENetPeer*> toServer;
    // Filled in the order in which connections arrive, which need not be the order of clients. It
    // serves as a count, not as an index.
    std::vector<ENetPeer*> atServer;
    // The first is counted at the server, pings included; the second is the sum over all clients.
    long received = 0, echoes = 0;

    ENetAddress address{ENET_HOST_ANY, 0};

    // Passing false for connect creates the hosts but leaves them unconnected, so that
    // ReportMemory can take its baseline between the two stages.
    explicit RawSession(int peers, bool connect = true) {
        address.port = static_cast<enet_uint16>(FreePort());
        // ENet allocates the whole table of 64 peer slots here, before any connection, so it does
        // not show up in the heap growth measured across Connect.
        server = enet_host_create(&address, 64, 3, 0, 0);
        for (int i = 0; i < peers; ++i)
            clients.push_back(enet_host_create(nullptr, 1, 3, 0, 0));
        if (connect) Connect();
    }
    void Connect() {
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = address.port;
        for (ENetHost* c : clients)
            toServer.push_back(enet_host_connect(c, &to, 3, 0));
        // The two ends finish the handshake at different moments, so both are checked: the server
        // by its connect events, the clients by their peer state. Polling inside the loop is what
        // moves the handshake forward, since no other thread services the hosts.
        while (atServer.size() < clients.size() || !AllConnected())
            Poll();
    }
    ~RawSession() {
        for (ENetHost* c : clients)
            enet_host_destroy(c);
        enet_host_destroy(server);
    }
    bool AllConnected() const {
        return std::all_of(toServer.begin(), toServer.end(),
                           [](ENetPeer* p) { return p->state == ENET_PEER_STATE_CONNECTED; });
    }
    // The server is serviced before the clients. A ping queued by Send leaves in the client half
    // of one call, so the server can answer it in the next call at the earliest, and the clients,
    // coming second, can pick the answer up in that same call.
    void Poll() {
        Service(server, [&](ENetEvent& e) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) atServer.push_back(e.peer);
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                ++received;
                if (e.packet->data[7] == 'i') {  // a ping: answer it
                    // The answer is the ping text again, equal in size to the mesh's pong. Clients
                    // count any received packet without reading it, so this cannot start an
                    // endless exchange.
                    enet_peer_send(e.peer, 0, enet_packet_create(kPing, 32, ENET_PACKET_FLAG_RELIABLE));
                }
            }
        });
        // The comparison adds 1 for a received packet and 0 for connect or disconnect events.
        for (ENetHost* c : clients)
            Service(c, [&](ENetEvent& e) { echoes += e.type == ENET_EVENT_TYPE_RECEIVE; });
    }
    // The length is fixed, so text must point to at least 32 bytes. ENet copies them into the
    // packet, which stays queued until the client is next serviced.
    void Send(int peer, const char* text) {
        enet_peer_send(toServer[peer], 0, enet_packet_create(text, 32, ENET_PACKET_FLAG_RELIABLE));
    }
};

// ---- the mesh transport: a host world and joiner worlds in the LanLink scene

struct MeshSession {
    std::shared_ptr<ContentLibrary> content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    // Index 0 is the host and index i the i-th joiner, here and in the two vectors below, which
    // hold plain pointers to things living in these worlds. Holding each World by unique_ptr keeps
    // its address fixed while the vector grows.
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<UdpMeshManager*> meshes;
    std::vector<BenchCounter*> echoes;

    int port = FreePort();

    explicit MeshSession(int peers, NetworkType type, bool connect = true) {
        // The bound is inclusive because the host needs a world too: 8 peers make 9 worlds.
        for (int i = 0; i <= peers; ++i) {
            WorldOptions o;
            o.content = content;
            o.logToStderr = false;
            worlds.push_back(std::make_unique<World>(o));
            World& w = *worlds.back();
            w.LoadSceneNow("LanLink");
            DirectConnectionMatchmaking::UseUPnP::Instance(w).port = port;
            auto* session = w.Instance<GenericNetworkManager>();
            session->maxPlayersPerRoom = peers + 1;
            session->allowPlayerSpawning = false;  // the spawns are the game's, not the transport's
            // The counter streams for player 0's object, as an animator on a child of it would.
            SceneObject& owner = w.CreateObject("0");
            auto& identity = owner.AddComponent<GenericNetworkIdentity>();
            identity.player = true;
            auto& counter = w.CreateObject("C", &owner.transform()).AddComponent<BenchCounter>();
            counter.nIdentity = &identity;
            session->objectAnimatorList.Add(counter);
            echoes.push_back(&counter);
            meshes.push_back(w.Instance<UdpMeshManager>());
            meshes.back()->networkType = type;
            w.Step(1.0f / 60.0f);
        }
        if (connect) Connect();
    }
    void Connect() {
        // The host sits at index 0, so it is started before any joiner tries to connect.
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            auto* session = worlds[i]->Instance<GenericNetworkManager>();
            if (i == 0) {
                meshes[0]->StartServer();
                session->playerNetworkId = 0;
            } else {
                meshes[i]->connectToIP->SetText("127.0.0.1");
                meshes[i]->connectToPort->SetText(std::to_string(port));
                meshes[i]->ConnectToServer(false);
                session->playerNetworkId =
                    static_cast<int>(i);  // the id the host would give; spawning is off
            }
        }
        // With 9 managers the host must list 8 peers before the first test lets go (8 + 1 < 9 is
        // false). As in the raw session, polling within the loop is what advances the connections.
        while (meshes[0]->ourPeers().size() + 1 < meshes.size() || !AllConnected())
            Poll();
    }
    // Skips the host and asks each joiner for at least one peer. In the Mesh type this does not
    // wait for joiners to be linked with one another.
    bool AllConnected() const {
        return std::all_of(meshes.begin() + 1, meshes.end(),
                           [](UdpMeshManager* m) { return !m->ourPeers().empty(); });
    }
    // Only the transport managers are updated. The worlds are not stepped, which keeps the cost of
    // a game frame out of the timings.
    void Poll() {
        for (UdpMeshManager* m : meshes)
            m->Update();
    }
    // Peers are numbered from 0 as in RawSession, but meshes[0] is the host, so peer 0 is
    // meshes[1].
    void Send(int peer, const char* text) { meshes[peer + 1]->SendString(text, true, 0); }
    // Reads the joiner behind peer 0, the one RoundTrips sends from.
    long Pongs() const { return echoes[1]->pongs; }
    long Loads() const { return echoes[0]->loads; }
};

// Per-repetition percentiles, kept by benchmark name.
std::map<std::string, std::vector<std::pair<double, double>>> gPercentiles;
// Messages per second of each repetition, by benchmark name.
std::map<std::string, std::vector<double>> gRates;

// Both transports run through this same loop. The echoes callable must return a running count that
// rises when an answer arrives; only one ping is under way at a time, so any change in it ends the
// wait.
template <class S, class Echoes>
void RoundTrips(benchmark::State& state, S& session, Echoes echoes, const char* name) {
    std::vector<double> samples;
    samples.reserve(4096);
    for (auto _ : state) {
        const long before = echoes(session);
        const auto start = Clock::now();
        session.Send(0, kPing);
        while (echoes(session) == before) {
            session.Poll();
            if (Clock::now() - start > kPatience) {
                state.SkipWithError("no answer to a ping");
                // Leaving here records no percentiles for the repetition, so the raw and mesh
                // lists can differ in length; main stops at the shorter one.
                return;
            }
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    // For the 2000 iterations registered below these are samples[1000] and samples[1980]. The
    // division rounds down, so the index stays inside the vector.
    const double p50 = samples[samples.size() / 2], p99 = samples[samples.size() * 99 / 100];
    gPercentiles[name].emplace_back(p50, p99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
}

void BM_RoundTripRawEnet(benchmark::State& state) {
    RawSession s(1);
    RoundTrips(
        state, s, [](RawSession& r) { return r.echoes; }, "raw");
}

void BM_RoundTripUdpMesh(benchmark::State& state) {
    MeshSession s(1, NetworkType::ServerClient);
    RoundTrips(
        state, s, [](MeshSession& m) { return m.Pongs(); }, "mesh");
}

template <class S, class Count>
void Load(benchmark::State& state, S& session, Count received, const char* name) {
    long messages = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // The count carries over from earlier iterations, so the goal is set relative to its
        // present value.
        const long target = received(session) + kPeers * kBurst;
        for (int p = 0; p < kPeers; ++p)
            for (int i = 0; i < kBurst; ++i)
                session.Send(p, kLoad);
        // Patience is measured from the end of each burst's sending, so the length of the whole
        // run does not use it up.
        const auto burst = Clock::now();
        while (received(session) < target) {
            session.Poll();
            if (Clock::now() - burst > kPatience) {
                state.SkipWithError("a burst did not arrive");
                return;
            }
        }
        messages += kPeers * kBurst;
    }
    // The clock covers queueing as well as polling: 1000 iterations give 256,000 messages divided
    // by the total wall time.
    gRates[name].push_back(static_cast<double>(messages) /
                           std::chrono::duration<double>(Clock::now() - start).count());
    state.SetItemsProcessed(messages);
}

void BM_EightPeersRawEnet(benchmark::State& state) {
    RawSession s(kPeers);
    Load(
        state, s, [](RawSession& r) { return r.received; }, "raw");
}

void BM_EightPeersUdpMesh(benchmark::State& state) {
    MeshSession s(kPeers, NetworkType::Mesh);  // every message to the host, none relayed
    Load(
        state, s, [](MeshSession& m) { return m.Loads(); }, "mesh");
}

// Fixed iteration counts stop the library from choosing its own, so each percentile rests on 2000
// samples and each rate on the same number of messages.
BENCHMARK(BM_RoundTripRawEnet)->Iterations(2000)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripUdpMesh)->Iterations(2000)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightPeersRawEnet)->Iterations(1000)->Repetitions(21)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightPeersUdpMesh)->Iterations(1000)->Repetitions(21)->Unit(benchmark::kMicrosecond);

// Bytes currently handed out by glibc's malloc. Freed blocks no longer count, so the difference of
// two readings is net growth.
std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// Heap taken by connecting 8 peers to a host (both ends live in this process), per peer.
void ReportMemory() {
    RawSession raw(kPeers, false);
    std::size_t before = HeapInUse();
    raw.Connect();
    // The cast comes before the division so that a heap that shrank gives a negative number
    // instead of a huge unsigned one.
    const long rawBytes = static_cast<long>(HeapInUse() - before) / kPeers;
    // The raw session is still alive here, so its memory is in both of the following readings and
    // cancels out. The worlds and scenes are built before the baseline for the same reason.
    MeshSession mesh(kPeers, NetworkType::ServerClient, false);
    before = HeapInUse();
    mesh.Connect();
    const long meshBytes = static_cast<long>(HeapInUse() - before) / kPeers;
    std::printf("heap per connected peer (both ends): raw ENet %ld bytes, UDP mesh %ld bytes\n", rawBytes,
                meshBytes);
}

// Takes a copy, so the caller's order survives. The vector must not be empty; with an even count
// the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void PrintRatio(const char* what, std::vector<double> ratios, const char* goal) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: min %.3f median %.3f max %.3f (goal %s)\n", what, ratios.front(), Median(ratios),
                ratios.back(), goal);
}

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    // ENet has to be initialised before the first host is created, which happens inside the
    // benchmarks.
    enet_initialize();
    rs::bench::RunInterleaved(argc, argv);
    // operator[] adds an empty list when a benchmark was filtered out, so the loops below run zero
    // times. Adding the second key leaves the first reference valid, as std::map does not move its
    // elements.
    const auto& raw = rs::gPercentiles["raw"];
    const auto& mesh = rs::gPercentiles["mesh"];
    std::vector<double> p50, p99;
    // Repetition i of one side is compared with repetition i of the other. Above 1 means the mesh
    // is slower here, while for the rates further down it means the mesh is faster.
    for (std::size_t i = 0; i < std::min(raw.size(), mesh.size()); ++i) {
        p50.push_back(mesh[i].first / raw[i].first);
        p99.push_back(mesh[i].second / raw[i].second);
    }
    if (!p50.empty()) {
        rs::PrintRatio("round trip p50, UDP mesh / raw ENet", p50, "<= 1.1");
        rs::PrintRatio("round trip p99, UDP mesh / raw ENet", p99, "<= 1.25");
    }
    const auto& rawRates = rs::gRates["raw"];
    const auto& meshRates = rs::gRates["mesh"];
    std::vector<double> rates;
    for (std::size_t i = 0; i < std::min(rawRates.size(), meshRates.size()); ++i)
        rates.push_back(meshRates[i] / rawRates[i]);
    if (!rates.empty())
        rs::PrintRatio("messages per second from 8 peers, UDP mesh / raw ENet", rates, ">= 0.9");
    rs::ReportMemory();
    return 0;
}
