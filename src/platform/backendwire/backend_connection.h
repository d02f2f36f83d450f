// The client side of the backend's API: one TLS connection to rotorstage-backend on a thread of its own,
// carrying frames both ways. The server's certificate is checked against the system's or a given
// certificate authority and the host name. Handlers run on the connection's thread; whoever owns the
// connection hands their work on (the game's kit posts it to the frame thread).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rs::backendwire {

struct ConnectionOptions {
    std::string host;
    int port = 0;
    /// PEM file of the authority that signed the server's certificate; empty: the system's authorities.
    std::string caFile;
    int connectTimeoutMs = 10000;
};

class BackendConnection {
  public:
    /// One frame's body from the server.
    using FrameHandler = std::function<void(std::string body)>;
    /// The connection came up (true) or went down or could not be made (false, with the reason).
    using StateHandler = std::function<void(bool up, const std::string& reason)>;

    BackendConnection(ConnectionOptions options, FrameHandler onFrame, StateHandler onState);
    /// Closes the connection and waits for its thread; no handler runs after this returns.
    ~BackendConnection();
    BackendConnection(const BackendConnection&) = delete;
    BackendConnection& operator=(const BackendConnection&) = delete;

    /// Starts connecting.
    void Start();
    /// Any thread: sends one frame; frames sent before the connection is up wait for it, and are dropped
    /// when it fails.
    void Send(std::string body);
    /// Any thread: closes the connection (the state handler reports it).
    void Close();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rs::backendwire
