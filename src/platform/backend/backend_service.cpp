/*
 * Sends the game's requests as JSON over a connection opened on demand and gives each answer to
 * the callback of its request, matched by id. The connection's callbacks only post to the
 * completion queue; OnFrame and OnState then run from there and touch the state, which has no
 * lock, so the public methods belong on the same thread. When the connection drops, waiting
 * requests are answered with an error and the next request opens a new one.
 */
#include "platform/backend/backend_service.h"

#include <nlohmann/json.hpp>

#include "platform/core/completion_queue.h"

namespace rs {

using nlohmann::json;

/// Lives on the frame thread; the connection's thread reaches it only through posted completions.
struct BackendService::State : std::enable_shared_from_this<State> {
    backendwire::ConnectionOptions options;
    std::shared_ptr<CompletionQueue> frameThread;
    // Null while no connection is open: EnsureConnection creates it and OnState(false) drops it.
    std::unique_ptr<backendwire::BackendConnection> connection;
    /// Which connection posted a completion; those of an old one are ignored.
    int generation = 0;
    bool up = false;
    // What the availability listeners were last told, so OnState reports changes only; a first
    // connection that fails notifies nobody.
    bool available = false;
    // Starts at 1 because id 0 marks the "resume" request.
    long long nextId = 1;
    // Taken from answers and sent again on each new connection to resume the session; cleared when
    // the answer to id 0 has errors.
    std::string authToken;
    std::map<long long, AnswerCallback> pending;
    std::map<int, MessageListener> messageListeners;
    std::map<int, AvailabilityListener> availabilityListeners;
    // Both listener maps draw from this one counter, so an id occurs in one of them at most and
    // RemoveListener can erase it from both.
    int nextListener = 1;

    void EnsureConnection() {
        if (connection) return;
        const int g = ++generation;
        // The state owns the connection and the connection owns these callbacks, so a strong
        // pointer here would form a cycle and keep both alive.
        std::weak_ptr<State> weak = weak_from_this();
        std::shared_ptr<CompletionQueue> queue = frameThread;
        connection = std::make_unique<backendwire::BackendConnection>(
            options,
            [weak, queue, g](std::string body) {
                queue->Post([weak, g, body = std::move(body)] {
                    if (auto s = weak.lock(); s && s->generation == g) s->OnFrame(body);
                });
            },
            [weak, queue, g](bool isUp, const std::string&) {
                queue->Post([weak, g, isUp] {
                    if (auto s = weak.lock(); s && s->generation == g) s->OnState(isUp);
                });
            });
        connection->Start();
        // Goes out before any request, because Send calls EnsureConnection first. It has no entry
        // in `pending`, so its answer reaches no callback.
        if (!authToken.empty())
            connection->Send(json{{"id", 0}, {"type", "resume"}, {"sessionToken", authToken}}.dump());
    }

    void Send(json request, AnswerCallback callback) {
        EnsureConnection();
        const long long id = nextId++;
        request["id"] = id;
        pending[id] = std::move(callback);
        connection->Send(request.dump());
    }

    void OnFrame(const std::string& text) {
        // With exceptions off, malformed text parses to a discarded value, which is not an object
        // and is dropped by the next line.
        const json body = json::parse(text, nullptr, false);
        if (!body.is_object()) return;
        if (body.contains("push")) {
            if (std::optional<BackendMessage> message = BackendMessage::Parse(body)) {
                // Walks a copy, since a listener may add or remove listeners. The lookup skips
                // those removed meanwhile; those added wait for the next message.
                for (const auto& [id, listener] : std::map(messageListeners))
                    if (messageListeners.contains(id)) listener(*message);
            }
            return;
        }
        const long long id =
            body.contains("id") && body["id"].is_number_integer() ? body["id"].get<long long>() : -1;
        if (id == 0 && body.contains("errors")) authToken.clear();
        auto it = pending.find(id);
        if (it == pending.end()) return;
        // Taken out of `pending` before it is called, so the callback may send a new request
        // without disturbing this entry.
        AnswerCallback callback = std::move(it->second);
        pending.erase(it);
        if (body.contains("authToken") && body["authToken"].is_string()) authToken = body["authToken"];
        if (callback) callback(BackendAnswer(body));
    }

    void OnState(bool isUp) {
        up = isUp;
        if (!isUp) {
            // Requests in flight on a lost connection are answered with an error; the next one reconnects.
            connection.reset();
            // Makes completions the old connection has already queued stale at once. If connection
            // 1 is lost, the generation becomes 2 and the next connection gets 3.
            ++generation;
            // The callbacks may send again. Their new requests go into the emptied `pending` and
            // onto a new connection, and are not failed by this loop.
            std::map<long long, AnswerCallback> lost = std::move(pending);
            pending.clear();
            for (auto& [id, callback] : lost)
                if (callback) callback(BackendAnswer::Failed("connection", "UNAVAILABLE"));
        }
        if (available == isUp) return;
        available = isUp;
        for (const auto& [id, listener] : std::map(availabilityListeners))
            if (availabilityListeners.contains(id)) listener(isUp);
    }
};

BackendService::BackendService(backendwire::ConnectionOptions options,
                               std::shared_ptr<CompletionQueue> frameThread)
    : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->frameThread = std::move(frameThread);
}

// Requests still pending are dropped with the state; their callbacks are not called.
BackendService::~BackendService() {
    // Joins the connection's thread; what it posted finds the state gone.
    state_->connection.reset();
}

// Opens the connection ahead of the first request; does nothing while one exists.
void BackendService::Connect() {
    state_->EnsureConnection();
}

bool BackendService::Available() const {
    return state_->available;
}

void BackendService::Authenticate(std::string_view userName, std::string_view password,
                                  AnswerCallback callback) {
    state_->Send({{"type", "login"}, {"userName", userName}, {"password", password}}, std::move(callback));
}

void BackendService::Register(std::string_view displayName, std::string_view userName,
                              std::string_view password, AnswerCallback callback) {
    state_->Send(
        {{"type", "register"}, {"displayName", displayName}, {"userName", userName}, {"password", password}},
        std::move(callback));
}

void BackendService::Matchmaking(std::string_view shortCode, double skill, std::string_view group,
                                 AnswerCallback callback) {
    json request = {{"type", "matchmaking"}, {"shortCode", shortCode}, {"skill", skill}};
    if (!group.empty()) request["group"] = group;
    state_->Send(std::move(request), std::move(callback));
}

void BackendService::LogEvent(std::string_view key, std::string_view attribute, double value,
                              AnswerCallback callback) {
    json request = {{"type", "event"}, {"key", key}};
    // `value` travels under the attribute's name, so without an attribute it is not sent: "wins"
    // with 3 gives {"attributes": {"wins": 3.0}}.
    if (!attribute.empty()) request["attributes"] = {{std::string(attribute), value}};
    state_->Send(std::move(request), std::move(callback));
}

void BackendService::AroundMe(int entryCount, int includeFirst, int includeLast, std::string_view shortCode,
                              AnswerCallback callback) {
    state_->Send({{"type", "aroundMe"},
                  {"shortCode", shortCode},
                  {"entryCount", entryCount},
                  {"includeFirst", includeFirst},
                  {"includeLast", includeLast}},
                 std::move(callback));
}

int BackendService::AddMessageListener(MessageListener listener) {
    const int id = state_->nextListener++;
    state_->messageListeners[id] = std::move(listener);
    return id;
}

int BackendService::AddAvailabilityListener(AvailabilityListener listener) {
    const int id = state_->nextListener++;
    state_->availabilityListeners[id] = std::move(listener);
    return id;
}

void BackendService::RemoveListener(int id) {
    state_->messageListeners.erase(id);
    state_->availabilityListeners.erase(id);
}

}  // namespace rs
