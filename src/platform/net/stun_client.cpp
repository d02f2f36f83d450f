/*
 * Classifies the NAT in front of a UDP socket by sending binding requests and noting which are
 * answered and with what mapped address. Query walks the decision tree on one socket, Tester sends
 * each request with retransmissions, and ParseBindingResponse admits only answers carrying that
 * request's transaction id. Start runs Query on a worker thread and posts the result to the
 * completion queue. The cancel flag ends the worker early, while the alive token, looked at when
 * the posted callback runs, drops a result overtaken by a stop.
 */
#include "platform/net/stun_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace rs {

namespace {

constexpr std::uint16_t kBindingRequest = 0x0001, kBindingResponse = 0x0101;
constexpr std::uint16_t kMappedAddress = 0x0001, kChangeRequest = 0x0003, kChangedAddress = 0x0005;
constexpr std::uint32_t kChangeIp = 0x04, kChangePort = 0x02;
constexpr std::size_t kHeaderBytes = 20, kTransactionBytes = 16;
// Waits are cut into slices so that a cancelled query ends quickly.
constexpr int kSliceMs = 20;

// Network byte order: the bytes 0x0D 0x96 give 3478. The caller makes sure that two bytes are
// there.
std::uint16_t Read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// NetEndPoint keeps address and port in host byte order, so both are swapped here and swapped back
// wherever a sockaddr is read.
sockaddr_in ToSockaddr(const NetEndPoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

// An answer returned by Tester::Test has `mapped` set, so Query dereferences it unchecked;
// `changed` may be empty.
struct Answer {
    std::optional<NetEndPoint> mapped, changed;
};

class Tester {
  public:
    Tester(const Socket& socket, const StunQuery& query, const std::atomic<bool>& cancel)
        : socket_(socket), query_(query), cancel_(cancel) {}

    /// One binding request with retransmissions; nullopt when no valid answer came.
    std::optional<Answer> Test(const NetEndPoint& to, std::uint32_t change) {
        // One id serves all sends of a test, so a late answer to an earlier send still counts. The
        // next test draws a new one, which keeps leftover answers on the shared socket from being
        // taken for its own.
        std::array<std::uint8_t, kTransactionBytes> id{};
        for (auto& b : id)
            b = static_cast<std::uint8_t>(random_());
        std::vector<std::uint8_t> request;
        Put16(request, kBindingRequest);
        // The length field leaves out the 20-byte header: a change request adds 8 bytes, 4 of
        // attribute header and 4 of flags.
        Put16(request, change ? 8 : 0);
        request.insert(request.end(), id.begin(), id.end());
        if (change) {
            Put16(request, kChangeRequest);
            Put16(request, 4);
            for (int shift = 24; shift >= 0; shift -= 8)
                request.push_back(static_cast<std::uint8_t>(change >> shift));
        }
        const sockaddr_in target = ToSockaddr(to);
        int wait = query_.firstWaitMs;
        for (int send = 0; send < query_.sends && !cancel_; ++send) {
            ::sendto(socket_.fd(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&target), sizeof target);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
            while (!cancel_) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                // The remainder is cut to whole milliseconds, so less than one left ends this wait
                // and leads to the next send.
                if (left.count() <= 0) break;
                pollfd p{socket_.fd(), POLLIN, 0};
                // A timeout or an error goes back to the loop head, where cancellation and the
                // deadline are checked again.
                if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kSliceMs))) <= 0)
                    continue;
                std::array<std::uint8_t, 1500> buffer{};
                const ssize_t n = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
                if (n <= 0) continue;
                Answer answer;
                if (StunClient::ParseBindingResponse({buffer.data(), static_cast<std::size_t>(n)}, id,
                                                     answer.mapped, answer.changed) &&
                    answer.mapped) {
                    return answer;
                }
            }
            // With the default query the waits run 100, 200, 400, 800 and then stay at 1600 ms.
            wait = std::min(wait * 2, query_.longestWaitMs);
        }
        return std::nullopt;
    }

  private:
    const Socket& socket_;
    const StunQuery& query_;
    const std::atomic<bool>& cancel_;
    std::random_device random_;
};

}  // namespace

const char* StunNatTypeName(StunNatType type) {
    switch (type) {
        case StunNatType::UdpBlocked:
            return "UdpBlocked";
        case StunNatType::OpenInternet:
            return "OpenInternet";
        case StunNatType::SymmetricUdpFirewall:
            return "SymmetricUdpFirewall";
        case StunNatType::FullCone:
            return "FullCone";
        case StunNatType::RestrictedCone:
            return "RestrictedCone";
        case StunNatType::PortRestrictedCone:
            return "PortRestrictedCone";
        case StunNatType::Symmetric:
            return "Symmetric";
    }
    return "Unknown";
}

bool StunClient::ParseBindingResponse(std::span<const std::uint8_t> message,
                                      std::span<const std::uint8_t> transactionId,
                                      std::optional<NetEndPoint>& outMapped,
                                      std::optional<NetEndPoint>& outChanged) {
    // Cleared first, so that a refused message leaves no addresses from an earlier call.
    outMapped.reset();
    outChanged.reset();
    if (message.size() < kHeaderBytes || transactionId.size() != kTransactionBytes) return false;
    if (Read16(message.data()) != kBindingResponse) return false;
    const std::size_t length = Read16(message.data() + 2);
    // The size check above keeps this subtraction from wrapping.
    if (length != message.size() - kHeaderBytes) return false;
    if (std::memcmp(message.data() + 4, transactionId.data(), kTransactionBytes) != 0) return false;
    // An attribute cut short spoils the whole response, addresses read before it included.
    const auto torn = [&] {
        outMapped.reset();
        outChanged.reset();
        return false;
    };
    for (std::size_t at = kHeaderBytes; at < message.size();) {
        if (message.size() - at < 4) return torn();
        const std::uint16_t type = Read16(message.data() + at);
        const std::size_t size = Read16(message.data() + at + 2);
        // Attributes start on 4-byte boundaries: a size of 5 takes up 8 bytes, a size of 8 stays
        // 8.
        const std::size_t padded = (size + 3) & ~std::size_t{3};
        // Compared by subtraction from what remains; the check for 4 header bytes above keeps it
        // from wrapping.
        if (message.size() - at - 4 < size) return torn();
        const std::uint8_t* value = message.data() + at + 4;
        // Family 0x01 is IPv4. Other attributes are stepped over, and a repeated address replaces
        // the earlier one.
        if ((type == kMappedAddress || type == kChangedAddress) && size == 8 && value[1] == 0x01) {
            NetEndPoint e;
            e.port = Read16(value + 2);
            // The top byte is widened before the shift, since 128 or more shifted by 24 would not
            // fit a signed int.
            e.address =
                static_cast<std::uint32_t>(value[4]) << 24 | value[5] << 16 | value[6] << 8 | value[7];
            (type == kMappedAddress ? outMapped : outChanged) = e;
        }
        // The last attribute may come without its padding; the minimum then stops exactly at the
        // end of the message.
        at += 4 + std::min(padded, message.size() - at - 4);
    }
    return true;
}

StunResult StunClient::Query(const StunQuery& query, const std::atomic<bool>& cancel) {
    // Results that carry an error keep the default type UdpBlocked, so `error` has to be read
    // before `natType`.
    StunResult result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(query.serverPort);
    if (query.serverHost.empty() ||
        getaddrinfo(query.serverHost.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        result.error = "the STUN server '" + query.serverHost + "' does not resolve";
        return result;
    }
    const auto* resolved = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Copied out before the list is freed; only the first resolved address is used.
    const NetEndPoint server{ntohl(resolved->sin_addr.s_addr), ntohs(resolved->sin_port)};
    freeaddrinfo(found);

    Socket socket;
    const sockaddr_in bind = ToSockaddr(query.bindAddress);
    if (socket.fd() < 0 || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&bind), sizeof bind) != 0) {
        result.error =
            "cannot open a UDP socket on " + query.bindAddress.ToString() + ": " + std::strerror(errno);
        return result;
    }
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &localLength);
    const NetEndPoint localEndPoint{ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};

    // All tests share this socket, because mapped end points can only be compared when they belong
    // to the same local port.
    Tester tester(socket, query, cancel);
    const std::optional<Answer> first = tester.Test(server, 0);
    if (cancel) {
        result.error = "cancelled";
        return result;
    }
    if (!first) return result;  // no answer at all: UDP is blocked
    result.publicEndPoint = first->mapped;
    // Asks for the answer to come from the server's other address and port, which this socket has
    // not contacted yet. Both branches below need the outcome.
    const bool changeAnswered = tester.Test(server, kChangeIp | kChangePort).has_value();
    if (*first->mapped == localEndPoint) {
        result.natType = changeAnswered ? StunNatType::OpenInternet : StunNatType::SymmetricUdpFirewall;
        return result;
    }
    // An answer from an uncontacted end point came through the translation, so the mapping is open
    // to any sender.
    if (changeAnswered) {
        result.natType = StunNatType::FullCone;
        return result;
    }
    if (!first->changed) {
        result.error = "the STUN server gave no second address";
        return result;
    }
    const std::optional<Answer> second = tester.Test(*first->changed, 0);
    if (!second) {
        result.error = "the STUN server's second address " + first->changed->ToString() + " did not answer";
        return result;
    }
    // Same local port, different destination: if the first server address saw public port 40000
    // and the second sees 40001, the mapping depends on the destination.
    if (*second->mapped != *first->mapped) {
        result.natType = StunNatType::Symmetric;
        return result;
    }
    // The second address has been contacted by now, so an answer from another port of it passes a
    // filter on addresses but not one on ports.
    result.natType = tester.Test(*first->changed, kChangePort) ? StunNatType::RestrictedCone
                                                               : StunNatType::PortRestrictedCone;
    return result;
}

// Destroying a std::thread that is still joinable would terminate the program.
StunClient::~StunClient() {
    StopWorker();
}

// Switching the token off first also drops a result that is already posted but not yet delivered.
// The token is a plain bool, so this must run on the thread that runs the completions.
void StunClient::StopWorker() {
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    // A worker that has finished on its own is still joinable and needs the join too.
    if (worker_.joinable()) {
        *cancel_ = true;
        worker_.join();
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
}

void StunClient::Start(const StunQuery& query, std::shared_ptr<CompletionQueue> completions, Done done) {
    // Has to come first: assigning to a joinable std::thread terminates the program, and the
    // worker must capture the fresh cancel flag and token.
    StopWorker();
    finished_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<bool> alive = alive_;
    // Everything is captured by value or shared pointer, so the worker never touches the client
    // object itself.
    worker_ = std::thread([query, completions = std::move(completions), done = std::move(done), alive,
                           cancel = cancel_, finished = finished_] {
        StunResult result = Query(query, *cancel);
        // The finished flag is set after the post, so once it reads true an uncancelled result is
        // already in the queue.
        if (!*cancel) {
            completions->Post([alive, done, result = std::move(result)] {
                if (auto token = alive.lock(); token && *token) done(result);
            });
        }
        *finished = true;
    });
}

}  // namespace rs
