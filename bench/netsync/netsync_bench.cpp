// Message throughput: kind 1 (streamed transforms) and kind 11 (remote procedures with arguments) encoded
// and dispatched to a scene of 16 identities, each beside a baseline that only splits the same texts at "|"
// with std::string_view; and real-number text against snprintf("%.7G") / strtof. Also counts heap
// allocations per dispatched message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

// Heap allocations of this program so far (alloc_counter.cpp).
long HeapAllocationCount();

namespace rs {

// Reads the kind 1 messages addressed to it as a transform synchroniser does: key, position, angles.
class BenchTransformSync : public NetworkSynchroniser {
  public:
    std::string key;
    Vector3 position, angles;
    void MessageReceived(std::string_view data) override {
        std::string_view k;
        if (!NetField(data, 1, k) || k != key) return;
        NetFields f = SplitNetFields(data);
        if (f.count < 9) return;
        ParseReal(f[2], position.x);
        ParseReal(f[3], position.y);
        ParseReal(f[4], position.z);
        ParseReal(f[5], angles.x);
        ParseReal(f[6], angles.y);
        ParseReal(f[7], angles.z);
    }
};
RS_COMPONENT(BenchTransformSync)

class BenchHealth : public Component {
  public:
    float health = 100;
    static void Reflect(TypeBuilder<BenchHealth>& t) {
        t.Remote("RPC_ApplyDamage", &BenchHealth::RPC_ApplyDamage);
    }
    void RPC_ApplyDamage(const StringArray& args) {
        float amount = 0;
        if (!args.empty() && ParseReal(args[0], amount)) health -= amount;
    }
};
RS_COMPONENT(BenchHealth)

namespace {

constexpr int kIdentities = 16;

struct Scene {
    std::unique_ptr<World> world;
    GenericNetworkManager* manager = nullptr;
    std::vector<std::string> keys;
    std::vector<std::string> names;

    Scene() {
        WorldOptions options;
        options.logToStderr = false;
        world = std::make_unique<World>(options);
        manager = &world->CreateObject("NetworkManager").AddComponent<GenericNetworkManager>();
        for (int i = 0; i < kIdentities; ++i) {
            SceneObject& o = world->CreateObject(std::to_string(i));
            o.AddComponent<GenericNetworkIdentity>().player = true;
            o.AddComponent<BenchHealth>();
            SceneObject& body = world->CreateObject("Body", &o.transform());
            auto& sync = body.AddComponent<BenchTransformSync>();
            sync.key = o.name + "_Body";
            sync.nIdentity = o.GetComponent<GenericNetworkIdentity>();
            manager->objectTransformList.emplace_back(&sync);
            keys.push_back(sync.key);
            names.push_back(o.name);
        }
        world->Step(0.02f);
        manager->playerNetworkId = 1;
        manager->receivedFirstMessage = true;
    }
};

struct Pose {
    float v[6];
};
std::vector<Pose> Poses() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(-3.0f, 3.0f), angle(0.0f, 360.0f);
    std::vector<Pose> poses(256);
    for (Pose& p : poses)
        p = {{pos(random), pos(random), pos(random), angle(random), angle(random), angle(random)}};
    return poses;
}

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
    const std::size_t n = FormatReal(damage, format, amount);
    NetMessageWriter(out, format)
        .Kind(NetMessageKind::RpcArgsSimple)
        .Text(name)
        .Text("Movement_Transformer")
        .Text("RPC_ApplyDamage")
        .Text(std::string_view(amount, n));
}

std::size_t SplitOnly(std::string_view text) {
    std::size_t fields = 1, from = 0;
    std::string_view last;
    while (true) {
        const std::size_t bar = text.find('|', from);
        last = text.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
        benchmark::DoNotOptimize(last);
        if (bar == std::string_view::npos) return fields;
        ++fields;
        from = bar + 1;
    }
}

void BM_Kind1_EncodeAndDispatch(benchmark::State& state) {
    Scene scene;
    const auto poses = Poses();
    std::string buffer;
    std::size_t i = 0;
    const long before = HeapAllocationCount();
    for (auto _ : state) {
        EncodeKind1(buffer, scene.manager->numberFormat, scene.keys[i % kIdentities],
                    poses[i % poses.size()]);
        scene.manager->HandleIncomingMessageHelper(buffer);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocs/msg"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Kind1_EncodeAndDispatch);

void BM_Kind1_SplitBaseline(benchmark::State& state) {
    Scene scene;
    const auto poses = Poses();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        texts.emplace_back();
        EncodeKind1(texts.back(), {}, scene.keys[i % kIdentities], poses[i]);
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitOnly(texts[i++ % texts.size()]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Kind1_SplitBaseline);

void BM_Kind11_EncodeAndDispatch(benchmark::State& state) {
    Scene scene;
    std::string buffer;
    std::size_t i = 0;
    const long before = HeapAllocationCount();
    for (auto _ : state) {
        EncodeKind11(buffer, scene.manager->numberFormat, scene.names[i % kIdentities],
                     0.5f + static_cast<float>(i % 64) * 0.25f);
        scene.manager->HandleIncomingMessageHelper(buffer);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["allocs/msg"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Kind11_EncodeAndDispatch);

void BM_Kind11_SplitBaseline(benchmark::State& state) {
    Scene scene;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 64; ++i) {
        texts.emplace_back();
        EncodeKind11(texts.back(), {}, scene.names[i % kIdentities], 0.5f + static_cast<float>(i) * 0.25f);
    }
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitOnly(texts[i++ % texts.size()]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Kind11_SplitBaseline);

// ---------------------------------------------------------------- real-number text

std::vector<float> RealSample() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> stage(-500.0f, 500.0f), small(-1.0f, 1.0f);
    std::vector<float> values(1024);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 4 == 0 ? small(random) : stage(random);
    return values;
}

std::vector<std::string> RealTexts() {
    std::vector<std::string> texts;
    for (float f : RealSample()) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.7G", static_cast<double>(f));
        texts.emplace_back(buf);
    }
    return texts;
}

void BM_FormatReal(benchmark::State& state) {
    const auto values = RealSample();
    const NetNumberFormat format;
    char buf[kNetMaxRealText];
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatReal(values[i++ & 1023], format, buf));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatReal);

void BM_Snprintf7G(benchmark::State& state) {
    const auto values = RealSample();
    char buf[32];
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof(buf), "%.7G", static_cast<double>(values[i++ & 1023])));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Snprintf7G);

void BM_ParseReal(benchmark::State& state) {
    const auto texts = RealTexts();
    const NetNumberFormat format;
    float value = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseReal(texts[i++ & 1023], value, format));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseReal);

void BM_Strtof(benchmark::State& state) {
    const auto texts = RealTexts();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strtof(texts[i++ & 1023].c_str(), nullptr));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Strtof);

}  // namespace
}  // namespace rs

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct RatioReporter : benchmark::ConsoleReporter {
        std::map<std::string, double> seconds;  // real time per item
        std::map<std::string, double> allocs;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                if (r.iterations == 0) continue;
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
                if (auto it = r.counters.find("allocs/msg"); it != r.counters.end())
                    allocs[r.benchmark_name()] = it->second;
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.seconds;
    auto have = [&](const char* a, const char* b) {
        return t.count(a) && t.count(b) && t[a] > 0 && t[b] > 0;
    };
    for (const char* kind : {"Kind1", "Kind11"}) {
        const std::string ours = std::string("BM_") + kind + "_EncodeAndDispatch";
        const std::string base = std::string("BM_") + kind + "_SplitBaseline";
        if (!have(ours.c_str(), base.c_str())) continue;
        std::printf(
            "%s: %.2f M messages/s per core encoded and dispatched to 16 identities (goal >= 1.0), "
            "%.2f allocations per message; split-only baseline %.1f M/s, ours takes %.1fx its time\n",
            kind, 1e-6 / t[ours], reporter.allocs[ours], 1e-6 / t[base], t[ours] / t[base]);
    }
    if (have("BM_FormatReal", "BM_Snprintf7G"))
        std::printf("real text: FormatReal is %.2fx as fast as snprintf(\"%%.7G\") (goal >= 2)\n",
                    t["BM_Snprintf7G"] / t["BM_FormatReal"]);
    if (have("BM_ParseReal", "BM_Strtof"))
        std::printf("real text: ParseReal is %.2fx as fast as strtof (goal >= 2)\n",
                    t["BM_Strtof"] / t["BM_ParseReal"]);
    benchmark::Shutdown();
}
