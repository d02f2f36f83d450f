// The HTTP client against a cpp-httplib server on loopback: what arrives at the server, what comes back,
// and the failures (refused, silent server, too large, HTTP errors) that end a request without blocking.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/http/http_client.h"

namespace rs {
namespace {

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string text;
            for (const auto& [key, value] : req.params)
                text += "[" + key + "=" + value + "]";
            text += "auth=" + req.get_header_value("Authorization");
            res.set_content(text, "text/plain");
        });
        server_.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body + "|" +
                                req.get_header_value("Authorization"),
                            "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'x'), "text/plain");
        });
        server_.Get("/refuse", [](const httplib::Request&, httplib::Response& res) {
            res.status = 403;
            res.set_content("wrong hash", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void TearDown() override {
        client_.reset();  // closes its kept-alive connections, which the server would otherwise wait out
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    HttpReply Await(const std::shared_ptr<HttpRequest>& request) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!request->done() && std::chrono::steady_clock::now() < giveUp) {
            client_->Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(request->done());
        return request->reply();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::unique_ptr<HttpClient> client_ = std::make_unique<HttpClient>();
};

TEST(HttpQuery, EscapesEverythingButUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"addmatch", "addmatch"},
        {"Test Match & Co", "Test%20Match%20%26%20Co"},
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"50%=+/?#", "50%25%3D%2B%2F%3F%23"},
        {"\xc3\xa9", "%C3%A9"},
        {"-9999", "-9999"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HttpClient::EscapeQuery(text), escaped);
    }
    EXPECT_EQ(HttpClient::FormBody({{"", ""}}), "=");
    EXPECT_EQ(HttpClient::FormBody({{"a b", "1&2"}, {"c", ""}}), "a%20b=1%262&c=");
}

TEST_F(HttpClientTest, GetCarriesEscapedQueryAndExtraHeaders) {
    const std::string name = "Test Match & Co %41";
    HttpOptions options;
    options.headers = {{"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
    const HttpReply& reply =
        Await(client_->Get(Url("/echo?name=" + HttpClient::EscapeQuery(name) + "&n=-3"), options));
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[n=-3][name=Test Match & Co %41]auth=Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST_F(HttpClientTest, PostFormSendsTheFormBodyAndType) {
    HttpOptions options;
    options.headers = {{"Authorization", "Basic eDp5"}};
    const HttpReply reply = Await(client_->PostForm(Url("/form"), {{"", ""}}, options));
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.body, "application/x-www-form-urlencoded|=|Basic eDp5");
}

TEST_F(HttpClientTest, SeveralRequestsInFlightEachGetTheirOwnReply) {
    auto a = client_->Get(Url("/echo?k=a"));
    auto b = client_->Get(Url("/echo?k=b"));
    auto c = client_->Get(Url("/refuse"));
    EXPECT_EQ(client_->InFlight(), 3u);
    EXPECT_EQ(Await(a).body, "[k=a]auth=");
    EXPECT_EQ(Await(b).body, "[k=b]auth=");
    EXPECT_FALSE(Await(c).ok);
    EXPECT_EQ(client_->InFlight(), 0u);
}

TEST_F(HttpClientTest, FailuresEndTheRequestWithTheReason) {
    // A port that nothing listens on: bind and close a socket to get one.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    close(probe);
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(ntohs(any.sin_port)) + "/";

    HttpOptions small;
    small.maxReplyBytes = 100;
    struct Case {
        std::string url;
        HttpOptions options;
        long status;
        std::string error;
        std::string body;
    };
    const Case cases[] = {
        {Url("/refuse"), {}, 403, "HTTP status 403", "wrong hash"},
        {Url("/missing"), {}, 404, "HTTP status 404", ""},
        {Url("/big"), small, 200, "the reply is larger than 100 bytes", ""},
        {closedUrl, {}, 0, "Couldn't connect to server", ""},
        {"file:///etc/hostname", {}, 0, "Unsupported protocol", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpReply reply = Await(client_->Get(c.url, c.options));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(reply.body.substr(0, c.body.size()), c.body);
    }
}

TEST_F(HttpClientTest, ASilentServerTimesOutWhilePollingNeverWaits) {
    // A listening socket that never answers: the connection is accepted by the kernel and then nothing comes.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof at;
    getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length);
    HttpOptions options;
    options.timeoutMs = 300;
    auto request = client_->Get("http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/", options);
    client_->Poll();
    EXPECT_FALSE(request->done());
    const HttpReply reply = Await(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find("Timeout"), std::string::npos) << reply.error;
    close(silent);
}

}  // namespace
}  // namespace rs
