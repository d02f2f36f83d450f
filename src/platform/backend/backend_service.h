// The hosted game-backend service kit on rotorstage-backend: login, registration, matchmaking, scripted
// events and around-me leaderboards as requests whose answers come back through callbacks, pushed messages
// (match found, match not found) and availability events (the service became reachable or not). The TLS
// connection runs on a thread of its own; every callback and event runs on the frame thread, posted to the
// world's completion queue. A lost connection is made again with the next request, and the login is resumed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend/backend_answer.h"
#include "platform/backendwire/backend_connection.h"

namespace rs {

class CompletionQueue;

class BackendService {
  public:
    using AnswerCallback = std::function<void(const BackendAnswer&)>;
    using MessageListener = std::function<void(const BackendMessage&)>;
    using AvailabilityListener = std::function<void(bool available)>;

    BackendService(backendwire::ConnectionOptions options, std::shared_ptr<CompletionQueue> frameThread);
    ~BackendService();
    BackendService(const BackendService&) = delete;
    BackendService& operator=(const BackendService&) = delete;

    /// Connects now rather than with the first request.
    void Connect();
    bool Available() const;

    void Authenticate(std::string_view userName, std::string_view password, AnswerCallback callback);
    void Register(std::string_view displayName, std::string_view userName, std::string_view password,
                  AnswerCallback callback);
    /// An empty group matches without one.
    void Matchmaking(std::string_view shortCode, double skill, std::string_view group,
                     AnswerCallback callback);
    /// A scripted event; with an attribute name, that number attribute goes with it.
    void LogEvent(std::string_view key, std::string_view attribute, double value, AnswerCallback callback);
    void AroundMe(int entryCount, int includeFirst, int includeLast, std::string_view shortCode,
                  AnswerCallback callback);

    /// Listeners stay until removed by the number they were given.
    int AddMessageListener(MessageListener listener);
    int AddAvailabilityListener(AvailabilityListener listener);
    void RemoveListener(int id);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace rs
