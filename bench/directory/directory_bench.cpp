// Requests per second of the directory's list request against a cpp-httplib hello-world server, both on
// loopback in this process and asked over one kept-alive connection each; and the page time with 10,000
// listed matches at the first and the last page.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench_ratio.h"
#include "directory_server.h"
#include "platform/http/digest.h"

namespace {

// The servers' settings and PageTarget must use the same value, since the hash in each request is
// computed from it.
constexpr const char* kSecret = "bench-secret";
constexpr int kListed = 10000;

// Wall-clock seconds, used both to stamp the stored entries and as the servers' clock, so the two
// share one time base.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// A server on a thread of its own, stopped with the fixture.
struct Served {
    std::thread thread;
    int port = 0;
};

struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / ("rotorstage-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        small = std::make_unique<rs::directory::MatchStore>((dir / "small.sqlite").string(), 3600);
        large = std::make_unique<rs::directory::MatchStore>((dir / "large.sqlite").string(), 3600);
        const double now = Now();
        // Twenty entries fill exactly one page of 20, so BM_ListPage asks for a full page from a
        // store that holds nothing else.
        for (int i = 0; i < 20; ++i)
            small->Put(Entry(i), now);
        for (int i = 0; i < kListed; ++i)
            large->Put(Entry(i), now);
        rs::directory::DirectorySettings settings;
        settings.secret = kSecret;
        smallServer = std::make_unique<rs::directory::DirectoryServer>(settings, *small, Now,
                                                                       [](const std::string&) {});
        largeServer = std::make_unique<rs::directory::DirectoryServer>(settings, *large, Now,
                                                                       [](const std::string&) {});
        hello.set_tcp_nodelay(true);  // as the directory server does
        hello.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("Hello World!", "text/plain");
        });
        // Binding before the thread starts makes the port known here, without waiting for the
        // thread to report it. The two directory servers follow the same order.
        helloPort = hello.bind_to_any_port("127.0.0.1");
        helloThread = std::thread([this] { hello.listen_after_bind(); });
        smallPort = smallServer->Bind("127.0.0.1", 0);
        smallThread = std::thread([this] { smallServer->Run(); });
        largePort = largeServer->Bind("127.0.0.1", 0);
        largeThread = std::thread([this] { largeServer->Run(); });
    }
    // Each thread sits in its server's loop until that server is stopped, so the stops come before
    // the joins. The joins must finish before the members are destroyed, because destroying a
    // joinable std::thread ends the process.
    ~Fixture() {
        hello.stop();
        smallServer->Stop();
        largeServer->Stop();
        helloThread.join();
        smallThread.join();
        largeThread.join();
        std::filesystem::remove_all(dir);
    }
    // Builds the entry from its index alone, so runs list the same data. Index 1234 gives host
    // number 1234 % 250 = 234 in both addresses and port 7000 + 234 = 7234. Index 234 gives the
    // same three values, so the name and the proof are what tell entries apart.
    static rs::directory::MatchEntry Entry(int i) {
        rs::directory::MatchEntry e;
        e.name = "Match " + std::to_string(i);
        e.proof = rs::Md5Hex(std::to_string(i));
        e.publicAddress = "203.0.113." + std::to_string(i % 250);
        e.localAddress = "192.168.1." + std::to_string(i % 250);
        e.port = 7000 + i % 1000;
        e.playerCount = 1;
        e.maxPlayerCount = 4;
        e.extraInfo = "duel";
        return e;
    }
    // The hash covers the offset's decimal text followed by the secret, so both uses of the offset
    // come from one string. For the last page that text is "9980".
    static std::string PageTarget(int offset) {
        const std::string o = std::to_string(offset);
        return "/matchdatabase.php?function=requestmatches&offset=" + o + "&hash=" + rs::Md5Hex(o + kSecret);
    }

    std::filesystem::path dir;
    // Declared before the servers, which are constructed with references to these stores; members
    // are destroyed in reverse order, so the servers go first.
    std::unique_ptr<rs::directory::MatchStore> small, large;
    std::unique_ptr<rs::directory::DirectoryServer> smallServer, largeServer;
    httplib::Server hello;
    std::thread helloThread, smallThread, largeThread;
    int helloPort = 0, smallPort = 0, largePort = 0;
};

// Built on the first call and destroyed at program exit. main calls it before running anything,
// which keeps filling the 10,000-entry store out of the measurements.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Times one GET per iteration over a single client and checks that the body contains `expect`, so
// an error page or the wrong page cannot count as a fast answer. The client is new for each call
// of a benchmark function, not for each request.
void Run(benchmark::State& state, int port, const std::string& target, const char* expect) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto res = client.Get(target.c_str());
        if (!res || res->status != 200 || res->body.find(expect) == std::string::npos) {
            // A run marked this way is left out of the samples by RunInterleaved. SkipWithError
            // does not leave the loop by itself, hence the break.
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HelloWorld(benchmark::State& state) {
    Run(state, Shared().helloPort, "/hello", "Hello");
}
void BM_ListPage(benchmark::State& state) {
    Run(state, Shared().smallPort, Fixture::PageTarget(0), "Success");
}
void BM_Page10000First(benchmark::State& state) {
    // The first page holds entries 0 to 19, so its last name is expected. The closing % ends the
    // name, so that "Match 190" would not pass for it.
    Run(state, Shared().largePort, Fixture::PageTarget(0), "Match 19%");
}
// Offset 10000 - 20 = 9980 selects entries 9980 to 9999, and the last of them must be in the
// answer.
void BM_Page10000Last(benchmark::State& state) {
    Run(state, Shared().largePort, Fixture::PageTarget(kListed - 20), "Match 9999%");
}

// The store alone, each page asked a second later than the one before, so that none comes from the cache.
void BM_StorePage10000LastUncached(benchmark::State& state) {
    double now = Now();
    for (auto _ : state) {
        now += 1.0;
        // Calls the store directly on the benchmark's thread, so no HTTP, hash check or server
        // thread is in this figure.
        benchmark::DoNotOptimize(Shared().large->PageText(kListed - 20, 20, now));
    }
}

// The unit matters to main, which divides 1e6 by these times to get requests per second and prints
// the others as us.
BENCHMARK(BM_HelloWorld)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_ListPage)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_Page10000First)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_Page10000Last)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_StorePage10000LastUncached)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    Shared();
    using namespace rs::bench;
    const Samples t = RunInterleaved(argc, argv);
    // at() throws for a name with no samples, so this is called only after count() has confirmed
    // the name; a command-line filter can leave benchmarks out.
    auto median = [&](const char* name) { return SpreadOf(t.at(name)).median; };
    if (t.count("BM_HelloWorld") && t.count("BM_ListPage")) {
        // A median of 250 us becomes 1e6 / 250 = 4000 requests/s. Hello world is the numerator of
        // the ratio, so 90 us against 100 us for the list gives 0.90x, and higher is better for
        // the directory.
        std::printf(
            "list request (20 listed, page of 20): %.0f requests/s against hello world %.0f/s (medians); "
            "hello world / list (min / median / max): %s (goal >= 0.9x)\n",
            1e6 / median("BM_ListPage"), 1e6 / median("BM_HelloWorld"),
            Format(RatioSpread(t, "BM_HelloWorld", "BM_ListPage")).c_str());
    }
    if (t.count("BM_Page10000First") && t.count("BM_Page10000Last") &&
        t.count("BM_StorePage10000LastUncached")) {
        std::printf(
            "10,000 listed (min / median / max): first page %s, last page %s per request; the last page from "
            "the store without the page cache %s\n",
            Format(SpreadOf(t.at("BM_Page10000First")), 0, " us").c_str(),
            Format(SpreadOf(t.at("BM_Page10000Last")), 0, " us").c_str(),
            Format(SpreadOf(t.at("BM_StorePage10000LastUncached")), 0, " us").c_str());
    }
    benchmark::Shutdown();
}
