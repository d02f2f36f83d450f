// Message throughput: kind 1 (streamed transforms) built by a transform synchroniser's sampling step, and
// encoded and dispatched to the transform synchronisers of scenes of 16 and 256 streaming identities; kind
// 11 (remote procedures with arguments) dispatched to 16; each beside a baseline that only splits the same
// texts at "|" with std::string_view. Real-number text against snprintf("%.7G") / strtof on random bit
// patterns and on stage-sized values. Also counts heap allocations per message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/generic_network_transform.h"
#include "netsync/net_transport.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

// Heap allocations of this program so far (alloc_counter.cpp).
long HeapAllocationCount();

namespace rs {

// The receiver of the kind 11 messages. Its handler does very little, so the measured time is
// mostly that of getting the call to it.
class BenchHealth : public Component {
  public:
    float health = 100;
    static void Reflect(TypeBuilder<BenchHealth>& t) {
        // The registered name must match the text that EncodeKind11 writes, since the message
        // carries the procedure by name.
        t.Remote("RPC_ApplyDamage", &BenchHealth::RPC_ApplyDamage);
    }
    void RPC_ApplyDamage(const StringArray& args) {
        float amount = 0;
        // A missing or unreadable argument leaves health as it was. There is no lower limit, so
        // health goes on falling through a long run.
        if (!args.empty() && ParseReal(args[0], amount)) health -= amount;
    }
};
RS_COMPONENT(BenchHealth)

namespace {

// A world with one manager and the given number of identities, each with a child that carries a
// transform synchroniser. keys and names run parallel: entry i of both belongs to identity i.
struct Scene {
    std::unique_ptr<World> world;
    GenericNetworkManager* manager = nullptr;
    std::vector<std::string> keys;
    std::vector<std::string> names;

    explicit Scene(int identities) {
        WorldOptions options;
        options.logToStderr = false;
        world = std::make_unique<World>(options);
        manager = &world->CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
        for (int i = 0; i < identities; ++i) {
            SceneObject& o = world->CreateObject(std::to_string(i));
            o.AddComponent<GenericNetworkIdentity>().player = true;
            o.AddComponent<BenchHealth>();
            SceneObject& body = world->CreateObject("Body", &o.transform());
            body.AddComponent<GenericNetworkTransform>();
            // The identity's name joined to the child's: the object named "3" gives the key
            // "3_Body", which kind 1 messages use to name their target.
            keys.push_back(o.name + "_Body");
            names.push_back(o.name);
        }
        world->Step(0.02f);
        // Set by hand because no connection is made here: the manager is given a player id and
        // marked as having had its first message.
        manager->playerNetworkId = 1;
        manager->receivedFirstMessage = true;
    }
};

// The first three values are a position, the last three Euler angles in degrees.
struct Pose {
    float v[6];
};
// The fixed seed makes every benchmark work on the same 256 poses, so the build, the writer alone,
// the dispatch and the split handle the same numbers.
std::vector<Pose> Poses() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(-3.0f, 3.0f), angle(0.0f, 360.0f);
    std::vector<Pose> poses(256);
    for (Pose& p : poses)
        p = {{pos(random), pos(random), pos(random), angle(random), angle(random), angle(random)}};
    return poses;
}

// Nine fields in a fixed order: the kind, the key, three position values, three angles and a
// closing "null" text.
void EncodeKind1(std::string& out, const NetNumberFormat& format, const std::string& key, const Pose& p) {
    NetMessageWriter(out, format)
        .Kind(NetMessageKind::Transform)
        .Text(key)
        .Real(p.v[0])
        .Real(p.v[1])
        .Real(p.v[2])
        .Real(p.v[3])
        .Real(p.v[4])
        .Real(p.v[5])
        .Text("null");
}

void EncodeKind11(std::string& out, const NetNumberFormat& format, const std::string& name, float damage) {
    char amount[kNetMaxRealText];
    // Procedure arguments travel as text, so the damage is formatted first and written as a text
    // field; RPC_ApplyDamage parses it back at the other end.
    const std::size_t n = FormatReal(damage, format, amount);
    NetMessageWriter(out, format)
        .Kind(NetMessageKind::RpcArgsSimple)
        .Text(name)
        .Text("Movement_Transformer")
        .Text("RPC_ApplyDamage")
        .Text(std::string_view(amount, n));
}

// Returns one more than the number of bars: "a|b|" gives 3, the last field being empty, and an
// empty text gives 1. It reads no numbers and looks up no target, so it serves as a floor for the
// cost of parsing.
std::size_t SplitOnly(std::string_view text) {
    std::size_t fields = 1, from = 0;
    std::string_view last;
    while (true) {
        const std::size_t bar = text.find('|', from);
        last = text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
        // Each field is made observable, otherwise the compiler could drop the slicing and leave
        // only the search for bars.
        benchmark::DoNotOptimize(last);
        if (bar == std::string_view::npos) return fields;
        ++fields;
        // After a trailing bar this equals the text's length, which substr accepts and answers
        // with an empty view.
        from = bar + 1;
    }
}

// The keys are visited in a shuffled order, so that a larger scene also touches more memory per message.
void Kind1EncodeAndDispatch(benchmark::State& state, int identities) {
    Scene scene(identities);
    const auto poses = Poses();
    std::vector<std::size_t> order(scene.keys.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // A fixed seed again, so each repetition visits the identities in the same shuffled order.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::string buffer;
    std::size_t i = 0;
    // Taken after the scene, poses and order are built, so their allocations are left out. Growth
    // of the buffer is counted, but it spreads over all the iterations.
    const long before = HeapAllocationCount();
    for (auto _ : state) {
        // Both indices wrap separately: with 16 identities, i = 17 takes order[1] and poses[17].
        EncodeKind1(buffer, scene.manager->numberFormat, scene.keys[order[i % order.size()]],
                    poses[i % poses.size()]);
        scene.manager->HandleIncomingMessageHelper(buffer);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Allocations since the mark divided by the messages handled: 0 means the steady path does not
    // touch the heap, 1 means one allocation for each message.
    state.counters["allocs/msg"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
}
void BM_Kind1_Dispatch16(benchmark::State& state) {
    Kind1EncodeAndDispatch(state, 16);
}
// No unit is given, so times are in nanoseconds, which the rate helper in main counts on. That
// holds for every benchmark in this file.
BENCHMARK(BM_Kind1_Dispatch16)->Repetitions(12);
void BM_Kind1_Dispatch256(benchmark::State& state) {
    Kind1EncodeAndDispatch(state, 256);
}
BENCHMARK(BM_Kind1_Dispatch256)->Repetitions(12);

// A transport that only counts what it is handed.
class CountingTransport final : public NetTransport {
  public:
    // Only the sizes are added up, so the measured step contains no sending cost, and the total
    // gives the loop a result to keep.
    std::size_t bytes = 0;
    void SendToAll(std::string_view message, bool) override { bytes += message.size(); }
    void SendToPlayer(int, std::string_view message, bool) override { bytes += message.size(); }
};

// One sampling step of a moving helicopter's synchroniser: read the pose, compare it with the last sent one,
// build the message and hand it to the transport. The helicopter alternates between two poses.
void BM_Kind1_Build(benchmark::State& state) {
    // One identity is enough, and it leaves a single object called "Body" for Find to return.
    Scene scene(1);
    CountingTransport transport;
    scene.manager->SetMeshTransport(&transport);
    SceneObject& heli = *scene.world->Find("Body");
    auto& sync = *heli.GetComponent<GenericNetworkTransform>();
    const auto poses = Poses();
    std::size_t i = 0;
    const long before = HeapAllocationCount();
    for (auto _ : state) {
        // Successive iterations take successive poses from the set of 256, so the synchroniser
        // finds a changed pose to send.
        const Pose& p = poses[i++ % poses.size()];
        heli.transform().SetPositionAndRotation({p.v[0], p.v[1], p.v[2]},
                                                Quaternion::Euler(p.v[3], p.v[4], p.v[5]));
        // The world is not stepped inside the loop, so its time stands still. Putting the next
        // broadcast time below zero makes each call due.
        sync._nextBroadcastTime = -1;
        sync.SendData();
    }
    benchmark::DoNotOptimize(transport.bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocs/msg"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
    // transport is declared after scene and so destroyed before it. Detaching it here keeps the
    // manager from holding a pointer to a dead object while the world is torn down.
    scene.manager->SetMeshTransport(nullptr);
}
BENCHMARK(BM_Kind1_Build)->Repetitions(12);

// The same poses written with the message writer alone: the synchroniser's cost on top of the text.
void BM_Kind1_WriterBaseline(benchmark::State& state) {
    // The scene only supplies the number format and a key; no message is dispatched here.
    Scene scene(1);
    const auto poses = Poses();
    std::string buffer;
    std::size_t i = 0;
    for (auto _ : state) {
        EncodeKind1(buffer, scene.manager->numberFormat, scene.keys[0], poses[i++ % poses.size()]);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Kind1_WriterBaseline)->Repetitions(12);

void BM_Kind1_SplitBaseline(benchmark::State& state) {
    Scene scene(16);
    const auto poses = Poses();
    std::vector<std::string> texts;
    // All 256 texts are written beforehand, so the timed loop does nothing but split them. The 16
    // keys repeat through the set.
    for (std::size_t i = 0; i < poses.size(); ++i) {
        texts.emplace_back();
        EncodeKind1(texts.back(), {}, scene.keys[i % scene.keys.size()], poses[i]);
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitOnly(texts[i++ % texts.size()]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Kind1_SplitBaseline)->Repetitions(12);

void BM_Kind11_EncodeAndDispatch(benchmark::State& state) {
    Scene scene(16);
    std::string buffer;
    std::size_t i = 0;
    const long before = HeapAllocationCount();
    for (auto _ : state) {
        // The damage runs from 0.5 to 16.25 in steps of 0.25 and then starts again: i = 5 gives
        // 1.75, and so does i = 69. This varies the number text from message to message.
        EncodeKind11(buffer, scene.manager->numberFormat, scene.names[i % scene.names.size()],
                     0.5f + static_cast<float>(i % 64) * 0.25f);
        scene.manager->HandleIncomingMessageHelper(buffer);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocs/msg"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Kind11_EncodeAndDispatch)->Repetitions(12);

void BM_Kind11_SplitBaseline(benchmark::State& state) {
    Scene scene(16);
    std::vector<std::string> texts;
    // 64 is the cycle of the damage values and a multiple of the 16 names, so these texts repeat
    // the same name and damage sequence as the dispatch benchmark.
    for (std::size_t i = 0; i < 64; ++i) {
        texts.emplace_back();
        EncodeKind11(texts.back(), {}, scene.names[i % scene.names.size()],
                     0.5f + static_cast<float>(i) * 0.25f);
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitOnly(texts[i++ % texts.size()]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Kind11_SplitBaseline)->Repetitions(12);

// ---------------------------------------------------------------- real-number text

// Finite floats from random bit patterns (every magnitude alike), or positions, angles and speeds of a match.
std::vector<float> RealSample(bool bits) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> stage(-500.0f, 500.0f), small(-1.0f, 1.0f);
    std::vector<float> values;
    // Runs until exactly 1024 values are accepted, because the loops below index with & 1023 and
    // rely on that size.
    while (values.size() < 1024) {
        // Stage values mix scales: when the count so far is a multiple of 4 the value comes from
        // -1 to 1, otherwise from -500 to 500.
        const float f = bits ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                             : (values.size() % 4 == 0 ? small(random) : stage(random));
        // Random bits can also form infinities and NaNs. These are dropped and drawn again, which
        // is why the loop counts accepted values and not draws.
        if (std::isfinite(f)) values.push_back(f);
    }
    return values;
}

// Texts of the same values that the formatting loops use, since the seed is fixed; ParseReal and
// strtof thus read identical input. The 32 characters are ample: a text such as -1.234567E-38
// takes 13.
std::vector<std::string> RealTexts(bool bits) {
    std::vector<std::string> texts;
    for (float f : RealSample(bits)) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.7G", static_cast<double>(f));
        texts.emplace_back(buf);
    }
    return texts;
}

void FormatRealLoop(benchmark::State& state, bool bits) {
    const auto values = RealSample(bits);
    const NetNumberFormat format;
    char buf[kNetMaxRealText];
    std::size_t i = 0;
    // Only formatting is timed, as the values are ready and one buffer is reused. Masking with
    // 1023 wraps the index more cheaply than a division.
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatReal(values[i++ & 1023], format, buf));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void SnprintfLoop(benchmark::State& state, bool bits) {
    const auto values = RealSample(bits);
    char buf[32];
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof(buf), "%.7G", static_cast<double>(values[i++ & 1023])));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void ParseRealLoop(benchmark::State& state, bool bits) {
    const auto texts = RealTexts(bits);
    const NetNumberFormat format;
    float value = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseReal(texts[i++ & 1023], value, format));
        // The parsed number is kept observable as well as the success result, so the conversion
        // itself cannot be optimised away.
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void StrtofLoop(benchmark::State& state, bool bits) {
    const auto texts = RealTexts(bits);
    std::size_t i = 0;
    // strtof needs a terminated string, which c_str provides, whereas ParseReal is handed the
    // string itself.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtof(texts[i++ & 1023].c_str(), nullptr));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The eight wrappers pair each routine with its library counterpart, once on random bit patterns
// (true) and once on stage-sized values (false).
void BM_FormatReal_Bits(benchmark::State& state) {
    FormatRealLoop(state, true);
}
void BM_Snprintf_Bits(benchmark::State& state) {
    SnprintfLoop(state, true);
}
void BM_ParseReal_Bits(benchmark::State& state) {
    ParseRealLoop(state, true);
}
void BM_Strtof_Bits(benchmark::State& state) {
    StrtofLoop(state, true);
}
void BM_FormatReal_Stage(benchmark::State& state) {
    FormatRealLoop(state, false);
}
void BM_Snprintf_Stage(benchmark::State& state) {
    SnprintfLoop(state, false);
}
void BM_ParseReal_Stage(benchmark::State& state) {
    ParseRealLoop(state, false);
}
void BM_Strtof_Stage(benchmark::State& state) {
    StrtofLoop(state, false);
}
BENCHMARK(BM_FormatReal_Bits)->Repetitions(12);
BENCHMARK(BM_Snprintf_Bits)->Repetitions(12);
BENCHMARK(BM_ParseReal_Bits)->Repetitions(12);
BENCHMARK(BM_Strtof_Bits)->Repetitions(12);
BENCHMARK(BM_FormatReal_Stage)->Repetitions(12);
BENCHMARK(BM_Snprintf_Stage)->Repetitions(12);
BENCHMARK(BM_ParseReal_Stage)->Repetitions(12);
BENCHMARK(BM_Strtof_Stage)->Repetitions(12);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    // Nothing is built beforehand here: each benchmark makes its own scene or sample before its
    // timed loop.
    const rs::bench::Samples t = rs::bench::RunInterleaved(argc, argv);
    using rs::bench::Format;
    using rs::bench::RatioSpread;
    using rs::bench::Spread;
    using rs::bench::SpreadOf;
    // Turns nanoseconds per message into millions of messages a second: 250 ns gives 1e3 / 250 =
    // 4. The slowest time yields the lowest rate, so min and max change places. A benchmark left
    // out by a filter has no samples, and the greater-than-zero tests guard the divisions.
    auto rate = [&](const char* name) {
        const Spread ns = SpreadOf(t.count(name) ? t.at(name) : std::vector<double>{});
        return Spread{ns.max > 0 ? 1e3 / ns.max : 0, ns.median > 0 ? 1e3 / ns.median : 0,
                      ns.min > 0 ? 1e3 / ns.min : 0};
    };
    std::printf("\nmin / median / max over the repetitions:\n");
    // Compares time per message at two scene sizes: a value near 1 means that the cost hardly
    // grows when there are 16 times as many identities.
    std::printf("kind 1, 256 streaming identities against 16, time per message (goal <= 1.2): %s\n",
                Format(RatioSpread(t, "BM_Kind1_Dispatch256", "BM_Kind1_Dispatch16")).c_str());
    std::printf("kind 1 to 16 / 256 identities: %s / %s M messages/s per core (goal >= 1)\n",
                Format(rate("BM_Kind1_Dispatch16"), 2, "").c_str(),
                Format(rate("BM_Kind1_Dispatch256"), 2, "").c_str());
    std::printf("kind 1 built by a moving helicopter's synchroniser: %s M messages/s per core (goal >= 1)\n",
                Format(rate("BM_Kind1_Build"), 2, "").c_str());
    std::printf("kind 1 built by the synchroniser against the writer alone: %s its time\n",
                Format(RatioSpread(t, "BM_Kind1_Build", "BM_Kind1_WriterBaseline")).c_str());
    std::printf("kind 1 to 16 identities against splitting the text: %s its time\n",
                Format(RatioSpread(t, "BM_Kind1_Dispatch16", "BM_Kind1_SplitBaseline")).c_str());
    std::printf("kind 11 to 16 identities: %s M messages/s per core (goal >= 1)\n",
                Format(rate("BM_Kind11_EncodeAndDispatch"), 2, "").c_str());
    // The library routine comes first in each pair because its time is the numerator: a result of
    // 3 means that ours needs a third of the time.
    const std::pair<const char*, const char*> speedups[] = {{"BM_Snprintf_Bits", "BM_FormatReal_Bits"},
                                                            {"BM_Strtof_Bits", "BM_ParseReal_Bits"},
                                                            {"BM_Snprintf_Stage", "BM_FormatReal_Stage"},
                                                            {"BM_Strtof_Stage", "BM_ParseReal_Stage"}};
    for (const auto& [theirs, ours] : speedups)
        std::printf("%s speed-up over %s (goal >= 3): %s\n", ours, theirs,
                    Format(RatioSpread(t, theirs, ours)).c_str());
    benchmark::Shutdown();
}
