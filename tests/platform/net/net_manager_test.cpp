// The reliable-UDP layer on real sockets over loopback: the key handshake, peer numbering, both delivery
// methods, closing and renumbering, unconnected messages, and datagrams that are not ours.
#include "platform/net/net_manager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/net/net_data_writer.h"

namespace rs {
namespace {

// Drives NetManager objects over real loopback sockets, all from the test's own thread. A Recorder
// is the listener of a manager and turns its callbacks into strings and lists; Pair starts a host
// and a client with a Recorder apiece. PollUntil polls the managers in turn until a condition on
// those records holds, so the tests wait for events and not for fixed times. Both ends of a
// handshake have to be polled before either side's records can be trusted to show it. Raw sockets
// supply the datagrams that no manager would send.
constexpr auto kDeadline = std::chrono::seconds(10);

// Answers requests by comparing their key with acceptKey, so one type serves as host and as
// client. Peers are named by the id they have at the time of the callback, which can change later
// when an earlier peer leaves.
struct Recorder : NetEventListener {
    std::string acceptKey = "door_key";
    std::vector<std::string> events;
    std::vector<std::string> texts;
    // Pointers borrowed from the manager. OnPeerDisconnected takes a peer out again, but closing
    // it locally with DisconnectPeer reports nothing, so after that the pointer stays in this
    // list.
    std::vector<NetPeer*> connected;
    std::vector<std::pair<NetEndPoint, UnconnectedMessageType>> unconnected;

    void OnConnectionRequest(NetConnectionRequest& request) override {
        // Recorded before the key is judged, so a refused request shows up as well, for example
        // "request door_kez".
        events.push_back("request " + request.key());
        request.AcceptIfKey(acceptKey);
    }
    void OnPeerConnected(NetPeer& peer) override {
        events.push_back("connected " + std::to_string(peer.Id()));
        connected.push_back(&peer);
    }
    void OnPeerDisconnected(NetPeer& peer, DisconnectReason reason) override {
        events.push_back(std::string("disconnected ") + std::to_string(peer.Id()) + " " +
                         DisconnectReasonName(reason));
        std::erase(connected, &peer);
    }
    void OnNetworkReceive(NetPeer&, NetDataReader& reader, DeliveryMethod method) override {
        std::string_view text;
        EXPECT_EQ(reader.GetString(text), NetReadError::None);
        // The prefix keeps the two delivery methods apart in one list: "R r5" came reliable and
        // ordered, "S s5" came sequenced.
        texts.push_back((method == DeliveryMethod::ReliableOrdered ? "R " : "S ") + std::string(text));
    }
    void OnNetworkReceiveUnconnected(const NetEndPoint& from, NetDataReader&,
                                     UnconnectedMessageType type) override {
        unconnected.emplace_back(from, type);
    }
    void OnNetworkError(const NetEndPoint&, int error) override {
        events.push_back("error " + std::to_string(error));
    }
    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

/// Polls every manager until `done` holds; false after the deadline.
bool PollUntil(std::initializer_list<NetManager*> managers, const std::function<bool()>& done) {
    // A steady clock, so that setting the system time during a run neither cuts the wait short nor
    // stretches it.
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < until) {
        // The whole round of polls comes before the check, so `done` sees what each manager
        // delivered in this round.
        for (NetManager* m : managers)
            m->PollEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

NetEndPoint Loopback(int port) {
    return *NetEndPoint::Parse("127.0.0.1", port);
}

// Packs one string, the form Recorder::OnNetworkReceive reads back with GetString.
NetDataWriter Text(std::string_view text) {
    NetDataWriter w;
    w.Put(text);
    return w;
}

// The recorders are declared before the managers that report to them: members are built in order
// and destroyed in reverse, so the listeners outlive the managers.
struct Pair {
    Recorder hostEvents, clientEvents;
    NetManager host{hostEvents}, client{clientEvents};
    Pair() {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // LocalPort then tells which one to connect to.
        EXPECT_TRUE(host.Start(0)) << host.lastError();
        EXPECT_TRUE(client.Start(0)) << client.lastError();
        EXPECT_GT(host.LocalPort(), 0);
    }
};

TEST(NetManager, OnlyTheRightKeyConnectsAndPeersAreNumberedInConnectionOrder) {
    Pair p;
    Recorder secondEvents, strangerEvents;
    NetManager second(secondEvents), stranger(strangerEvents);
    ASSERT_TRUE(second.Start(0));
    ASSERT_TRUE(stranger.Start(0));
    NetPeer* first = p.client.Connect(Loopback(p.host.LocalPort()), "door_key");
    ASSERT_NE(first, nullptr);
    // Connect hands out the peer at once, before the host has answered; until then its id is -1.
    EXPECT_EQ(first->Id(), -1);
    // The first client is connected before the second one asks, which fixes the order the ids are
    // checked against.
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] { return p.clientEvents.Has("connected 0"); }));
    ASSERT_NE(second.Connect(Loopback(p.host.LocalPort()), "door_key"), nullptr);
    // The wrong key differs in its last letter. Connect still returns a peer, because the refusal
    // comes later from the host.
    ASSERT_NE(stranger.Connect(Loopback(p.host.LocalPort()), "door_kez"), nullptr);
    ASSERT_TRUE(PollUntil({&p.host, &second, &stranger}, [&] {
        // Ids are local to a manager: `second` calls the host its peer 0, while the host holds
        // `second` as peer 1. The stranger was never accepted, so its peer is closed with id -1.
        return secondEvents.Has("connected 0") && strangerEvents.Has("disconnected -1 ConnectionRejected");
    }));
    EXPECT_TRUE(p.hostEvents.Has("request door_kez"));
    ASSERT_EQ(p.host.ConnectedPeersCount(), 2u);
    EXPECT_EQ(p.host.ConnectedPeers()[0]->EndPoint().port, p.client.LocalPort());
    EXPECT_EQ(p.host.ConnectedPeers()[1]->EndPoint().port, second.LocalPort());
    EXPECT_EQ(p.host.ConnectedPeers()[1]->Id(), 1);
    EXPECT_EQ(stranger.ConnectedPeersCount(), 0u);
    EXPECT_EQ(std::count(strangerEvents.events.begin(), strangerEvents.events.end(), "connected 0"), 0);

    // The first one leaves: the host is told and the second moves up to id 0.
    p.client.DisconnectPeer(*first);
    // The closing side drops the peer within the call, without a poll; the host learns of it by
    // polling.
    EXPECT_EQ(p.client.ConnectedPeersCount(), 0u);
    ASSERT_TRUE(PollUntil({&p.host, &p.client, &second},
                          [&] { return p.hostEvents.Has("disconnected 0 RemoteConnectionClose"); }));
    ASSERT_EQ(p.host.ConnectedPeersCount(), 1u);
    EXPECT_EQ(p.host.ConnectedPeers()[0]->EndPoint().port, second.LocalPort());
    EXPECT_EQ(p.host.ConnectedPeers()[0]->Id(), 0);
    EXPECT_FALSE(p.clientEvents.Has("disconnected 0 DisconnectPeerCalled"))
        << "a local close reports nothing";

    second.Stop();
    ASSERT_TRUE(PollUntil({&p.host}, [&] { return p.host.ConnectedPeersCount() == 0; }));
    // The same text was logged when the first client left, so Has would pass on the old entry.
    // Looking at the last event proves that the second close was reported, with the new id 0.
    EXPECT_EQ(p.hostEvents.events.back(), "disconnected 0 RemoteConnectionClose");
}

TEST(NetManager, ReliableMessagesArriveInOrderAndSequencedOnesNeverGoBack) {
    Pair p;
    p.client.Connect(Loopback(p.host.LocalPort()), "door_key");
    // The two sides may learn of the connection in different polls, so each is waited for before
    // its list is used.
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] { return !p.clientEvents.connected.empty(); }));
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] { return !p.hostEvents.connected.empty(); }));
    NetPeer& toHost = *p.clientEvents.connected[0];
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(toHost.Send(Text("r" + std::to_string(i)), DeliveryMethod::ReliableOrdered));
        ASSERT_TRUE(toHost.Send(Text("s" + std::to_string(i)), DeliveryMethod::Sequenced));
        if (i % 20 == 0) p.client.PollEvents();
    }
    const std::string big(100000, 'x');  // fragmented by the library, delivered whole
    toHost.Send(Text(big), DeliveryMethod::ReliableOrdered);
    // The big message goes last on the ordered channel, so once it is here the 200 reliable ones
    // before it must be too.
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] {
        return !p.hostEvents.texts.empty() && p.hostEvents.texts.back() == "R " + big;
    }));
    int nextReliable = 0, lastSequenced = -1;
    for (const std::string& t : p.hostEvents.texts) {
        if (t.size() > 1000) continue;
        if (t[0] == 'R') {
            // An exact match with a running counter catches a lost, repeated or swapped message:
            // after "R r4" nothing but "R r5" passes.
            EXPECT_EQ(t, "R r" + std::to_string(nextReliable++));
        } else {
            // The text looks like "S s17"; dropping three characters leaves "17".
            const int n = std::stoi(t.substr(3));
            // Gaps are allowed, since sequenced messages may be lost: 3, 7, 8 passes, while 8, 7
            // or 8, 8 fails.
            EXPECT_GT(n, lastSequenced) << t;
            lastSequenced = n;
        }
    }
    EXPECT_EQ(nextReliable, 200);
    // The counter starts at -1, so this demands that at least one sequenced message arrived.
    EXPECT_GE(lastSequenced, 0);
}

TEST(NetManager, MessagesSentJustBeforeClosingArriveBeforeTheClose) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Stop" : "DisconnectPeer");
        Pair p;
        NetPeer* toHost = p.client.Connect(Loopback(p.host.LocalPort()), "door_key");
        ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] {
            return !p.clientEvents.connected.empty() && !p.hostEvents.connected.empty();
        }));
        // No poll runs between these sends and the close, so the messages have to survive the
        // closing call itself.
        for (const char* text : {"last 1", "last 2", "last 3"})
            ASSERT_TRUE(toHost->Send(Text(text), DeliveryMethod::ReliableOrdered));
        EXPECT_FALSE(toHost->Send(std::span<const std::uint8_t>{}, DeliveryMethod::ReliableOrdered))
            << "an empty packet is the closing notice";
        if (stop) {
            p.client.Stop();
        } else {
            p.client.DisconnectPeer(*toHost);
        }
        ASSERT_TRUE(PollUntil({&p.host, &p.client},
                              [&] { return p.hostEvents.Has("disconnected 0 RemoteConnectionClose"); }));
        // Compared after the disconnect was seen: all three are there by then, in order and once
        // each.
        EXPECT_EQ(p.hostEvents.texts, (std::vector<std::string>{"R last 1", "R last 2", "R last 3"}));
        EXPECT_EQ(p.host.ConnectedPeersCount(), 0u);
    }
}

/// Sends raw datagrams to a loopback port from a socket of its own.
void SendRaw(int port, const std::vector<std::string>& datagrams) {
    // The socket has a port of its own, so to the host these datagrams come from a sender that is
    // none of its peers.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    for (const std::string& d : datagrams)
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(NetManager, DiscoveryRequestsReachOnlyAManagerThatAnswersThemAndAnswersAlwaysDo) {
    Pair p;
    const std::uint8_t body[1] = {1};
    const std::string request = std::string("rsnetum\x01\x01\x01", 10);
    ASSERT_TRUE(p.client.SendDiscoveryResponse(body, Loopback(p.host.LocalPort())));
    SendRaw(p.host.LocalPort(), {request});
    // Two datagrams were sent but one entry is expected: the response is reported although
    // discovery is off, the request is not.
    ASSERT_TRUE(PollUntil({&p.host}, [&] { return p.hostEvents.unconnected.size() == 1; }));
    EXPECT_EQ(p.hostEvents.unconnected[0].first.port, p.client.LocalPort());
    EXPECT_EQ(p.hostEvents.unconnected[0].second, UnconnectedMessageType::DiscoveryResponse);

    p.host.discoveryEnabled = true;
    SendRaw(p.host.LocalPort(), {request});
    ASSERT_TRUE(PollUntil({&p.host}, [&] { return p.hostEvents.unconnected.size() == 2; }));
    EXPECT_EQ(p.hostEvents.unconnected[1].second, UnconnectedMessageType::DiscoveryRequest);
    // Unconnected messages leave no connection request or error behind. The streamed front() is
    // evaluated only if the check fails, when the list does have an element.
    EXPECT_TRUE(p.hostEvents.events.empty()) << p.hostEvents.events.front();
}

TEST(NetManager, DatagramsThatAreNotOursAreIgnoredAndConnectionsStayUp) {
    Pair p;
    p.client.Connect(Loopback(p.host.LocalPort()), "door_key");
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] {
        return !p.clientEvents.connected.empty() && !p.hostEvents.connected.empty();
    }));
    // Lengths are given explicitly where they matter: the last string is made of zero bytes, at
    // which a plain C string would end.
    const std::vector<std::string> junk = {
        "",
        "x",
        std::string(2000, '\xff'),
        std::string("rsnetum\x01\x07", 9),                           // our mark, unknown type
        std::string("rsnetum\x01\x01", 9) + std::string(5000, 'a'),  // our mark, too long
        std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12)};
    SendRaw(p.host.LocalPort(), junk);
    // Sent after the junk, so its arrival shows that the host still serves the connection.
    p.clientEvents.connected[0]->Send(Text("still here"), DeliveryMethod::ReliableOrdered);
    ASSERT_TRUE(PollUntil({&p.host, &p.client}, [&] { return !p.hostEvents.texts.empty(); }));
    EXPECT_EQ(p.hostEvents.texts[0], "R still here");
    EXPECT_TRUE(p.hostEvents.unconnected.empty());
    EXPECT_EQ(p.host.ConnectedPeersCount(), 1u);
}

TEST(NetManager, StartAndConnectRefuseWhatCannotWork) {
    Recorder a, b;
    NetManager first(a), second(b);
    ASSERT_TRUE(first.Start(0));
    EXPECT_FALSE(second.Start(first.LocalPort()));
    EXPECT_NE(second.lastError().find("cannot open UDP port " + std::to_string(first.LocalPort())),
              std::string::npos)
        << second.lastError();
    // Ports have 16 bits, so 65535 is the highest.
    EXPECT_FALSE(second.Start(70000));
    EXPECT_EQ(second.Connect(Loopback(first.LocalPort()), "k"), nullptr) << "not running";
    // The failed attempts above must leave the manager able to start.
    ASSERT_TRUE(second.Start(0));
    EXPECT_EQ(second.Connect(Loopback(first.LocalPort()), std::string(NetManager::kMaxKeyBytes + 1, 'k')),
              nullptr);
    EXPECT_FALSE(first.Start(0)) << "already running";
}

TEST(NetEndPoint, ParsesDottedAddressesAndPortsOnly) {
    struct Case {
        std::string text;
        bool ok;
        std::string shown;
    };
    // A port left out becomes 0, but a written port must lie in 1 to 65535 with nothing after it.
    // Host names are not resolved, and an address needs all four parts.
    const Case cases[] = {{"198.18.0.2:5000", true, "198.18.0.2:5000"},
                          {"127.0.0.1", true, "127.0.0.1:0"},
                          {"127.0.0.1:0", false, ""},
                          {"127.0.0.1:65536", false, ""},
                          {"127.0.0.1:5x", false, ""},
                          {"localhost:5000", false, ""},
                          {"1.2.3:5000", false, ""},
                          {"", false, ""}};
    for (const Case& c : cases) {
        const auto e = NetEndPoint::Parse(c.text);
        EXPECT_EQ(e.has_value(), c.ok) << c.text;
        if (e) {
            EXPECT_EQ(e->ToString(), c.shown);
        }
    }
}

}  // namespace
}  // namespace rs
