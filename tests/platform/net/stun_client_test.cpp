// The STUN client against Debian's stund on loopback (127.0.0.1 with 127.0.0.2 as its second address),
// a server that never answers, and answers that are not what was asked for.
#include "platform/net/stun_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "testing/test_world.h"

namespace rs {
namespace {

// Runs StunClient against three kinds of peer: a forked stund process, a bound socket that nobody
// reads, and byte vectors given straight to ParseBindingResponse. Stund uses PortFree to choose
// its ports, and LoopbackQuery supplies waits short enough for a silent server to be given up on
// quickly. Queries run either blocking, through Query, or in the background, through Start, where
// the result comes back while the world is being stepped.
constexpr const char* kStund = "/usr/sbin/stund";

// Finds out by binding, which fails if the address and port are taken. The probe socket is closed
// again before returning, so that stund can bind the port itself.
bool PortFree(const char* ip, int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

/// stund on two free ports of 127.0.0.1 and 127.0.0.2, stopped when the object goes.
class Stund {
  public:
    Stund() {
        std::mt19937 random(std::random_device{}());
        // Goes round again when a port was taken or fork failed; a running child ends the loop.
        for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
            // Gives an even number from 20000 to 20000 + 19999 * 2 = 59998, so primary + 1 stays a
            // valid port.
            const int primary = 20000 + static_cast<int>(random() % 20000) * 2;
            // stund is given two addresses and two ports, so all four combinations have to be
            // free.
            if (!PortFree("127.0.0.1", primary) || !PortFree("127.0.0.1", primary + 1) ||
                !PortFree("127.0.0.2", primary) || !PortFree("127.0.0.2", primary + 1)) {
                continue;
            }
            port_ = primary;
            pid_ = fork();
            if (pid_ == 0) {
                const std::string p = std::to_string(primary), o = std::to_string(primary + 1);
                // The argument list is variadic, so its end must be a null of pointer type. On
                // success execl does not return.
                execl(kStund, "stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", p.c_str(), "-o", o.c_str(),
                      static_cast<char*>(nullptr));
                // Reached if stund could not be started. _exit leaves at once, without running the
                // exit handlers or flushing the buffers copied from the test process.
                _exit(127);
            }
        }
    }
    ~Stund() {
        // The check matters: kill with -1, the initial value, would signal every process this user
        // may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the child, which would otherwise stay a zombie until the test process ends.
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    // Stays 0 if no attempt found free ports, which the test checks for.
    int port_ = 0;
};

StunQuery LoopbackQuery(int serverPort) {
    StunQuery q;
    q.serverHost = "127.0.0.1";
    q.serverPort = serverPort;
    q.bindAddress = *NetEndPoint::Parse("127.0.0.1", 0);
    q.firstWaitMs = 50;
    q.longestWaitMs = 200;
    q.sends = 5;
    return q;
}

TEST(StunClient, ReportsTheNatTypeAndPublicEndPointFromStund) {
    if (access(kStund, X_OK) != 0) GTEST_SKIP() << "needs Debian's stun-server (stund)";
    Stund server;
    ASSERT_GT(server.port(), 0);
    std::atomic<bool> cancel{false};
    StunQuery q = LoopbackQuery(server.port());
    q.bindAddress = *NetEndPoint::Parse("127.0.0.1", 0);
    StunResult r;
    for (int attempt = 0; attempt < 20; ++attempt) {  // stund may still be starting
        r = StunClient::Query(q, cancel);
        if (r.publicEndPoint) break;
    }
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.publicEndPoint);
    // Nothing stands between loopback and the server: the mapped address is our own, and the answer to the
    // change request (from 127.0.0.2) gets through.
    EXPECT_EQ(StunNatTypeName(r.natType), std::string("OpenInternet"));
    EXPECT_EQ(r.publicEndPoint->AddressText(), "127.0.0.1");
    // The query bound port 0, so the system chose the port and its value cannot be known here.
    EXPECT_GT(r.publicEndPoint->port, 0);
}

TEST(StunClient, NoAnswerIsUdpBlockedAndAnUnnamedServerIsAnError) {
    std::atomic<bool> cancel{false};
    // Bound but never read. A closed port could make the system report it unreachable, whereas
    // this one just stays silent.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);  // a port that swallows everything
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The bind asked for port 0; this reads back the port the system chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    StunResult blocked = StunClient::Query(LoopbackQuery(ntohs(a.sin_port)), cancel);
    ::close(fd);
    // Silence is a finding, not a failure: natType carries it and error stays empty. The
    // unresolved host below is reported through error instead.
    EXPECT_TRUE(blocked.error.empty()) << blocked.error;
    EXPECT_EQ(blocked.natType, StunNatType::UdpBlocked);
    EXPECT_FALSE(blocked.publicEndPoint);

    StunQuery unnamed = LoopbackQuery(3478);
    unnamed.serverHost = "";
    EXPECT_NE(StunClient::Query(unnamed, cancel).error.find("does not resolve"), std::string::npos);
}

TEST(StunClient, TheResultReachesTheFrameThroughTheCompletionQueueAndAStoppedQueryNeverDoes) {
    auto world = testing::MakeWorld();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const StunQuery q = LoopbackQuery(ntohs(a.sin_port));

    // Declared outside the block, since the callbacks hold references to them and the client must
    // be gone first. Plain ints will do because the result is delivered through the world's
    // completion queue.
    int results = 0, frames = 0;
    {
        StunClient client;
        client.Start(q, world->completions(), [&](const StunResult& r) {
            ++results;
            EXPECT_EQ(r.natType, StunNatType::UdpBlocked);
        });
        EXPECT_TRUE(client.IsRunning());
        while (results == 0 && frames < 100000) {  // frames go on while the worker waits for the server
            world->Step(1.0f / 60.0f);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(results, 1);
        // Shows that stepping the world did not block while the query waited.
        EXPECT_GT(frames, 10);

        // Reuses the client for a second query, then leaves the block at once, so its destructor
        // has to stop a query still in progress.
        client.Start(q, world->completions(), [&](const StunResult&) { ++results; });
    }  // stopped while it waits
    ::close(fd);
    // Gives a completion that was wrongly queued the chance to run before the count is checked.
    world->StepFrames(3);
    EXPECT_EQ(results, 1);
}

TEST(StunClient, AnswersThatAreNotTheBindingResponseAskedForAreRefused) {
    std::vector<std::uint8_t> id(16, 7);
    // Builds a message as type, length, the 16-byte id and the attributes, with both numbers high
    // byte first. lengthDelta makes the length field lie: 24 bytes of attributes with a delta of 4
    // claim 28.
    auto message = [&](std::uint16_t type, std::vector<std::uint8_t> attributes, int lengthDelta = 0) {
        std::vector<std::uint8_t> m = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)};
        const int length = static_cast<int>(attributes.size()) + lengthDelta;
        m.push_back(static_cast<std::uint8_t>(length >> 8));
        m.push_back(static_cast<std::uint8_t>(length));
        m.insert(m.end(), id.begin(), id.end());
        m.insert(m.end(), attributes.begin(), attributes.end());
        return m;
    };
    // The port is stored high byte first: 0x13, 0x88 is 19 * 256 + 136 = 5000. In the next vector
    // 0x0d, 0x97 is 3479.
    const std::vector<std::uint8_t> mapped = {0, 1, 0, 8, 0, 1, 0x13, 0x88, 198, 18, 0, 7};
    const std::vector<std::uint8_t> changed = {0, 5, 0, 8, 0, 1, 0x0d, 0x97, 127, 0, 0, 2};
    std::vector<std::uint8_t> both = mapped;
    both.insert(both.end(), changed.begin(), changed.end());
    std::optional<NetEndPoint> m, c;
    ASSERT_TRUE(StunClient::ParseBindingResponse(message(0x0101, both), id, m, c));
    EXPECT_EQ(m->ToString(), "198.18.0.7:5000");
    EXPECT_EQ(c->ToString(), "127.0.0.2:3479");

    auto otherId = message(0x0101, both);
    // The id fills bytes 4 to 19, so this changes the id and nothing else.
    otherId[10] ^= 1;
    // Keeps 6 of 12 bytes: the attribute still claims 8 bytes of value but 2 follow. The message
    // length itself is right, so the fault lies in the attribute alone.
    const std::vector<std::uint8_t> cut(mapped.begin(), mapped.begin() + 6);
    std::vector<std::uint8_t> mappedThenCut = mapped;
    mappedThenCut.insert(mappedThenCut.end(), changed.begin(), changed.begin() + 6);
    const std::vector<std::vector<std::uint8_t>> refused = {
        message(0x0111, both),           // an error response
        message(0x0101, both, 4),        // length beyond the datagram
        message(0x0101, cut),            // an attribute cut short
        message(0x0101, mappedThenCut),  // a good address, then an attribute cut short
        otherId,
        {1, 1, 0, 0},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(StunClient::ParseBindingResponse(r, id, m, c)) << ::testing::PrintToString(r);
        // In the first round m and c still hold the addresses from the accepted response above, so
        // this also demands that a refusal clears them.
        EXPECT_FALSE(m || c) << "a refused response gave an address: " << ::testing::PrintToString(r);
    }
}

}  // namespace
}  // namespace rs
