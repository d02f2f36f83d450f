// The match directory's HTTP service: the directory functions at "/matchdatabase.php" (listing, count
// updates, keep-alive, closing, pages, the requester's public address), each request about an entry checked
// with the keyed hashes, the relay service's control functions at "/relay", and the remote configuration page
// behind HTTP Basic authentication.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "match_store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace rs::directory {

struct DirectorySettings {
    static constexpr int kDefaultPageSize = 20;
    static constexpr std::size_t kMaxTargetBytes = 2048;
    /// The shared secret mixed into every hash; never logged.
    std::string secret;
    int pageSize = kDefaultPageSize;
    /// The configuration page's file, served to the holder of the credentials; empty serves no page.
    std::string configPageFile;
    std::string configUser;
    std::string configPassword;
};

/// What a directory function answers.
struct DirectoryAnswer {
    int status = 200;
    std::string body;
};

class RelayService;

class DirectoryServer {
  public:
    using Clock = std::function<double()>;
    using LogSink = std::function<void(const std::string&)>;

    /// `relay` may be null: "/relay" then answers 404.
    DirectoryServer(DirectorySettings settings, MatchStore& store, Clock clock, LogSink log,
                    RelayService* relay = nullptr);
    ~DirectoryServer();
    DirectoryServer(const DirectoryServer&) = delete;
    DirectoryServer& operator=(const DirectoryServer&) = delete;

    /// Binds the address; port 0 picks a free one. Returns the port, or -1.
    int Bind(const std::string& host, int port);
    /// Serves until `Stop`.
    void Run();
    void Stop();

    /// One directory request, its query already decoded: what the HTTP handler answers.
    DirectoryAnswer Handle(const std::multimap<std::string, std::string>& params,
                           const std::string& remoteAddress);

  private:
    DirectoryAnswer HandleEntry(const std::string& function,
                                const std::multimap<std::string, std::string>& params);
    DirectoryAnswer HandlePage(const std::multimap<std::string, std::string>& params);
    void ServeConfigPage(const httplib::Request& req, httplib::Response& res);
    void ServeRelay(const httplib::Request& req, httplib::Response& res);

    DirectorySettings settings_;
    MatchStore& store_;
    Clock clock_;
    LogSink log_;
    RelayService* relay_;
    std::string expectedAuthorization_;
    std::unique_ptr<httplib::Server> http_;
    std::atomic<double> lastPrune_{0.0};
};

/// The address as hosts list it: dotted IPv4 for an IPv4-mapped IPv6 peer, otherwise unchanged.
std::string PublicAddressText(const std::string& remoteAddress);

}  // namespace rs::directory
