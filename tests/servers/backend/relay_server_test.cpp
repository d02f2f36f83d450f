// The backend's real-time relay in this process, on loopback with a real store: what it passes on reaches
// a player even when the relay stops right after.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backend_store.h"
#include "credentials.h"
#include "relay_server.h"
#include "testing/relay_test_client.h"
#include "testing/test_world.h"

namespace rs::backend {
namespace {

using backendwire::RelayKind;
using rs::testing::RelayTestClient;

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class RelayServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitCredentials());
        std::string error;
        store_ = std::make_unique<BackendStore>(OpenSqlite(dir_.path() + "/relay.sqlite", error),
                                                [](const std::string&) {});
        ASSERT_TRUE(store_->Open()) << error;
        relay_ = std::make_unique<RelayServer>(*store_, "test", Now, [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_ += line + "\n";
            logged_.notify_all();
        });
        port_ = relay_->Bind("127.0.0.1", 0, 16);
        ASSERT_GT(port_, 0);
        relay_->Start();
    }

    /// Seats the client at `peer` of a two-player match and waits until it has joined.
    bool Seat(RelayTestClient& client, int peer) {
        const std::string token = RandomHex(24);
        store_->PutGrant({"m1", peer, "account" + std::to_string(peer), "player", 2, "test", Now() + 600});
        store_->AttachToken("m1", peer, TokenHash(token));
        if (!client.Connect(port_)) return false;
        client.SendJoin(token);
        return client.Wait(RelayKind::Joined).has_value();
    }

    /// Services `client` until the relay has logged `text`.
    bool ServiceUntilLogged(RelayTestClient& client, const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::unique_lock lock(mutex_);
                if (logged_.wait_for(lock, std::chrono::milliseconds(5),
                                     [&] { return log_.find(text) != std::string::npos; }))
                    return true;
            }
            client.Pump(0.005);
        }
        return false;
    }

    std::string Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    rs::testing::TempDir dir_;
    std::unique_ptr<BackendStore> store_;
    std::unique_ptr<RelayServer> relay_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable logged_;
    std::string log_;
};

TEST_F(RelayServerTest, APacketPassedOnRightBeforeTheRelayStopsArrivesBeforeTheClose) {
    RelayTestClient ann, bob;
    ASSERT_TRUE(Seat(ann, 1));
    ASSERT_TRUE(Seat(bob, 2));
    ASSERT_TRUE(ann.Wait(RelayKind::PeerConnected));
    ann.SendPacket(1, "last words", true, {2});
    // The relay handles one player's packets in order: once ann's echo is back, bob's packet is queued.
    ann.SendPacket(1, "echo", true, {1});
    ASSERT_TRUE(ann.Wait(RelayKind::Data));

    // Bob takes nothing until the relay has closed his connection: a close that overtook the packet, or
    // arrived with it, would lose it.
    std::thread stopping([&] { relay_->Stop(); });
    const bool closing = ServiceUntilLogged(ann, "relay: stopping; closing 2 connections");
    for (int i = 0; i < 2000 && !(ann.Disconnected() && bob.Disconnected()); ++i) {
        ann.Pump(0.005);
        bob.Pump(0.005);
    }
    stopping.join();
    ASSERT_TRUE(closing) << Log();
    EXPECT_TRUE(bob.Disconnected());
    const auto lastWords = bob.Wait(RelayKind::Data, 0);
    ASSERT_TRUE(lastWords) << Log();
    EXPECT_EQ(lastWords->bytes, "last words");
    EXPECT_EQ(lastWords->peer, 1);
}

}  // namespace
}  // namespace rs::backend
