// An HTTP client for the frame thread: GET and form POST with extra headers, on libcurl's multi interface.
// Starting a request never blocks; `Poll` moves every transfer on without waiting and marks the finished
// ones, so a routine waits on `WaitUntil answered{[r] { return r->done(); }}; co_await std::move(answered);`
// while its owner polls once per frame (the wait is a named object: GCC 12 destroys a co_await temporary of a
// nested block twice, and this capture owns the request). Replies are bounded in size and time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rs {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// One request's outcome. `ok` is false on a transport failure (no connection, time-out, reply too large)
/// and on an HTTP status outside 2xx; `error` then says why, and `body` holds whatever the server sent.
struct HttpReply {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string error;
};

/// A request in flight; the client fills it in when it finishes.
class HttpRequest {
  public:
    bool done() const { return done_; }
    const HttpReply& reply() const { return reply_; }

  private:
    friend class HttpClient;
    bool done_ = false;
    HttpReply reply_;
    std::string postBody_;
    std::size_t maxBody_ = 0;
    bool overflowed_ = false;
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
};

struct HttpOptions {
    static constexpr long kDefaultTimeoutMs = 10000;
    static constexpr std::size_t kDefaultMaxReplyBytes = 4 << 20;
    HttpHeaders headers;
    /// The whole transfer, connection included, must end within this.
    long timeoutMs = kDefaultTimeoutMs;
    /// A longer reply ends the request with an error.
    std::size_t maxReplyBytes = kDefaultMaxReplyBytes;
};

class HttpClient {
  public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::shared_ptr<HttpRequest> Get(const std::string& url, const HttpOptions& options = {});
    /// POSTs the fields as an "application/x-www-form-urlencoded" form.
    std::shared_ptr<HttpRequest> PostForm(const std::string& url,
                                          const std::vector<std::pair<std::string, std::string>>& fields,
                                          const HttpOptions& options = {});
    /// Moves the transfers on without blocking and completes the finished ones.
    void Poll();
    /// Requests started and not yet finished.
    std::size_t InFlight() const { return active_.size(); }

    /// Escapes text for a URL query: letters, digits and "-._~" stay, every other byte becomes %XX.
    static std::string EscapeQuery(std::string_view text);
    /// The form body "k1=v1&k2=v2" with every key and value escaped.
    static std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

  private:
    std::shared_ptr<HttpRequest> Start(const std::string& url, const HttpOptions& options, bool post,
                                       std::string postBody);
    void Finish(HttpRequest& request, int curlCode);
    void Release(HttpRequest& request);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);

    void* multi_ = nullptr;
    std::vector<std::shared_ptr<HttpRequest>> active_;
};

}  // namespace rs
