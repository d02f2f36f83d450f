// The relay service in-process with a clock the test sets, and plain ENet clients as its hosts and clients:
// creating, listing and joining matches, the traffic passed between a host and its clients, and the
// refusals of bad control requests and bad connections, each with its log line.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "directory_server.h"
#include "relay_service.h"

namespace rs::directory {
namespace {

using Query = std::multimap<std::string, std::string>;

/// One ENet connection to the relay, serviced by the test.
class RawPeer {
  public:
    // Starting the connection merely queues the handshake, so the constructor services the host
    // until the connect event arrives or two seconds pass. The outcome is kept in connected_ for
    // the test to check; the constructor itself fails nothing.
    explicit RawPeer(int port) {
        host_ = enet_host_create(nullptr, 1, RelayProtocol::kChannels, 0, 0);
        ENetAddress at{};
        enet_address_set_host_ip(&at, "127.0.0.1");
        at.port = static_cast<enet_uint16>(port);
        peer_ = enet_host_connect(host_, &at, RelayProtocol::kChannels, 0);
        connected_ = Until([this] { return up_; });
    }
    ~RawPeer() {
        // ENet raises no event for this kind of disconnect and waits for no answer, which suits a
        // destructor that services nothing more. After a disconnect was seen, peer_ is null and
        // the step is skipped.
        if (peer_ && up_) enet_peer_disconnect_now(peer_, 0);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    bool connected() const { return connected_; }
    // ENet copies the bytes into the packet, so a temporary string may be passed. Sending only
    // queues the packet; the flush puts it on the wire without waiting for the next Service. It
    // must not be called once the disconnect has been seen, since peer_ is null from then on.
    void Send(const std::string& bytes, bool reliable = true, int channel = 0) {
        enet_peer_send(
            peer_, static_cast<enet_uint8>(channel),
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
        enet_host_flush(host_);
    }
    void Hello(RelayOp op, const RelayMatchTicket& t) {
        Send(RelayProtocol::HelloFrame(op, t.networkId, t.token));
    }
    /// Services the connection until the condition holds or two seconds pass.
    bool Until(const std::function<bool()>& condition) {
        // This deadline runs on the real clock, not on the now_ the relay is given, so moving the
        // test's time does not shorten the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The condition is tested before any servicing: when it already holds, nothing is read
        // from the network. Tests rely on that when they look at what has arrived so far.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Service(5);
        }
        return true;
    }
    void Service(int ms) {
        ENetEvent e;
        // A result of zero means no event within the time, and a negative one an error; both count
        // as nothing happened. One call handles at most one event, so callers loop.
        if (enet_host_service(host_, &e, static_cast<enet_uint32>(ms)) <= 0) return;
        if (e.type == ENET_EVENT_TYPE_CONNECT) up_ = true;
        // The event's data is the number the relay gave when it disconnected the peer, which is
        // read as the refusal. ENet has reset the peer by now, so the pointer is cleared to keep
        // the destructor from using it.
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            up_ = false;
            peer_ = nullptr;
            refusal = static_cast<RelayRefusal>(e.data);
            gone = true;
        }
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            // A received packet belongs to the receiver, so its bytes are copied out before it is
            // destroyed.
            frames.emplace_back(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
            enet_packet_destroy(e.packet);
        }
    }
    /// The next frame received, decoded; waits for it.
    std::optional<RelayFrame> Next() {
        // An empty result covers a timeout as well as a frame that does not decode.
        if (!Until([this] { return !frames.empty(); })) return std::nullopt;
        // The bytes go into a member so that they outlive both the pop and this call. The next
        // call replaces them, so read a frame before asking for another.
        last_ = frames.front();
        frames.pop_front();
        return RelayProtocol::Decode(last_);
    }
    // Frames that arrive during the wait are still collected, so a test can check afterwards what
    // came before the disconnect.
    bool WaitGone() {
        return Until([this] { return gone; });
    }
    /// Leaves after what it sent (a disconnect at once would drop it on the relay's side).
    bool Leave() {
        // ENet holds this disconnect back until the queued packets have gone out. WaitGone then
        // services the connection until it has ended, after which the destructor has nothing left
        // to disconnect.
        enet_peer_disconnect_later(peer_, 0);
        return WaitGone();
    }

    // Undecoded frames in order of arrival. The list is open to the tests because some check that
    // nothing more, or exactly one frame, is left in it.
    std::deque<std::string> frames;
    bool gone = false;
    RelayRefusal refusal = RelayRefusal::kNone;

  private:
    // The peer is part of the host and goes with it; only the host is destroyed. While up_ follows
    // the connection, connected_ keeps the constructor's result even after a disconnect.
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool up_ = false, connected_ = false;
    std::string last_;
};

// The relay runs beside the test: control requests go straight to Handle, traffic goes over
// loopback through RawPeer. Its clock and log callbacks can run while the test does, which is why
// now_ is atomic and log_ has a mutex.
class RelayServiceTest : public ::testing::Test {
  protected:
    RelayServiceTest()
        : relay_(
              Settings(), [this] { return now_.load(); },
              [this](const std::string& l) {
                  std::lock_guard lock(logMutex_);
                  log_.push_back(l);
              }) {
        // Bind comes before Start and returns the port the system chose, as the settings ask for
        // port 0. Every RawPeer connects to this number.
        port_ = relay_.Bind();
        relay_.Start();
    }
    // The limits are low so that tests reach them quickly: four matches from one address, packets
    // of 1024 bytes, a backlog of 8192 bytes, and 30 seconds to connect, which tests pass by
    // moving now_ by 31.
    static RelaySettings Settings() {
        RelaySettings s;
        s.port = 0;
        s.maxMatchesPerAddress = 4;
        s.maxPacketBytes = 1024;
        s.maxQueuedBytes = 8 * 1024;
        s.connectSeconds = 30.0;
        return s;
    }
    // The size counts the host, so the default of 3 leaves room for two clients. An empty password
    // makes the match open to all.
    static Query Create(const std::string& name, const std::string& size = "3",
                        const std::string& password = "") {
        return {{"function", "creatematch"},
                {"name", name},
                {"size", size},
                {"advertise", "1"},
                {"password", password},
                {"publicaddress", "127.0.0.1"},
                {"privateaddress", "10.0.0.5"},
                {"score", "0"},
                {"domain", "0"}};
    }
    // Pages are counted from 0, and filterprivate set to 1 leaves out matches that have a
    // password.
    static Query List(int page = 0, const std::string& filter = "", const std::string& pageSize = "6") {
        return {{"function", "listmatches"},
                {"page", std::to_string(page)},
                {"pagesize", pageSize},
                {"name", filter},
                {"filterprivate", "1"},
                {"score", "0"},
                {"domain", "0"}};
    }
    static Query Join(std::uint64_t id, const std::string& password = "") {
        return {{"function", "joinmatch"},
                {"networkid", std::to_string(id)},
                {"password", password},
                {"publicaddress", ""},
                {"privateaddress", ""},
                {"score", "0"},
                {"domain", "0"}};
    }
    DirectoryAnswer Call(const Query& q, const std::string& from = "127.0.0.1") {
        return relay_.Handle(q, from);
    }
    // A refusal is recorded as a test failure, and the caller then goes on with an empty ticket.
    RelayMatchTicket Ticket(const Query& q) {
        const DirectoryAnswer a = Call(q);
        EXPECT_EQ(a.status, 200) << a.body;
        return RelayProtocol::ParseTicket(a.body).value_or(RelayMatchTicket{});
    }
    std::vector<std::string> ListedNames(const Query& q) {
        std::vector<std::string> names;
        const auto list = RelayProtocol::ParseMatchList(Call(q).body);
        EXPECT_TRUE(list.has_value());
        for (const auto& m : list.value_or(RelayMatchList{}).matches)
            names.push_back(m.name + " " + std::to_string(m.currentSize) + "/" + std::to_string(m.maxSize));
        return names;
    }
    /// A connected host of a new match.
    std::unique_ptr<RawPeer> Host(const std::string& name, RelayMatchTicket& outTicket,
                                  const std::string& size = "3") {
        // Returns after the welcome has arrived, so the match can be listed and joined from then
        // on. The checks are EXPECT because gtest's ASSERT cannot be used in a function that
        // returns a value.
        outTicket = Ticket(Create(name, size));
        auto host = std::make_unique<RawPeer>(port_);
        host->Hello(RelayOp::kHelloHost, outTicket);
        const auto welcome = host->Next();
        EXPECT_TRUE(welcome && welcome->op == RelayOp::kWelcome && welcome->connectionId == 0);
        return host;
    }
    /// Two clients joined to the host's match, in order.
    void SeatClients(RawPeer& host, const RelayMatchTicket& ticket, std::unique_ptr<RawPeer> (&clients)[2]) {
        // One client is seated completely before the next begins, which fixes their ids at 1 and
        // 2. Reading the host's notice of each arrival also leaves its queue empty, so the next
        // frame a test reads there is its own.
        for (auto& client : clients) {
            client = std::make_unique<RawPeer>(port_);
            client->Hello(RelayOp::kHelloClient, Ticket(Join(ticket.networkId)));
            const auto welcome = client->Next();
            EXPECT_TRUE(welcome && welcome->op == RelayOp::kWelcome);
            const auto joined = host.Next();
            EXPECT_TRUE(joined && joined->op == RelayOp::kPeerJoined);
        }
    }
    static void ExpectLastWordsThenClosed(RawPeer& client, RelayRefusal why) {
        // This wait collects whatever reached the client before the disconnect. Exactly one frame
        // must be there, so both a lost packet and an extra one show up.
        EXPECT_TRUE(client.WaitGone());
        EXPECT_EQ(client.refusal, why);
        ASSERT_EQ(client.frames.size(), 1u) << "the packet sent before the close was lost";
        EXPECT_EQ(RelayProtocol::Decode(client.frames.front())->payload, "last words");
    }
    bool Logged(const std::string& line) {
        // The line may be written a moment after the event that a test saw, so the log is polled
        // for up to two seconds. The lock is released before each sleep, otherwise the relay could
        // hardly get in to write.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
            {
                std::lock_guard lock(logMutex_);
                for (const auto& l : log_)
                    if (l.find(line) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The clock and the log are declared before relay_ because its callbacks use them; being
    // destroyed in reverse order, they outlast it.
    std::atomic<double> now_{1000.0};
    std::mutex logMutex_;
    std::vector<std::string> log_;
    RelayService relay_;
    int port_ = -1;
};

TEST_F(RelayServiceTest, AHostAndItsClientsExchangeTrafficThroughTheRelay) {
    ASSERT_GT(port_, 0);
    RelayMatchTicket hostTicket;
    EXPECT_TRUE(ListedNames(List()).empty()) << "nothing is listed before its host arrives";
    auto host = Host("Table Top & Co", hostTicket);
    EXPECT_EQ(ListedNames(List()), std::vector<std::string>{"Table Top & Co 1/3"});

    std::unique_ptr<RawPeer> clients[2];
    RelayMatchTicket clientTickets[2];
    for (int i = 0; i < 2; ++i) {
        // The ticket already settles the client's number: the first join gets node 1 and the
        // second node 2, and the welcome and the host's notice below repeat the same numbers.
        clientTickets[i] = Ticket(Join(hostTicket.networkId));
        EXPECT_EQ(clientTickets[i].nodeId, i + 1);
        clients[i] = std::make_unique<RawPeer>(port_);
        clients[i]->Hello(RelayOp::kHelloClient, clientTickets[i]);
        const auto welcome = clients[i]->Next();
        ASSERT_TRUE(welcome && welcome->op == RelayOp::kWelcome);
        EXPECT_EQ(welcome->connectionId, static_cast<std::uint32_t>(i + 1));
        const auto joined = host->Next();
        ASSERT_TRUE(joined && joined->op == RelayOp::kPeerJoined);
        EXPECT_EQ(joined->connectionId, static_cast<std::uint32_t>(i + 1));
    }
    // The host and two clients fill the three places, so a third join is refused.
    EXPECT_EQ(Call(Join(hostTicket.networkId)).body, "The match is full");
    EXPECT_EQ(ListedNames(List()), std::vector<std::string>{"Table Top & Co 3/3"});

    // A client addresses the host as 0. The relay replaces that with the sender's number, so the
    // host reads 2 and knows who spoke.
    clients[1]->Send(RelayProtocol::Frame(RelayOp::kData, 0, "from two"));
    auto data = host->Next();
    ASSERT_TRUE(data && data->op == RelayOp::kData);
    EXPECT_EQ(data->connectionId, 2u);
    EXPECT_EQ(data->payload, "from two");

    // From the host, the number names the receiver: one client, or all of them. On the client's
    // side it reads 0, for the host.
    host->Send(RelayProtocol::Frame(RelayOp::kData, 1, "to one"));
    host->Send(RelayProtocol::Frame(RelayOp::kData, RelayProtocol::kAllClients, "to all"));
    data = clients[0]->Next();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->payload, "to one");
    EXPECT_EQ(data->connectionId, 0u);
    EXPECT_EQ(clients[0]->Next()->payload, "to all");
    EXPECT_EQ(clients[1]->Next()->payload, "to all");
    // Reliable packets on one channel arrive in order, so a misdirected "to one" would have come
    // ahead of "to all" and failed the line above; this check catches one that came behind it.
    EXPECT_TRUE(clients[1]->frames.empty()) << "a packet for client 1 reached client 2";

    // A kick tells both sides: the client sees the reason in its disconnect, and the host gets a
    // notice with the client's number.
    host->Send(RelayProtocol::Frame(RelayOp::kKick, 2));
    ASSERT_TRUE(clients[1]->WaitGone());
    EXPECT_EQ(clients[1]->refusal, RelayRefusal::kKicked);
    const auto left = host->Next();
    ASSERT_TRUE(left && left->op == RelayOp::kPeerLeft);
    EXPECT_EQ(left->connectionId, 2u);

    host.reset();  // the host leaves: its match closes and its client is sent away
    ASSERT_TRUE(clients[0]->WaitGone());
    EXPECT_EQ(clients[0]->refusal, RelayRefusal::kHostLeft);
    EXPECT_TRUE(Logged("\"Table Top & Co\") closed: its host left"));
    EXPECT_EQ(relay_.MatchCount(), 0u);
    EXPECT_EQ(Call(Join(hostTicket.networkId)).status, 404);
}

// Client one takes nothing until the relay has closed its connection: a close that overtook the packet
// before it, or arrived with it, would lose it. Client two, closed right after it, shows when that is.
TEST_F(RelayServiceTest, WhatAHostSentRightBeforeLeavingReachesItsClientsBeforeTheClose) {
    RelayMatchTicket ticket;
    auto host = Host("leaving", ticket);
    std::unique_ptr<RawPeer> clients[2];
    SeatClients(*host, ticket, clients);
    host->Send(RelayProtocol::Frame(RelayOp::kData, RelayProtocol::kAllClients, "last words"));
    ASSERT_TRUE(host->Leave());
    ASSERT_TRUE(clients[1]->WaitGone());
    ExpectLastWordsThenClosed(*clients[0], RelayRefusal::kHostLeft);
}

TEST_F(RelayServiceTest, WhatTheRelayPassedOnRightBeforeItStopsArrivesBeforeTheClose) {
    RelayMatchTicket ticket;
    auto host = Host("stopping", ticket);
    std::unique_ptr<RawPeer> clients[2];
    SeatClients(*host, ticket, clients);
    host->Send(RelayProtocol::Frame(RelayOp::kData, RelayProtocol::kAllClients, "last words"));
    EXPECT_EQ(clients[1]->Next()->payload, "last words") << "then it is queued for client one too";
    // Stop runs on its own thread so that this one can service the peers meanwhile. Until the
    // join, the body uses EXPECT and not ASSERT: returning early would destroy a thread that is
    // still joinable, which ends the process. The ASSERT in the helper returns from the helper
    // alone.
    std::thread stopping([&] { relay_.Stop(); });
    EXPECT_TRUE(clients[1]->WaitGone());
    EXPECT_TRUE(host->WaitGone());
    ExpectLastWordsThenClosed(*clients[0], RelayRefusal::kMatchClosed);
    stopping.join();
    // The three connections are the host and its two clients.
    EXPECT_TRUE(Logged("relay: stopping; closing 3 connections after what is queued for them"));
}

TEST_F(RelayServiceTest, ListingFiltersByNamePrivacyAndDomainAndPages) {
    // The hosts are kept in variables for the whole test, because a match closes when its host
    // leaves. Their tickets overwrite one another in t, as they are not needed again.
    RelayMatchTicket t;
    auto alpha = Host("alpha", t);
    auto beta = Host("beta", t);
    auto gamma = Host("alphabet", t);
    Query secret = Create("alpha secret", "2", "pw");
    const RelayMatchTicket secretTicket = Ticket(secret);
    RawPeer secretHost(port_);
    secretHost.Hello(RelayOp::kHelloHost, secretTicket);
    ASSERT_TRUE(secretHost.Next());

    // The filter matches part of a name, so "alpha" finds "alphabet" too. "alpha secret" also
    // contains it and is left out because it has a password.
    EXPECT_EQ(ListedNames(List(0, "alpha")), (std::vector<std::string>{"alpha 1/3", "alphabet 1/3"}));
    // Matches are listed in the order they were created. With two to a page, page 0 holds alpha
    // and beta, page 1 holds alphabet, and page 2 is empty without being an error.
    EXPECT_EQ(ListedNames(List(0, "", "2")), (std::vector<std::string>{"alpha 1/3", "beta 1/3"}));
    EXPECT_EQ(ListedNames(List(1, "", "2")), (std::vector<std::string>{"alphabet 1/3"}));
    EXPECT_TRUE(ListedNames(List(2, "", "2")).empty());
    Query withPrivate = List(0, "secret");
    // The value is changed in place, since emplacing a second one would make it a repeated key.
    withPrivate.find("filterprivate")->second = "0";
    EXPECT_EQ(ListedNames(withPrivate), std::vector<std::string>{"alpha secret 1/2"});
    Query otherDomain = List();
    otherDomain.find("domain")->second = "7";
    EXPECT_TRUE(ListedNames(otherDomain).empty());

    EXPECT_EQ(Call(Join(secretTicket.networkId, "nope")).body, "Wrong password");
    EXPECT_EQ(Call(Join(secretTicket.networkId, "pw")).status, 200);
    EXPECT_EQ(Call(Create("fourth")).body, "Too many matches from this address");
    EXPECT_EQ(Call(Create("fourth"), "127.0.0.2").status, 200);
}

TEST_F(RelayServiceTest, BadControlRequestsAreRefusedAndChangeNothing) {
    RelayMatchTicket t;
    auto host = Host("kept", t);
    Query tab = Create("a\tb");
    Query repeated = Create("twice");
    repeated.emplace("name", "again");
    Query small = Create("solo", "1");
    Query destroyWrong = {{"function", "destroymatch"},
                          {"networkid", std::to_string(t.networkId)},
                          {"token", std::string(32, '0')}};
    Query destroyUnknown = {
        {"function", "destroymatch"}, {"networkid", "12345"}, {"token", std::string(32, '0')}};
    // Join takes an unsigned number, so the negative text has to be put in afterwards.
    Query joinBadId = Join(1);
    joinBadId.find("networkid")->second = "-1";
    // The status tells the kinds of refusal apart: 400 for a request that is malformed, 403 for a
    // wrong token, 404 for a match that does not exist.
    const struct {
        const char* what;
        Query query;
        int status;
        std::string body;
    } cases[] = {
        {"a tab in the name", tab, 400, "Bad request: name holds \"%\" or a control character"},
        {"a repeated key", repeated, 400, "Bad request: name given twice"},
        {"a size below two", small, 400, "Bad request: size is out of range"},
        {"no such function", {{"function", "dropeverything"}}, 400, "Bad request: unknown function"},
        {"a negative network id", joinBadId, 400, "Bad request: networkid is not a decimal number"},
        {"joining an unknown match", Join(12345), 404, "No such match"},
        {"closing with a wrong token", destroyWrong, 403, "Wrong token"},
        {"closing an unknown match", destroyUnknown, 404, "No such match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DirectoryAnswer a = Call(c.query);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body, c.body);
    }
    EXPECT_EQ(ListedNames(List()), std::vector<std::string>{"kept 1/3"});

    // This is the refused request with nothing but its token replaced, so the token is what made
    // the difference.
    Query destroy = destroyWrong;
    destroy.find("token")->second = RelayProtocol::TokenHex(t.token);
    EXPECT_EQ(Call(destroy).body, "Success");
    ASSERT_TRUE(host->WaitGone());
    // A match closed on request gives its connections kMatchClosed; kHostLeft is kept for a host
    // that went away.
    EXPECT_EQ(host->refusal, RelayRefusal::kMatchClosed);
    EXPECT_TRUE(Logged("(\"kept\") closed by its host"));
}

TEST_F(RelayServiceTest, BadConnectionsAreRefusedWithALogLineAndOthersCarryOn) {
    RelayMatchTicket t;
    auto host = Host("steady", t);
    RelayMatchTicket wrongToken = t;
    // Flipping one bit makes a token, and below it a match id, that surely differs from the real
    // one while keeping its form.
    wrongToken.token[0] ^= 1;
    RelayMatchTicket unknown = t;
    unknown.networkId ^= 1;
    const RelayMatchTicket join = Ticket(Join(t.networkId));
    // The second host shows that a host's token is good for one connection: it is the right token,
    // but the host is already there. The short hello builds its first byte apart from "abc"
    // because in one literal the hex escape would take those letters as further digits.
    const struct {
        const char* what;
        std::function<void(RawPeer&)> send;
        RelayRefusal refusal;
        std::string logged;
    } cases[] = {
        {"data before a hello", [](RawPeer& p) { p.Send(RelayProtocol::Frame(RelayOp::kData, 0, "hi")); },
         RelayRefusal::kMalformed, "sent no hello as its first packet; disconnecting (malformed frame)"},
        {"a short hello", [](RawPeer& p) { p.Send(std::string(1, '\x01') + "abc"); },
         RelayRefusal::kMalformed, "sent no hello as its first packet"},
        {"an unknown match", [&](RawPeer& p) { p.Hello(RelayOp::kHelloClient, unknown); },
         RelayRefusal::kUnknownMatch, "asked for unknown match " + std::to_string(unknown.networkId)},
        {"a second host", [&](RawPeer& p) { p.Hello(RelayOp::kHelloHost, t); }, RelayRefusal::kWrongToken,
         "gave a wrong host token for match " + std::to_string(t.networkId) + " (\"steady\")"},
        {"a wrong client token", [&](RawPeer& p) { p.Hello(RelayOp::kHelloClient, wrongToken); },
         RelayRefusal::kWrongToken, "gave a wrong client token"},
        {"an oversized packet",
         [&](RawPeer& p) {
             // The valid hello comes first so that the client is admitted and the size is what
             // gets it refused. The 5000 bytes of payload and 5 of frame header make the 5005 in
             // the log line.
             p.Hello(RelayOp::kHelloClient, join);
             p.Send(RelayProtocol::Frame(RelayOp::kData, 0, std::string(5000, 'x')));
         },
         RelayRefusal::kMalformed, "sent a packet of 5005 bytes (at most 1024 relayed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh connection, because the relay ends the one before.
        RawPeer peer(port_);
        ASSERT_TRUE(peer.connected());
        c.send(peer);
        ASSERT_TRUE(peer.WaitGone());
        EXPECT_EQ(peer.refusal, c.refusal);
        EXPECT_TRUE(Logged(c.logged));
    }
    // The client with the oversized packet was admitted before it was sent away: the host saw both.
    EXPECT_EQ(host->Next()->op, RelayOp::kPeerJoined);
    EXPECT_EQ(host->Next()->op, RelayOp::kPeerLeft);

    RawPeer silent(port_);
    ASSERT_TRUE(silent.connected());
    // The relay may see the connection a moment after the client does: time moves on until it is sent away.
    ASSERT_TRUE(silent.Until([&] {
        // The condition runs once per turn of Until, and each run adds 31 seconds, more than the
        // 30 allowed. Reading and then storing now_ is enough, as the test is its only writer.
        now_ = now_ + 31.0;
        return silent.gone;
    }));
    EXPECT_EQ(silent.refusal, RelayRefusal::kNoHello);
    EXPECT_TRUE(Logged("said no hello in time"));
    // The clock has jumped past the limit, but the host said its hello long ago and keeps its
    // match.
    EXPECT_EQ(ListedNames(List()), std::vector<std::string>{"steady 1/3"});
}

TEST_F(RelayServiceTest, AClientThatTakesNothingIsCutOffAtItsBacklog) {
    RelayMatchTicket t;
    auto host = Host("firehose", t);
    const RelayMatchTicket join = Ticket(Join(t.networkId));
    RawPeer slow(port_);
    slow.Hello(RelayOp::kHelloClient, join);
    // Reading the welcome is the last time this client is serviced.
    ASSERT_TRUE(slow.Next());
    // The notice is taken from the host's queue here, so that the next frame it reads below is the
    // one about the client leaving.
    ASSERT_EQ(host->Next()->op, RelayOp::kPeerJoined);
    // The slow client stops servicing its connection: nothing it is sent is acknowledged.
    for (int i = 0; i < 20; ++i)
        host->Send(RelayProtocol::Frame(RelayOp::kData, 1, std::string(1000, 'y')));
    // The host sent 20 packets of 1000 bytes, 20000 in all, against a backlog limit of 8192. Each
    // is 1005 bytes with its header, under the limit of 1024, so the cut comes from the backlog
    // and not from a packet's size.
    ASSERT_TRUE(Logged("bytes waiting for it; disconnecting (not keeping up with its traffic)"));
    const auto left = host->Next();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->op, RelayOp::kPeerLeft);
}

TEST_F(RelayServiceTest, AMatchWhoseHostNeverArrivesAndUnusedTicketsLapse) {
    const RelayMatchTicket lonely = Ticket(Create("lonely"));
    RelayMatchTicket t;
    auto host = Host("busy", t, "2");
    // With a size of 2 there is one place besides the host's. This ticket holds it without a
    // connection, so the next join finds the match full.
    const RelayMatchTicket unused = Ticket(Join(t.networkId));
    EXPECT_EQ(Call(Join(t.networkId)).body, "The match is full");
    now_ = now_ + 31.0;
    // The relay notices the new time on its own, so the test waits for the log line before it
    // looks at the count.
    ASSERT_TRUE(Logged("match " + std::to_string(lonely.networkId) +
                       " (\"lonely\") dropped: its host did not connect"));
    EXPECT_EQ(relay_.MatchCount(), 1u);
    EXPECT_EQ(ListedNames(List()), std::vector<std::string>{"busy 1/2"});
    RawPeer late(port_);
    // The match still exists, so the lapsed ticket is refused for its token and not as an unknown
    // match.
    late.Hello(RelayOp::kHelloClient, unused);
    ASSERT_TRUE(late.WaitGone());
    EXPECT_EQ(late.refusal, RelayRefusal::kWrongToken);
}

}  // namespace
}  // namespace rs::directory
