/*
 * Runs HTTP transfers side by side on one libcurl multi handle, driven from the caller's thread.
 * Get and PostForm both go through Start, which sets up an easy handle and lists the request as
 * active; Poll lets libcurl work, OnBody collects the reply meanwhile, and Finish turns the result
 * into status, error and ok. The request object owns what libcurl only points to, and the active
 * list keeps it alive until the transfer ends, even if the caller drops it.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace rs {
namespace {

void GlobalInit() {
    // The global set-up must come before the first handle and run once, however many clients are
    // created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsSafeEscaped(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::size_t HttpClient::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& request = *static_cast<HttpRequest*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 8
    // bytes held, a piece of 2 fits and a piece of 3 ends the transfer.
    if (request.reply_.body.size() + n > request.maxBody_) {
        request.overflowed_ = true;
        return 0;  // libcurl then ends the transfer with a write error
    }
    request.reply_.body.append(data, n);
    return n;
}

HttpClient::HttpClient() {
    GlobalInit();
    multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
    // Easy handles have to leave the multi handle and be freed before it is cleaned up.
    for (auto& request : active_)
        Release(*request);
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::string HttpClient::EscapeQuery(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be signed, and bytes from 0x80 up would then index kHex below zero. The
        // byte 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (IsSafeEscaped(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string HttpClient::FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty()) body.push_back('&');
        body += EscapeQuery(key) + "=" + EscapeQuery(value);
    }
    return body;
}

std::shared_ptr<HttpRequest> HttpClient::Get(const std::string& url, const HttpOptions& options) {
    return Start(url, options, false, {});
}

std::shared_ptr<HttpRequest> HttpClient::PostForm(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
    const HttpOptions& options) {
    HttpOptions withType = options;
    withType.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Start(url, withType, true, FormBody(fields));
}

std::shared_ptr<HttpRequest> HttpClient::Start(const std::string& url, const HttpOptions& options, bool post,
                                               std::string postBody) {
    auto request = std::make_shared<HttpRequest>();
    CURL* easy = curl_easy_init();
    if (!easy || !multi_) {
        if (easy) curl_easy_cleanup(easy);
        // A request that cannot start comes back already done with an error, so callers handle it
        // like any other failed one.
        request->done_ = true;
        request->reply_.error = "the HTTP client could not start a transfer";
        return request;
    }
    request->easy_ = easy;
    request->maxBody_ = options.maxReplyBytes;
    // CURLOPT_POSTFIELDS keeps only a pointer, so the body must live in the request, unchanged,
    // until the transfer ends.
    request->postBody_ = std::move(postBody);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Any other scheme, such as file, fails instead of being fetched.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    // libcurl holds this raw pointer for Poll and OnBody; the entry in active_ is what keeps it
    // valid.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    if (post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request->postBody_.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request->postBody_.size()));
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : options.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // libcurl does not copy the list, so it is kept here and freed in Release after the easy
    // handle.
    request->headerList_ = headers;
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
        Release(*request);
        request->done_ = true;
        request->reply_.error = "the HTTP client could not start a transfer";
        return request;
    }
    active_.push_back(request);
    return request;
}

void HttpClient::Poll() {
    if (active_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        HttpRequest* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        // The result is read from the message before Finish runs, because removing the handle
        // invalidates the message.
        if (request) Finish(*request, message->data.result);
    }
    std::erase_if(active_, [](const std::shared_ptr<HttpRequest>& r) { return r->done_; });
}

void HttpClient::Finish(HttpRequest& request, int curlCode) {
    auto* easy = static_cast<CURL*>(request.easy_);
    HttpReply& reply = request.reply_;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    // Tested first: stopping in OnBody also shows up as a write error, whose text would hide the
    // real cause. Redirects are not followed, so a 302 ends below as "HTTP status 302".
    if (request.overflowed_) {
        reply.error = "the reply is larger than " + std::to_string(request.maxBody_) + " bytes";
    } else if (curlCode != CURLE_OK) {
        reply.error = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    } else if (reply.status < 200 || reply.status > 299) {
        reply.error = "HTTP status " + std::to_string(reply.status);
    } else {
        reply.ok = true;
    }
    Release(request);
    request.done_ = true;
}

// Clears both pointers after freeing them, so a second call does nothing. The handle must leave
// the multi handle before its own cleanup.
void HttpClient::Release(HttpRequest& request) {
    if (request.easy_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(request.easy_));
        curl_easy_cleanup(static_cast<CURL*>(request.easy_));
        request.easy_ = nullptr;
    }
    curl_slist_free_all(static_cast<curl_slist*>(request.headerList_));
    request.headerList_ = nullptr;
}

}  // namespace rs
