// A LAN text channel on plain sockets: one device listens on TCP and answers UDP broadcast discovery, another
// finds it or types its address, connects, and the two exchange texts ending in "<EOF>". Received texts are
// only logged. Three worker threads (host, join, discovery) and one connection thread run beside the frame
// thread; every wait also watches a stop pipe, so CleanUp wakes them all and never hangs.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/ui/input_field.h"

namespace rs {

class Log;

class LanSockets : public Component {
  public:
    static void Reflect(TypeBuilder<LanSockets>& t);
    static constexpr int kTextPort = 11000;
    static constexpr int kDiscoveryPort = 11001;
    static constexpr std::string_view kRequestData = "SomeRequestData";
    static constexpr std::string_view kResponseData = "SomeResponseData";
    static constexpr std::string_view kEndMarker = "<EOF>";
    static constexpr std::size_t kBufferSize = 1024;

    Ref<InputField> hostIpAddress;
    Ref<InputField> joinIpAddress;
    Ref<InputField> msgInput;
    /// Backlog of pending connections of the listening socket.
    int maxPlayers = 10;
    /// Ports and the discovery target; 0 or empty: from the settings lan.text-port, lan.discovery-port and
    /// "255.255.255.255".
    int textPort = 0;
    int discoveryPort = 0;
    std::string discoveryAddress;
    /// Longest text without "<EOF>" before the connection is cut; 0: from the setting lan.max-text-bytes.
    long long maxTextBytes = 0;

    // ---- buttons
    void StartServerThread();
    void StartClientThread();
    void StartLANDiscoveryThread();
    void SendData();
    /// Sends the text and "<EOF>" on the accepted connection when hosting, else on the joined one.
    void SendStringOverLan(const std::string& lanMessage);
    /// Wakes and joins every thread and closes every socket; returns promptly whatever the threads wait on.
    void CleanUp();

    // ---- state, for the screen and tests
    bool IsServer() const { return isServer_; }
    bool Connected() const;
    bool ThreadRunning() const { return threadRunning_ || threadRunning2_ || threadRunning3_; }

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

  private:
    /// One connection's reading state; only the connection thread touches it.
    struct StateObject {
        std::string sb;
    };
    struct Connection {
        int socket = -1;
        StateObject state;
        std::string outbox;
        std::string peer;
    };

    /// What a worker thread reads of the fields, copied when it starts: the frame thread may change the
    /// fields while the thread runs.
    struct ThreadSettings {
        std::string address;
        int textPort = 0;
        int discoveryPort = 0;
        std::string discoveryAddress;
        int backlog = 0;
        long long maxTextBytes = 0;
    };
    ThreadSettings SettingsFor(std::string address) const;
    void StartServer(const ThreadSettings& settings);
    void StartClient(const ThreadSettings& settings);
    void UdpBroadcastClient(const ThreadSettings& settings);
    void ConnectionLoop(long long maxTextBytes);
    void EnsureConnectionThread(long long maxTextBytes);
    void WakeConnectionThread();
    /// Waits until the socket has something for `events` or the stop pipe is written; false on stop.
    bool WaitFor(int socket, short events, int timeoutMs = -1) const;
    /// Reads what has arrived; false when the connection is to be closed.
    bool ReadSome(Connection& connection, long long maxTextBytes);
    bool WriteSome(Connection& connection);
    static void Close(Connection& connection);
    static std::string Utf8Text(std::string_view bytes);
    static void Join(std::thread& thread, std::atomic<bool>& running);

    Log* log_ = nullptr;
    int stopPipe_[2] = {-1, -1};
    int wakePipe_[2] = {-1, -1};

    // `mutex_` guards the sockets the frame thread shares with the threads: the listener, both connections
    // with their outboxes, and `isServer_`. The flags below are atomics and need no lock.
    mutable std::mutex mutex_;
    int listener_ = -1;
    Connection handler_;
    Connection client_;
    std::atomic<bool> isServer_{false};
    std::atomic<bool> acceptListener_{false};
    std::atomic<bool> readListener_{false};
    std::atomic<bool> receiveListener_{false};
    std::atomic<bool> udpServerBroadcast_{false};

    std::thread thread_, thread2_, thread3_, connectionThread_;
    std::atomic<bool> threadRunning_{false}, threadRunning2_{false}, threadRunning3_{false},
        connectionThreadRunning_{false};
};

}  // namespace rs
