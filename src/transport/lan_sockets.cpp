/*
 * Exchanges short texts over TCP and finds hosts by UDP broadcast, with all waiting kept off the
 * frame thread. The host and join workers each prepare a TCP socket, publish it under mutex_, then
 * start and wake ConnectionLoop, which does the accepting, reading and writing from there on.
 * Sending from the frame thread just fills an outbox and wakes that loop. Awake has to run first,
 * as it provides the log and the pipes. CleanUp writes the stop pipe, joins the threads, closes
 * the sockets and drains the pipe, so that the workers can be started again.
 */
#include "transport/lan_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/config/service_settings.h"
#include "platform/core/log.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {
namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

// The buffer has room for the longest dotted IPv4 text and its terminator. The port is stored in
// network byte order and is converted back before printing.
std::string AddressText(const sockaddr_in& at) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(at.sin_port));
}

// Accepts dotted IPv4 text; a host name or an empty string gives false. The port is cut to 16
// bits, so 70000 would become 70000 - 65536 = 4464.
bool ParseAddress(const std::string& text, int port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    return inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1;
}

// Resetting the variable to -1 makes a second call harmless. Without it the same number could by
// then belong to another descriptor, which would be closed instead. The pipe ends are closed
// through it as well.
void CloseSocket(int& socket) {
    if (socket < 0) return;
    close(socket);
    socket = -1;
}

// A missing input field reads as empty text, which the address checks in the workers then refuse.
std::string TextOf(const Ref<InputField>& field) {
    return field ? field->text() : std::string();
}

}  // namespace

void LanSockets::Reflect(TypeBuilder<LanSockets>& t) {
    t.Field("hostIpAddress", &LanSockets::hostIpAddress)
        .Field("joinIpAddress", &LanSockets::joinIpAddress)
        .Field("msgInput", &LanSockets::msgInput)
        .Field("maxPlayers", &LanSockets::maxPlayers)
        .Field("textPort", &LanSockets::textPort)
        .Field("discoveryPort", &LanSockets::discoveryPort)
        .Field("discoveryAddress", &LanSockets::discoveryAddress)
        .Method("StartServerThread", &LanSockets::StartServerThread)
        .Method("StartClientThread", &LanSockets::StartClientThread)
        .Method("StartLANDiscoveryThread", &LanSockets::StartLANDiscoveryThread)
        .Method("SendData", &LanSockets::SendData)
        .Method("CleanUp", &LanSockets::CleanUp);
}
RS_COMPONENT(LanSockets)

void LanSockets::Awake() {
    // Kept as a pointer for the worker threads, and the Start methods dereference it.
    log_ = &world().log();
    const ServiceSettings& services = world().services();
    if (textPort == 0) textPort = static_cast<int>(services.Number("lan.text-port"));
    if (discoveryPort == 0) discoveryPort = static_cast<int>(services.Number("lan.discovery-port"));
    // The limited broadcast address reaches hosts on the local link and is not forwarded by
    // routers.
    if (discoveryAddress.empty()) discoveryAddress = "255.255.255.255";
    if (maxTextBytes == 0) maxTextBytes = services.Number("lan.max-text-bytes");
    // Non-blocking ends matter twice: the drain loops read until the pipe is empty and would
    // otherwise hang there, and a write to a full pipe fails at once, which does no harm because a
    // full pipe already wakes its readers.
    if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        log_->Error("LAN text: cannot make the wake-up pipes: " + ErrorText(errno));
}

void LanSockets::OnDisable() {
    CleanUp();
}

void LanSockets::OnApplicationQuit() {
    CleanUp();
}

void LanSockets::OnDestroy() {
    // The threads poll these pipes, so they must have ended before the pipes are closed.
    // Afterwards stopPipe_[1] is -1 and a further CleanUp returns at its first line.
    CleanUp();
    for (int* fd : {&stopPipe_[0], &stopPipe_[1], &wakePipe_[0], &wakePipe_[1]})
        CloseSocket(*fd);
}

bool LanSockets::Connected() const {
    // The connection thread and the join worker replace these sockets, so they are read under the
    // lock.
    std::lock_guard lock(mutex_);
    return handler_.socket >= 0 || client_.socket >= 0;
}

// ---- starting the threads (frame thread)

namespace {

/// Starts `body` on `thread` unless it still runs; a thread that has ended is joined first.
template <typename Body>
bool StartWorker(std::thread& thread, std::atomic<bool>& running, Log& log, const char* what, Body body) {
    if (running) {
        log.Warning(std::string("LAN text: the ") + what + " thread is already running");
        return false;
    }
    // A thread whose body has returned is still joinable, and assigning a new thread over a
    // joinable one terminates the program.
    if (thread.joinable()) thread.join();
    // Set before the thread exists: a second press right after the first is refused, and a body
    // that ends quickly cannot have its false overwritten by a late true.
    running = true;
    // The flag is captured by reference and written after the body, so it has to outlive the
    // thread. The flags are members and CleanUp joins the threads before they go.
    thread = std::thread([&running, body = std::move(body)]() mutable {
        body();
        running = false;
    });
    return true;
}

}  // namespace

LanSockets::ThreadSettings LanSockets::SettingsFor(std::string address) const {
    // Filled in the order ThreadSettings declares its fields, so maxPlayers lands in backlog.
    return {std::move(address), textPort, discoveryPort, discoveryAddress, maxPlayers, maxTextBytes};
}

void LanSockets::StartServerThread() {
    // The capture is evaluated here on the frame thread, so the input field is read before the
    // worker starts and the worker sees a copy.
    StartWorker(thread_, threadRunning_, *log_, "host",
                [this, settings = SettingsFor(TextOf(hostIpAddress))] { StartServer(settings); });
}

void LanSockets::StartClientThread() {
    StartWorker(thread2_, threadRunning2_, *log_, "join",
                [this, settings = SettingsFor(TextOf(joinIpAddress))] { StartClient(settings); });
}

void LanSockets::StartLANDiscoveryThread() {
    // Discovery has no typed address; it sends to discoveryAddress from the same settings.
    StartWorker(thread3_, threadRunning3_, *log_, "discovery",
                [this, settings = SettingsFor({})] { UdpBroadcastClient(settings); });
}

void LanSockets::EnsureConnectionThread(long long maxTextBytes) {
    // Both the host and the join worker come here, and the lock makes checking and starting one
    // step. Joining while holding it cannot deadlock: the flag turns false after ConnectionLoop
    // has returned, when the old thread takes the lock no more. A loop that is already running
    // keeps the text limit it started with.
    std::lock_guard lock(mutex_);
    if (connectionThreadRunning_) return;
    if (connectionThread_.joinable()) connectionThread_.join();
    connectionThreadRunning_ = true;
    connectionThread_ = std::thread([this, maxTextBytes] {
        ConnectionLoop(maxTextBytes);
        connectionThreadRunning_ = false;
    });
}

void LanSockets::WakeConnectionThread() {
    const char byte = 1;
    // The byte makes poll return, so the loop rebuilds its watch list. A failed write on a full
    // pipe can be ignored, since unread bytes wake the loop just as well.
    [[maybe_unused]] const ssize_t written = write(wakePipe_[1], &byte, 1);
}

// Stop wins when both descriptors are ready. A time-out or a failed poll also gives false. True
// can mean an error or hang-up on the socket, so callers still check the outcome of their next
// call. An interrupted poll starts over with the full time-out.
bool LanSockets::WaitFor(int socket, short events, int timeoutMs) const {
    std::array<pollfd, 2> fds{{{socket, events, 0}, {stopPipe_[0], POLLIN, 0}}};
    while (true) {
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && fds[1].revents == 0;
    }
}

// ---- host thread

void LanSockets::StartServer(const ThreadSettings& settings) {
    const std::string& address = settings.address;
    sockaddr_in endPoint{};
    if (!ParseAddress(address, settings.textPort, endPoint)) {
        log_->Error("LAN text: '" + address + "' is not an IPv4 address");
        return;
    }
    log_->Info("Connecting to server...");
    // ConnectionLoop accepts while holding mutex_. If the peer has gone between poll and accept, a
    // blocking listener would stall there with the lock held.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&endPoint), sizeof endPoint) != 0 ||
        listen(listener, settings.backlog) != 0) {
        log_->Error("LAN text: cannot listen on " + AddressText(endPoint) + ": " + ErrorText(errno));
        CloseSocket(listener);
        return;
    }
    log_->Info("Waiting for a connection...");
    {
        // ConnectionLoop reads listener_ under the same lock, so it sees either the old socket or
        // the new one.
        std::lock_guard lock(mutex_);
        CloseSocket(listener_);
        listener_ = listener;
    }
    // Set before the wake-up below, because the loop puts the listener in its list when it finds
    // this flag set.
    acceptListener_ = true;
    udpServerBroadcast_ = true;
    EnsureConnectionThread(settings.maxTextBytes);
    WakeConnectionThread();

    const int answerPort = settings.discoveryPort;
    // Each turn opens a UDP socket, waits for one datagram, answers it and closes the socket. The
    // worker therefore stays running until CleanUp or until the port cannot be bound; in the
    // second case the TCP listener goes on working in the connection thread.
    while (true) {
        log_->Info("Server Broadcasting");
        int bServer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Bound to all local addresses, since a socket bound to one unicast address would not
        // receive broadcasts.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(static_cast<std::uint16_t>(answerPort));
        setsockopt(bServer, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bServer < 0 || bind(bServer, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            log_->Error("LAN text: cannot answer discovery on UDP port " + std::to_string(answerPort) + ": " +
                        ErrorText(errno));
            CloseSocket(bServer);
            return;
        }
        if (!WaitFor(bServer, POLLIN)) {
            CloseSocket(bServer);
            return;
        }
        std::array<char, kBufferSize> data{};
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        // This socket is blocking, and poll may announce a datagram that is then dropped for a bad
        // checksum. MSG_DONTWAIT turns that case into an error and another turn, where a plain
        // call would wait without watching the stop pipe.
        const ssize_t n = recvfrom(bServer, data.data(), data.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n >= 0) {
            log_->Info("Received " + Utf8Text({data.data(), static_cast<std::size_t>(n)}) + " from " +
                       AddressText(sender) + ", sending response");
            sendto(bServer, kResponseData.data(), kResponseData.size(), MSG_NOSIGNAL,
                   reinterpret_cast<sockaddr*>(&sender), senderLength);
        }
        CloseSocket(bServer);
    }
}

// ---- join thread

void LanSockets::StartClient(const ThreadSettings& settings) {
    const std::string& address = settings.address;
    if (address.empty()) {
        log_->Error("ArgumentNullException : no address to join");
        return;
    }
    sockaddr_in endPoint{};
    if (!ParseAddress(address, settings.textPort, endPoint)) {
        log_->Error("Unexpected exception : '" + address + "' is not an IPv4 address");
        return;
    }
    // With a non-blocking socket, connect returns EINPROGRESS and the waiting is done in WaitFor,
    // which CleanUp can end. A blocking connect could hold up CleanUp for the whole TCP time-out.
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0) {
        log_->Error("SocketException : " + ErrorText(errno));
        return;
    }
    if (connect(client, reinterpret_cast<sockaddr*>(&endPoint), sizeof endPoint) != 0 &&
        errno != EINPROGRESS) {
        log_->Error("SocketException : " + ErrorText(errno));
        CloseSocket(client);
        return;
    }
    if (!WaitFor(client, POLLOUT)) {
        CloseSocket(client);
        return;
    }
    // The socket turns writable when the attempt ends, whether it succeeded or failed. SO_ERROR
    // tells which, with 0 for a connection.
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        log_->Error("SocketException : " + ErrorText(error));
        CloseSocket(client);
        return;
    }
    log_->Info("Socket connected to " + AddressText(endPoint));
    {
        std::lock_guard lock(mutex_);
        // Joining again replaces the earlier connection, along with its unsent outbox and any
        // half-received text.
        Close(client_);
        client_.socket = client;
        client_.peer = AddressText(endPoint);
    }
    // Set before the wake-up, so the list the loop builds next watches this socket for reading.
    receiveListener_ = true;
    EnsureConnectionThread(settings.maxTextBytes);
    WakeConnectionThread();
}

// ---- discovery thread

void LanSockets::UdpBroadcastClient(const ThreadSettings& settings) {
    sockaddr_in target{};
    if (!ParseAddress(settings.discoveryAddress, settings.discoveryPort, target)) {
        log_->Error("LAN text: '" + settings.discoveryAddress + "' is not an IPv4 address");
        return;
    }
    int bClient = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses to send to a broadcast address. The conditions stop
    // at the first failure, so errno belongs to that call.
    if (bClient < 0 || setsockopt(bClient, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        sendto(bClient, kRequestData.data(), kRequestData.size(), MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&target), sizeof target) < 0) {
        log_->Error("LAN text: discovery failed: " + ErrorText(errno));
        CloseSocket(bClient);
        return;
    }
    // No time limit is passed, so when no host answers this thread waits until CleanUp. One answer
    // ends it; the sender's address is logged and not entered in joinIpAddress.
    if (WaitFor(bClient, POLLIN)) {
        std::array<char, kBufferSize> data{};
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = recvfrom(bClient, data.data(), data.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n >= 0)
            log_->Info("Received " + Utf8Text({data.data(), static_cast<std::size_t>(n)}) + " from " +
                       AddressText(sender));
    }
    CloseSocket(bClient);
}

// ---- connection thread: accepting, reading and sending

void LanSockets::ConnectionLoop(long long maxTextBytes) {
    while (true) {
        // The positions are fixed: 0 stop pipe, 1 wake pipe, 2 listener, 3 handler_, 4 client_.
        // The code after poll relies on them. The list is rebuilt every turn because sockets,
        // flags and outboxes change between turns.
        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            auto watch = [&fds](int socket, bool reading, const std::string& outbox) {
                // Write readiness is asked for just while there is something to send. An idle
                // connection is writable nearly all the time, and poll would return again and
                // again.
                const short events =
                    static_cast<short>((reading ? POLLIN : 0) | (outbox.empty() ? 0 : POLLOUT));
                // poll ignores negative descriptors, so an entry with nothing to watch keeps its
                // place and the later indices stay valid.
                fds.push_back({events != 0 ? socket : -1, events, 0});
            };
            fds.push_back({acceptListener_ ? listener_ : -1, POLLIN, 0});
            watch(handler_.socket, readListener_, handler_.outbox);
            watch(client_.socket, receiveListener_, client_.outbox);
        }
        // The lock is not held here, so the frame thread can queue texts during the wait. What it
        // changes is picked up after its wake-up byte.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            log_->Error("LAN text: waiting on the connections failed: " + ErrorText(errno));
            return;
        }
        // The stop byte is left in the pipe because the other threads have to see it too; CleanUp
        // removes it once all have ended.
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            std::array<char, 64> drain{};
            // Emptied completely, or poll would return at once on the next turn. Several wake-ups
            // may merge into one, since the whole list is rebuilt anyway.
            while (read(wakePipe_[0], drain.data(), drain.size()) > 0) {
            }
        }
        std::lock_guard lock(mutex_);
        // The host worker may have replaced the listener during the wait, in which case this
        // result belongs to the old socket.
        if (fds[2].revents != 0 && fds[2].fd == listener_) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int accepted =
                accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted >= 0) {
                // One accepted connection is kept at a time, so a newcomer closes the previous
                // one. The old socket is closed after accept4, which guarantees that the two
                // descriptor numbers differ and the comparison further down can tell them apart.
                Close(handler_);
                handler_.socket = accepted;
                handler_.peer = AddressText(peer);
                isServer_ = true;
                readListener_ = true;
            }
        }
        for (auto [index, connection, reading] :
             {std::tuple{3, &handler_, &readListener_}, std::tuple{4, &client_, &receiveListener_}}) {
            const pollfd& fd = fds[static_cast<std::size_t>(index)];
            // Skips a connection replaced since the list was built, by the accept above or by the
            // join worker: the events belong to its former socket.
            if (fd.revents == 0 || fd.fd != connection->socket) continue;
            bool keep = true;
            // Hang-ups and errors also go through reading, because recv tells them apart: 0 for an
            // orderly end, a negative result with errno for a failure.
            if (fd.revents & (POLLIN | POLLHUP | POLLERR)) keep = ReadSome(*connection, maxTextBytes);
            if (keep && (fd.revents & POLLOUT)) keep = WriteSome(*connection);
            if (!keep) {
                Close(*connection);
                *reading = false;
            }
        }
    }
}

bool LanSockets::ReadSome(Connection& connection, long long maxTextBytes) {
    std::array<char, kBufferSize> buffer{};
    // Takes at most 1024 bytes in a turn. If more is waiting, the next poll reports the socket
    // again.
    const ssize_t n = recv(connection.socket, buffer.data(), buffer.size(), 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        log_->Error("LAN text: reading from " + connection.peer + " failed: " + ErrorText(errno));
        return false;
    }
    // The peer has finished sending. A text still lacking its marker is dropped when the caller
    // closes the connection.
    if (n == 0) return false;
    std::string& sb = connection.state.sb;
    // Appending before the search finds a marker split over two reads. "ab<E" followed by "OF>cd"
    // gives "ab<EOF>cd": the marker is at 2, end is 7, "ab<EOF>" is logged and "cd" stays for the
    // next message.
    sb.append(buffer.data(), static_cast<std::size_t>(n));
    // Everything up to the last marker is logged at once; what follows it starts the next message.
    if (const std::size_t marker = sb.rfind(kEndMarker); marker != std::string::npos) {
        const std::size_t end = marker + kEndMarker.size();
        log_->Info("Received data : " + Utf8Text(std::string_view(sb).substr(0, end)));
        connection.state = StateObject{sb.substr(end)};
    }
    // Checked after complete messages have been removed, so the limit applies to the unfinished
    // remainder alone.
    if (static_cast<long long>(connection.state.sb.size()) > maxTextBytes) {
        log_->Error("LAN text: " + connection.peer + " sent more than " + std::to_string(maxTextBytes) +
                    " bytes without \"<EOF>\"; closing the connection");
        return false;
    }
    return true;
}

bool LanSockets::WriteSome(Connection& connection) {
    // MSG_NOSIGNAL makes writing to a connection the peer has closed an ordinary error; the
    // default SIGPIPE would end the process.
    const ssize_t n = send(connection.socket, connection.outbox.data(), connection.outbox.size(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        log_->Error("LAN text: sending to " + connection.peer + " failed: " + ErrorText(errno));
        return false;
    }
    // send may take part of the data. If 3000 of 5000 bytes were taken, 2000 remain, and the
    // outbox that is not empty keeps the loop asking for write readiness.
    connection.outbox.erase(0, static_cast<std::size_t>(n));
    return true;
}

// Callers hold mutex_. The reset also clears the outbox, the peer name and the partial text, so a
// later connection starts empty.
void LanSockets::Close(Connection& connection) {
    if (connection.socket >= 0) shutdown(connection.socket, SHUT_RDWR);
    CloseSocket(connection.socket);
    connection = Connection{};
}

// ---- sending (frame thread)

void LanSockets::SendData() {
    SendStringOverLan(TextOf(msgInput));
}

void LanSockets::SendStringOverLan(const std::string& lanMessage) {
    {
        std::lock_guard lock(mutex_);
        // isServer_ is set by the first accepted connection and cleared in CleanUp, so until
        // somebody connects a hosting device sends on its joined connection.
        Connection& connection = isServer_ ? handler_ : client_;
        if (connection.socket < 0) {
            log_->Error("LAN text: no connection to send on");
            return;
        }
        // Texts queued before the loop gets to write leave back to back, such as "hi<EOF>yo<EOF>".
        // The receiver searches for the last marker and may log both in one line.
        connection.outbox += lanMessage;
        connection.outbox += kEndMarker;
    }
    // Called after the lock is released, as the woken thread needs it straight away.
    WakeConnectionThread();
    log_->Info("Sent data : " + lanMessage);
}

// ---- clean-up (frame thread)

void LanSockets::Join(std::thread& thread, std::atomic<bool>& running) {
    if (thread.joinable()) thread.join();
    running = false;
}

void LanSockets::CleanUp() {
    // Disabling, quitting and destroying all lead here, so repeated calls must be harmless.
    // Without a stop pipe there is nothing to signal with.
    if (stopPipe_[1] < 0) return;
    const char byte = 1;
    // One byte is enough for every thread, because none of the waits reads it.
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &byte, 1);
    // The workers are joined before the connection thread because they can start it. They are
    // joined without holding mutex_, which they may need in order to finish.
    Join(thread_, threadRunning_);
    Join(thread2_, threadRunning2_);
    Join(thread3_, threadRunning3_);
    Join(connectionThread_, connectionThreadRunning_);
    {
        std::lock_guard lock(mutex_);
        Close(handler_);
        Close(client_);
        CloseSocket(listener_);
    }
    isServer_ = false;
    acceptListener_ = readListener_ = receiveListener_ = udpServerBroadcast_ = false;
    std::array<char, 64> drain{};
    // Drained after all joins. A byte removed earlier could be missed by a thread, and one left
    // behind would stop the next workers as soon as they wait.
    while (read(stopPipe_[0], drain.data(), drain.size()) > 0) {
    }
}

// ---- text

std::string LanSockets::Utf8Text(std::string_view bytes) {
    // The UTF-8 form of U+FFFD, put in for each byte that does not begin a valid sequence, so that
    // the log receives valid text whatever arrives.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length. 0x80 to 0xBF can only continue a sequence, 0xC0
        // and 0xC1 would be overlong, and values from 0xF5 lie past the Unicode range; all of
        // these get 0.
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        // A sequence cut off by the end of the input is invalid, and the loop is then skipped, so
        // it does not read past the end.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second > 0x9F) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second > 0x8F);
        }
        if (!valid) {
            out += kReplacement;
            // Moves on by one byte, so a valid character inside a broken sequence survives: E2 82
            // 41 becomes two replacements followed by "A".
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace rs
