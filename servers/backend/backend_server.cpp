/*
 * Runs a TLS server that registers and logs in players, queues them for matches and answers event
 * and leaderboard requests. One thread runs the io_context and with it all connection state; only
 * password work goes to a thread pool, and its results are posted back. Each Connection reads
 * frames, hands them to OnRequest and sends answers through an outbox. Instances meet in the
 * shared store: Tick makes matches there and posts mail to the instance holding each player, whose
 * own Tick delivers it. Call Bind first, then Run, which blocks until Stop.
 */
#include "backend_server.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>

#include "client_request.h"
#include "platform/backendwire/frame_codec.h"

namespace rs::backend {

using asio::ip::tcp;
using nlohmann::json;

namespace {

// Counts hashes queued or running for all connections together; a request beyond either this limit
// or the one per connection is answered with BUSY.
constexpr std::size_t kMaxPendingHashes = 64;
constexpr std::size_t kMaxHashesPerConnection = 4;
constexpr std::size_t kMaxOutboxBytes = 1 << 20;
constexpr std::size_t kMaxDrainBytes = 1 << 20;
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

// Builds the common shape of a refusal. An id of -1 stands for an answer that belongs to no known
// request.
json Errors(long long id, json errors) {
    return json{{"id", id}, {"errors", std::move(errors)}};
}

}  // namespace

class Connection;

struct BackendServer::Impl {
    // The thread count comes from the member, not from the parameter, which has been moved from by
    // then. This needs settings to be declared before hashPool; io likewise has to precede the
    // acceptor and timer built on it.
    Impl(ServerSettings s, BackendStore& st, WallClock c, LogSink l)
        : settings(std::move(s)),
          store(st),
          clock(std::move(c)),
          log(std::move(l)),
          hashPool(static_cast<std::size_t>(std::max(1, settings.hashThreads))) {}

    void Accept();
    void Tick();
    void Matchmake(double now);
    void DeliverMail();
    void Bind(Connection& c, const Account& account, bool newSession, long long requestId, json extra);
    void Forget(long long connection);

    ServerSettings settings;
    BackendStore& store;
    WallClock clock;
    LogSink log;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    asio::steady_timer tickTimer{io};
    asio::thread_pool hashPool;
    LoginThrottle throttle;
    // Weak on purpose: a connection is kept alive by its pending handlers, and this map only finds
    // it by id.
    std::map<long long, std::weak_ptr<Connection>> connections;
    // Counts up and is not reused during a run, so mail for a closed connection cannot reach a
    // later one.
    long long nextConnection = 1;
    std::atomic<std::size_t> pendingHashes{0};
    double lastBeat = 0;
    double lastPrune = 0;
};

// One client. Each asynchronous handler holds a shared_ptr to the connection, which therefore
// lives until its last pending operation has finished. Its members are touched on the server's
// thread only, so they need no lock.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(BackendServer::Impl& server, tcp::socket socket, long long id)
        : server_(server), stream_(std::move(socket), server.tls), handshakeTimer_(server.io), id_(id) {
        // The peer may be gone already. The overload with an error code keeps that from throwing
        // out of the accept handler.
        asio::error_code ec;
        const auto endpoint = stream_.lowest_layer().remote_endpoint(ec);
        address_ = ec ? "unknown" : endpoint.address().to_string();
    }

    long long id() const { return id_; }
    const std::string& address() const { return address_; }
    // Empty until Register, Login or Resume succeeds; OnRequest refuses the other request types
    // until then.
    std::optional<Account> account;

    void Start() {
        auto self = shared_from_this();
        handshakeTimer_.expires_after(kHandshakeTimeout);
        handshakeTimer_.async_wait([self](const asio::error_code& ec) {
            // Cancelling the timer normally reports an error here. The flag covers the case in
            // which the timer had already expired and its handler was waiting to run when the
            // handshake ended.
            if (!ec && !self->handshaken_) self->Close();
        });
        stream_.async_handshake(asio::ssl::stream_base::server, [self](const asio::error_code& ec) {
            // Set on failure too: it says that the handshake is over, not that it succeeded.
            self->handshaken_ = true;
            self->handshakeTimer_.cancel();
            if (ec) {
                self->server_.log("TLS handshake with " + self->address_ + " failed: " + ec.message());
                self->Close();
                return;
            }
            self->Read();
        });
    }

    // Queues a frame and starts writing if no write is under way. A stream allows one async_write
    // at a time, so further frames wait in the outbox and Write goes on with them.
    void Send(const json& message) {
        if (closed_) return;
        // Invalid UTF-8 in a string is replaced when the message is written; the default handler
        // would throw.
        std::string frame =
            backendwire::EncodeFrame(message.dump(-1, ' ', false, json::error_handler_t::replace));
        // Includes the frame being written. With 1,000,000 bytes waiting, a frame of 60,000 passes
        // the limit of 1,048,576 and closes the connection.
        outboxBytes_ += frame.size();
        if (outboxBytes_ > kMaxOutboxBytes) {
            server_.log("connection " + std::to_string(id_) + " from " + address_ +
                        " reads too slowly; closing it");
            Close();
            return;
        }
        outbox_.push_back(std::move(frame));
        if (!writing_) Write();
    }

    // May be called any number of times. Closing the socket makes pending operations end with an
    // error, and their handlers call this again, so the flag is set before anything else.
    void Close() {
        if (closed_) return;
        closed_ = true;
        handshakeTimer_.cancel();
        asio::error_code ec;
        stream_.lowest_layer().close(ec);
        server_.Forget(id_);
    }

    std::size_t hashesInFlight = 0;

  private:
    // One chunk may hold several frames or part of one, so the loop takes frames until the reader
    // needs more. The next read starts only after that, which keeps a single read on the stream
    // and leaves the buffer free for reuse.
    void Read() {
        auto self = shared_from_this();
        stream_.async_read_some(asio::buffer(buffer_), [self](const asio::error_code& ec, std::size_t n) {
            if (ec) {
                self->Close();
                return;
            }
            self->reader_.Append({self->buffer_.data(), n});
            std::string body;
            for (;;) {
                const auto result = self->reader_.Next(body);
                if (result == backendwire::FrameReader::Result::NeedMore) break;
                if (result == backendwire::FrameReader::Result::TooLarge) {
                    self->server_.log("connection " + std::to_string(self->id_) + " from " + self->address_ +
                                      " sent a frame over 64 KiB; closing it");
                    self->Send(Errors(-1, {{"request", "frame too large"}}));
                    // Set after Send has started the write, which is early enough: asio does not
                    // run a completion handler inside the call that starts the operation.
                    // Returning without another Read leaves the buffer to Drain.
                    self->closeAfterWrite_ = true;
                    return;
                }
                self->OnRequest(body);
                // An answer that overflows the outbox closes the connection inside OnRequest;
                // frames left in the reader are then dropped.
                if (self->closed_) return;
            }
            self->Read();
        });
    }

    // asio::buffer does not copy, so the front frame must stay in place until the handler runs.
    // Send may append meanwhile, because push_back on a deque does not move existing elements.
    void Write() {
        writing_ = true;
        auto self = shared_from_this();
        asio::async_write(stream_, asio::buffer(outbox_.front()),
                          [self](const asio::error_code& ec, std::size_t) {
                              self->writing_ = false;
                              if (ec) {
                                  self->Close();
                                  return;
                              }
                              self->outboxBytes_ -= self->outbox_.front().size();
                              self->outbox_.pop_front();
                              if (!self->outbox_.empty()) {
                                  self->Write();
                              } else if (self->closeAfterWrite_) {
                                  self->Drain();
                              }
                          });
    }

    /// Reads and drops what the client still sends for a while before closing, so that closing with unread
    /// bytes does not reset the connection and lose the answer written last.
    void Drain() {
        auto self = shared_from_this();
        asio::error_code ec;
        // Ends only the sending side, so the client sees the end of the stream after the last
        // answer while its own bytes can still be read.
        stream_.lowest_layer().shutdown(tcp::socket::shutdown_send, ec);
        // The handshake timer is free again by now and serves as a limit of two seconds.
        handshakeTimer_.expires_after(std::chrono::seconds(2));
        handshakeTimer_.async_wait([self](const asio::error_code& e) {
            if (!e) self->Close();
        });
        DrainMore();
    }
    // Goes on until the client closes, an error comes, more than 1 MiB has been dropped, or the
    // timer closes the socket.
    void DrainMore() {
        auto self = shared_from_this();
        stream_.async_read_some(asio::buffer(buffer_), [self](const asio::error_code& ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kMaxDrainBytes) {
                self->Close();
            } else {
                self->DrainMore();
            }
        });
    }

    void OnRequest(const std::string& body);
    void Register(const ClientRequest& r);
    void Login(const ClientRequest& r);
    void Resume(const ClientRequest& r);
    void Matchmaking(const ClientRequest& r);
    void Event(const ClientRequest& r);
    void AroundMe(const ClientRequest& r);
    /// Runs `work` on the hash pool and `done` with its result back on the server's thread.
    template <typename Work, typename Done>
    void Hash(long long requestId, Work work, Done done);

    BackendServer::Impl& server_;
    asio::ssl::stream<tcp::socket> stream_;
    asio::steady_timer handshakeTimer_;
    long long id_;
    std::string address_;
    bool handshaken_ = false;
    bool closed_ = false;
    bool writing_ = false;
    bool closeAfterWrite_ = false;
    backendwire::FrameReader reader_;
    std::array<char, 16384> buffer_{};
    std::deque<std::string> outbox_;
    std::size_t outboxBytes_ = 0;
    std::size_t drained_ = 0;
};

// Handles one frame. A refused request is answered and the connection stays open.
void Connection::OnRequest(const std::string& body) {
    ClientRequest r;
    std::string error;
    if (!ParseClientRequest(body, r, error)) {
        server_.log("refused a request from " + address_ + ": " + error);
        // The parser may have read the id before it failed; a positive one lets the client match
        // the error to its request.
        Send(Errors(r.id > 0 ? r.id : -1, {{"request", error}}));
        return;
    }
    if (!account && r.type != RequestType::Register && r.type != RequestType::Login &&
        r.type != RequestType::Resume) {
        Send(Errors(r.id, {{"authentication", "NOTAUTHORIZED"}}));
        return;
    }
    switch (r.type) {
        case RequestType::Register:
            Register(r);
            break;
        case RequestType::Login:
            Login(r);
            break;
        case RequestType::Resume:
            Resume(r);
            break;
        case RequestType::Matchmaking:
            Matchmaking(r);
            break;
        case RequestType::Event:
            Event(r);
            break;
        case RequestType::AroundMe:
            AroundMe(r);
            break;
    }
}

// Both counters go up here and down in the handler posted back, so they change on the server's
// thread alone. `work` runs on a pool thread and must not touch the connection; `done` may.
template <typename Work, typename Done>
void Connection::Hash(long long requestId, Work work, Done done) {
    if (server_.pendingHashes >= kMaxPendingHashes || hashesInFlight >= kMaxHashesPerConnection) {
        Send(Errors(requestId, {{"request", "BUSY"}}));
        return;
    }
    ++server_.pendingHashes;
    ++hashesInFlight;
    auto self = shared_from_this();
    // mutable is needed so that the captured functions and the result can be moved out instead of
    // copied.
    asio::post(server_.hashPool, [self, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        asio::post(self->server_.io, [self, result = std::move(result), done = std::move(done)]() mutable {
            --self->server_.pendingHashes;
            --self->hashesInFlight;
            // A client that left gets no answer, but the counters above are lowered all the same;
            // otherwise its slots would stay taken.
            if (!self->closed_) done(std::move(result));
        });
    });
}

// Hashes first and lets CreateAccount decide whether the name is free, so a taken name is noticed
// only after the hash has been computed. Success also logs the player in with a new session.
void Connection::Register(const ClientRequest& r) {
    Hash(
        r.id, [password = r.password] { return HashPassword(password); },
        [self = shared_from_this(), r](std::string hash) {
            // An empty string means that no hash could be made; no account may be stored with it.
            if (hash.empty()) {
                self->Send(Errors(r.id, {{"request", "BUSY"}}));
                return;
            }
            Account a{RandomHex(12), r.userName, r.displayName, std::move(hash)};
            switch (self->server_.store.CreateAccount(a)) {
                case BackendStore::Created::Yes:
                    self->server_.log("registered user " + a.userName + " (" + a.id + ") from " +
                                      self->address_);
                    self->server_.Bind(*self, a, true, r.id, json{{"newPlayer", true}});
                    break;
                case BackendStore::Created::NameTaken:
                    self->server_.log("registration from " + self->address_ + " refused: user name " +
                                      a.userName + " is taken");
                    self->Send(Errors(r.id, {{"USERNAME", "TAKEN"}}));
                    break;
                case BackendStore::Created::Failed:
                    self->Send(Errors(r.id, {{"request", "UNAVAILABLE"}}));
                    break;
            }
        });
}

// Waits as long as the throttle asks for this address, then checks the password on the pool, then
// reports the outcome to the throttle. The wait is a timer, so other clients are served meanwhile.
void Connection::Login(const ClientRequest& r) {
    const auto delay = server_.throttle.DelayFor(address_, LoginThrottle::Clock::now());
    // The handler holds the timer's own pointer. A plain local timer would be destroyed on return,
    // which would cancel the wait at once.
    auto timer = std::make_shared<asio::steady_timer>(server_.io, delay);
    timer->async_wait([self = shared_from_this(), r, timer](const asio::error_code&) {
        if (self->closed_) return;
        BackendStore& store = self->server_.store;
        // The account lookup also runs on a pool thread, so the store has to accept calls from
        // there while the server's thread is using it.
        self->Hash(
            r.id,
            [&store, r] {
                std::optional<Account> a = store.FindAccount(r.userName);
                // An unknown name is checked against the decoy, so that it costs what a wrong password costs.
                const bool ok =
                    VerifyPassword(r.password, a ? a->passwordHash : DecoyHash()) && a.has_value();
                return ok ? a : std::nullopt;
            },
            [self, r](std::optional<Account> a) {
                // An unknown name and a wrong password arrive here alike and get the same answer.
                if (!a) {
                    self->server_.throttle.Failed(self->address_, LoginThrottle::Clock::now());
                    self->server_.log("login refused for user " + r.userName + " from " + self->address_);
                    self->Send(Errors(r.id, {{"DETAILS", "UNRECOGNISED"}}));
                    return;
                }
                self->server_.throttle.Succeeded(self->address_);
                self->server_.log("login of user " + a->userName + " (" + a->id + ") from " + self->address_);
                self->server_.Bind(*self, *a, true, r.id, json::object());
            });
    });
}

// The store is asked for the token's hash, as it was saved by Bind. The client keeps its token:
// with newSession false, Bind makes no new one and the answer carries no authToken.
void Connection::Resume(const ClientRequest& r) {
    const std::optional<Account> a = server_.store.FindSession(TokenHash(r.sessionToken), server_.clock());
    if (!a) {
        Send(Errors(r.id, {{"authentication", "EXPIRED"}}));
        return;
    }
    server_.log("user " + a->userName + " resumed a session from " + address_);
    server_.Bind(*this, *a, false, r.id, json::object());
}

void Connection::Matchmaking(const ClientRequest& r) {
    const MatchType* type = server_.settings.config.FindMatchType(r.shortCode);
    if (!type) {
        Send(Errors(r.id, {{"matchShortCode", "UNKNOWN"}}));
        return;
    }
    // Instance and connection id form the return address: whichever instance makes the match, its
    // mail finds the way back to this client.
    QueueEntry e;
    e.accountId = account->id;
    e.displayName = account->displayName;
    e.shortCode = r.shortCode;
    e.skill = r.skill;
    e.group = r.group;
    e.instance = server_.settings.instance;
    e.connection = id_;
    e.enqueued = server_.clock();
    if (!server_.store.Enqueue(e)) {
        Send(Errors(r.id, {{"request", "UNAVAILABLE"}}));
        return;
    }
    server_.log("user " + account->userName + " is looking for a match of " + r.shortCode +
                (r.group.empty() ? "" : " in group " + r.group));
    // Says only that the player is queued. The outcome comes later as a push, either matchFound or
    // matchNotFound.
    Send(json{{"id", r.id}, {"scriptData", json::object()}});
}

void Connection::Event(const ClientRequest& r) {
    const EventDefinition* event = server_.settings.config.FindEvent(r.key);
    if (!event) {
        Send(Errors(r.id, {{"eventKey", "INVALID"}}));
        return;
    }
    if (event->script == EventScript::OnlinePlayers) {
        const long long count =
            server_.store.OnlineCount(server_.clock(), BackendServer::kStaleInstanceSeconds);
        Send(json{{"id", r.id}, {"scriptData", {{"OnlinePlayers", std::to_string(count)}}}});
        return;
    }
    // Collected and checked in full before the store is called, so one unknown attribute means
    // that nothing of the event is added.
    std::map<std::string, double> amounts;
    for (const auto& [name, value] : r.attributes) {
        if (std::find(event->attributes.begin(), event->attributes.end(), name) == event->attributes.end()) {
            Send(Errors(r.id, {{name, "UNKNOWN_ATTRIBUTE"}}));
            return;
        }
        amounts[name] = value;
    }
    if (!server_.store.AddToTotals(account->id, amounts)) {
        Send(Errors(r.id, {{"request", "UNAVAILABLE"}}));
        return;
    }
    Send(json{{"id", r.id}, {"scriptData", json::object()}});
}

void Connection::AroundMe(const ClientRequest& r) {
    const LeaderboardDefinition* board = server_.settings.config.FindLeaderboard(r.shortCode);
    if (!board) {
        Send(Errors(r.id, {{"leaderboardShortCode", "INVALID"}}));
        return;
    }
    // Tells a failed query from a leaderboard that has no entries.
    bool ok = false;
    const auto entries = server_.store.AroundMe(board->attribute, account->id, r.entryCount, r.includeFirst,
                                                r.includeLast, ok);
    if (!ok) {
        Send(Errors(r.id, {{"request", "UNAVAILABLE"}}));
        return;
    }
    json data = json::array();
    for (const LeaderboardEntry& e : entries) {
        // The key of the total contains the attribute's name: for "WINS" it is "COUNT-WINS".
        data.push_back({{"rank", e.rank},
                        {"userName", e.userName},
                        {"userId", e.accountId},
                        {"COUNT-" + board->attribute, e.total}});
    }
    Send(json{{"id", r.id}, {"data", std::move(data)}, {"scriptData", json::object()}});
}

// Ties an account to the connection and answers the request. When the session cannot be saved it
// returns before changing the connection, which then keeps the account it had, if any.
void BackendServer::Impl::Bind(Connection& c, const Account& a, bool newSession, long long requestId,
                               json extra) {
    json answer = std::move(extra);
    answer["id"] = requestId;
    answer["userId"] = a.id;
    answer["displayName"] = a.displayName;
    answer["scriptData"] = json::object();
    if (newSession) {
        const std::string token = RandomHex(24);
        // The store gets the token's hash, the client the token itself. The default of 24 hours
        // puts the expiry 86,400 seconds after now.
        if (!store.PutSession(TokenHash(token), a.id, clock() + settings.config.sessionHours * 3600)) {
            c.Send(Errors(requestId, {{"request", "UNAVAILABLE"}}));
            return;
        }
        answer["authToken"] = token;
    }
    // A second login on the same connection may change the account. The old account's queue entry
    // must go, or its match would be delivered to the new one.
    if (c.account && c.account->id != a.id) store.DropQueued(settings.instance, c.id());
    // The password hash is left blank, as nothing on the connection needs it.
    c.account = Account{a.id, a.userName, a.displayName, {}};
    store.SetOnline(settings.instance, c.id(), a.id);
    c.Send(answer);
}

// Reached through Close. Erasing the map entry first makes a second call harmless, and the
// connection itself lives on until its handlers are done.
void BackendServer::Impl::Forget(long long connection) {
    auto it = connections.find(connection);
    if (it == connections.end()) return;
    connections.erase(it);
    // A player who leaves mid-search leaves no entry behind for others to be matched with.
    if (const int dropped = store.DropQueued(settings.instance, connection); dropped > 0)
        log("connection " + std::to_string(connection) + " closed while searching; left the queue");
    store.SetOffline(settings.instance, connection);
}

// Keeps one accept pending and starts the next from its handler. Errors other than a cancelled
// operation do not end the chain.
void BackendServer::Impl::Accept() {
    acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            // Nothing takes over the socket in this branch, so it is closed when the handler
            // returns.
            if (connections.size() >= settings.maxConnections) {
                log("refused a connection: " + std::to_string(connections.size()) + " are open");
            } else {
                // Start calls shared_from_this, so the object must already be owned by a
                // shared_ptr. The handlers started there keep it alive once this local one is
                // gone.
                auto c = std::make_shared<Connection>(*this, std::move(socket), nextConnection++);
                connections[c->id()] = c;
                c->Start();
            }
        }
        Accept();
    });
}

// Does the periodic work and sets the timer again only afterwards, so passes never overlap; a slow
// pass delays the next one.
void BackendServer::Impl::Tick() {
    const double now = clock();
    if (now - lastBeat >= kHeartbeatSeconds) {
        lastBeat = now;
        store.Heartbeat(settings.instance, now);
    }
    if (now - lastPrune >= kStaleInstanceSeconds) {
        lastPrune = now;
        store.Prune(now, kStaleInstanceSeconds);
    }
    Matchmake(now);
    // Comes after Matchmake so that mail just posted to this instance goes out in the same pass.
    DeliverMail();
    tickTimer.expires_after(std::chrono::milliseconds(static_cast<int>(kMatchmakingSeconds * 1000)));
    tickTimer.async_wait([this](const asio::error_code& ec) {
        if (!ec) Tick();
    });
}

// Works inside the store's Exclusive, because other instances share the queue and could otherwise
// match the same player twice. The callback returns false as soon as a store call fails.
void BackendServer::Impl::Matchmake(double now) {
    std::vector<std::string> made;
    store.Exclusive([&] {
        // Cleared at the start so that a callback run more than once would not report the same
        // match twice.
        made.clear();
        bool ok = false;
        std::vector<QueueEntry> waiting = store.Queue(ok);
        if (!ok) return false;
        std::map<std::string, std::vector<QueueEntry>> pools;
        for (QueueEntry& e : waiting) {
            const MatchType* type = settings.config.FindMatchType(e.shortCode);
            // Entries that have waited too long leave the queue here, and so do those whose match
            // type this instance's configuration lacks. The null check must come first, as the
            // second test reads the type.
            if (!type || now - e.enqueued >= type->searchSeconds) {
                if (!store.RemoveQueued(e.id) ||
                    !store.PostMail(e.instance, e.connection,
                                    json{{"push", "matchNotFound"}, {"matchShortCode", e.shortCode}}.dump(),
                                    now))
                    return false;
                made.push_back("no match of " + e.shortCode + " found for " + e.displayName);
                continue;
            }
            // Players meet only within the same match type and group. The line feed keeps the two
            // parts apart: "a" with "bc" and "ab" with "c" give different keys.
            pools[e.shortCode + '\n' + e.group].push_back(std::move(e));
        }
        for (auto& [key, pool] : pools) {
            // Cannot be null: entries of an unknown type were removed above, and a pool exists
            // only once it has an entry.
            const MatchType& type = *settings.config.FindMatchType(pool.front().shortCode);
            std::vector<bool> taken(pool.size(), false);
            // Each entry still free acts as anchor in turn and gathers later ones. Earlier entries
            // are not looked at again, since they are either taken or have had their own turn.
            for (std::size_t anchor = 0; anchor < pool.size(); ++anchor) {
                if (taken[anchor]) continue;
                std::vector<std::size_t> chosen{anchor};
                for (std::size_t i = anchor + 1;
                     i < pool.size() && chosen.size() < std::size_t(type.maxPlayers); ++i) {
                    // Skill is measured from the anchor: with a range of 10 and an anchor at 50,
                    // skills from 40 to 60 fit.
                    if (!taken[i] && std::abs(pool[i].skill - pool[anchor].skill) <= type.skillRange)
                        chosen.push_back(i);
                }
                const bool full = chosen.size() >= std::size_t(type.maxPlayers);
                // A match that is not full has to wait for half the search time. With 2 to 4
                // players and 30 seconds, four are matched at once, two or three only when the
                // anchor has waited 15 seconds.
                const bool enough = chosen.size() >= std::size_t(type.minPlayers) &&
                                    now - pool[anchor].enqueued >= type.searchSeconds / 2;
                if (!full && !enough) continue;
                const std::string matchId = RandomHex(8);
                json participants = json::array();
                // A loop of its own, because each message below carries the complete list. Peer
                // ids start at 1, which is the anchor, and follow the order of choice; the second
                // loop must number them the same way.
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    const QueueEntry& e = pool[chosen[k]];
                    participants.push_back({{"displayName", e.displayName},
                                            {"id", e.accountId},
                                            {"peerId", static_cast<int>(k + 1)}});
                }
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    taken[chosen[k]] = true;
                    const QueueEntry& e = pool[chosen[k]];
                    // Stored without a token. DeliverMail adds the token's hash later, finding the
                    // grant by match id and peer id.
                    const AccessGrant grant{matchId,
                                            static_cast<int>(k + 1),
                                            e.accountId,
                                            e.displayName,
                                            static_cast<int>(chosen.size()),
                                            settings.instance,
                                            now + settings.config.accessTokenSeconds};
                    const json message{{"push", "matchFound"},        {"matchShortCode", e.shortCode},
                                       {"matchId", matchId},          {"host", settings.relayHost},
                                       {"port", settings.relayPort},  {"peerId", static_cast<int>(k + 1)},
                                       {"participants", participants}};
                    if (!store.RemoveQueued(e.id) || !store.PutGrant(grant) ||
                        !store.PostMail(e.instance, e.connection, message.dump(), now))
                        return false;
                }
                made.push_back("match " + matchId + " of " + type.shortCode + " made for " +
                               std::to_string(chosen.size()) + " players");
            }
        }
        return true;
    });
    for (const std::string& line : made)
        log(line);
}

// Sends the mail addressed to this instance. Mail for a connection that has closed since is
// dropped.
void BackendServer::Impl::DeliverMail() {
    for (Mail& mail : store.TakeMail(settings.instance)) {
        auto it = connections.find(mail.connection);
        std::shared_ptr<Connection> c = it == connections.end() ? nullptr : it->second.lock();
        if (!c) continue;
        json message = json::parse(mail.body, nullptr, false);
        if (!message.is_object()) continue;
        if (message.value("push", "") == "matchFound") {
            // The token exists only here and with the player; the store keeps its hash.
            const std::string token = RandomHex(24);
            // When the hash cannot be attached, the push is withheld, because the player would
            // hold a token that the store does not know.
            if (!store.AttachToken(message.value("matchId", ""), message.value("peerId", 0),
                                   TokenHash(token)))
                continue;
            message["accessToken"] = token;
        }
        c->Send(message);
    }
}

// Keeps a reference to the store, which must therefore outlive the server.
BackendServer::BackendServer(ServerSettings settings, BackendStore& store, WallClock clock, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(settings), store, std::move(clock), std::move(log))) {}

BackendServer::~BackendServer() {
    // Waits for hashes still running, since they use the store and post to the io_context, before
    // the members are destroyed.
    impl_->hashPool.join();
}

// Returns the port in use, or -1 with the reason in outError. It must succeed before Run, which
// accepts on the socket opened here.
int BackendServer::Bind(const std::string& host, int port, std::string& outError) {
    Impl& s = *impl_;
    asio::error_code ec;
    // With these versions ruled out, TLS 1.2 is the oldest that a client can use.
    s.tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    s.tls.use_certificate_chain_file(s.settings.certFile, ec);
    if (ec) {
        outError = "cannot read the certificate " + s.settings.certFile + ": " + ec.message();
        return -1;
    }
    s.tls.use_private_key_file(s.settings.keyFile, asio::ssl::context::pem, ec);
    if (ec) {
        outError = "cannot read the key " + s.settings.keyFile + ": " + ec.message();
        return -1;
    }
    // Takes a literal address only; a host name is refused, as nothing is looked up.
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) {
        outError = "not an address: " + host;
        return -1;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    s.acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server bind while connections of the previous one linger. Each step runs
    // only if those before it succeeded, so ec holds the first failure.
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        outError = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return -1;
    }
    // Asked from the socket because port 0 lets the system choose one.
    return s.acceptor.local_endpoint().port();
}

void BackendServer::Run() {
    Impl& s = *impl_;
    // Makes the instance known to the store before the first client can go online on it.
    s.store.Heartbeat(s.settings.instance, s.clock());
    s.Accept();
    s.Tick();
    s.io.run();
    // Whoever was still searching on this instance leaves the queue with it.
    for (auto& [id, weak] : std::map(s.connections)) {
        // No handler runs after io.run has returned, so Close will not do this for connections
        // that are still open.
        s.store.DropQueued(s.settings.instance, id);
        s.store.SetOffline(s.settings.instance, id);
    }
    s.connections.clear();
}

// Makes io.run return without waiting for pending operations; asio allows this call from another
// thread.
void BackendServer::Stop() {
    impl_->io.stop();
}

}  // namespace rs::backend
