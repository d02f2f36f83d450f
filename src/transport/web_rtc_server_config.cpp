/*
 * Loads server addresses from a configuration page and stores them in the component's fields.
 * Awake registers the component and fills empty login fields from the service settings, then Start
 * launches the fetch. The fetch first checks that the address may receive credentials, posts the
 * request, and passes a successful reply to the parser. Update polls the HTTP client while the
 * routine waits, and a fetch that stops early leaves the address fields as they were.
 */
#include "transport/web_rtc_server_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/config/service_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/http/digest.h"

namespace rs {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The wait is built outside the routine's frame: a lambda made inside a co_await expression dies too early.
WaitUntil Done(const std::shared_ptr<HttpRequest>& request) {
    return WaitUntil{[request] { return request->done(); }};
}

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

/// The host of an "scheme://[user@]host[:port]/..." address, without brackets; "" when there is none.
std::string HostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // Brackets are handled before the split at ':', since an IPv6 address contains colons itself.
    // A missing closing bracket gives "", which matches no loopback form.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string() : Lower(authority.substr(1, close - 1));
    }
    return Lower(authority.substr(0, authority.find(':')));
}

}  // namespace

void WebRTCServerConfig::Reflect(TypeBuilder<WebRTCServerConfig>& t) {
    // `serverPassword` is not among the reflected fields; Awake takes it from the service settings
    // when it is empty.
    t.Field("serverConfigUrl", &WebRTCServerConfig::serverConfigUrl)
        .Field("serverLoginName", &WebRTCServerConfig::serverLoginName)
        .Field("webRTCSignalingUrl", &WebRTCServerConfig::webRTCSignalingUrl)
        .Field("webRTCIceServer2Url", &WebRTCServerConfig::webRTCIceServer2Url)
        .Field("matchUpServerUrl", &WebRTCServerConfig::matchUpServerUrl)
        .Field("matchUpIpSourceUrl", &WebRTCServerConfig::matchUpIpSourceUrl);
}
RS_COMPONENT(WebRTCServerConfig)

WebRTCServerConfig* WebRTCServerConfig::Instance(World& world) {
    return world.Instance<WebRTCServerConfig>();
}

void WebRTCServerConfig::Awake() {
    world().SetInstance(this);
    const ServiceSettings& services = world().services();
    if (serverConfigUrl.empty()) serverConfigUrl = services.Text("config.url");
    if (serverLoginName.empty()) serverLoginName = services.Text("config.login");
    if (serverPassword.empty()) serverPassword = services.Text("config.password");
}

void WebRTCServerConfig::Start() {
    StartRoutine(FetchConfig(serverConfigUrl));
}

void WebRTCServerConfig::Update() {
    http_.Poll();
}

void WebRTCServerConfig::OnDestroy() {
    // Another component may have registered itself since, and its entry must stay.
    if (world().Instance<WebRTCServerConfig>() == this) world().ClearInstance(this);
}

bool WebRTCServerConfig::CredentialsMayGoTo(std::string_view url, bool allowPlainHttp) {
    const std::string lower = Lower(url);
    if (lower.starts_with("https://")) return true;
    if (!lower.starts_with("http://")) return false;
    if (allowPlainHttp) return true;
    const std::string host = HostOf(url);
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    // Names are compared as text without a lookup, so another name that resolves to loopback is
    // still refused.
    return host == "localhost";
}

// `url` is taken by value so that the routine's frame owns it across the wait; a reference could
// dangle by the time the error is logged.
TimedRoutine WebRTCServerConfig::FetchConfig(std::string url) {
    Log& log = world().log();
    if (url.empty()) {
        log.Warning("Server configuration: no page address is set.");
        co_return;
    }
    if (!CredentialsMayGoTo(url, world().services().Text("config.allow-plain-http") == "yes")) {
        log.Error("Server configuration: refusing to send credentials to " + url +
                  " (use HTTPS, or set config.allow-plain-http = yes)");
        co_return;
    }
    HttpOptions options;
    // Basic authentication joins name and password with a colon and the server splits at the first
    // one, so the login name must not contain a colon.
    options.headers.emplace_back("Authorization",
                                 "Basic " + Base64Encode(serverLoginName + ":" + serverPassword));
    auto request = http_.PostForm(url, {{"", ""}}, options);
    co_await Done(request);
    const HttpReply& reply = request->reply();
    log.Info(reply.body);
    if (!reply.ok) {
        log.Error("Server configuration: fetching " + url + " failed: " + reply.error);
        co_return;
    }
    ParseConfig(reply.body);
}

void WebRTCServerConfig::ParseConfig(std::string_view page) {
    std::vector<std::string_view> lines;
    // Trimming the page also removes its final line break, so a label at the very end counts as
    // having no value instead of receiving an empty one. The lines are views into `page` and are
    // copied only when stored.
    std::string_view rest = TrimSpace(page);
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Stored before the end test so that a last line without a line break is kept. An empty
        // page gives one empty line, and each label then logs its warning.
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::array<std::pair<std::string_view, std::string*>, 4> targets{{
        {kSignalingLabel, &webRTCSignalingUrl},
        {kIceServer2Label, &webRTCIceServer2Url},
        {kMatchUpServerLabel, &matchUpServerUrl},
        {kMatchUpIpSourceLabel, &matchUpIpSourceUrl},
    }};
    for (const auto& [label, field] : targets) {
        // A plain copy for the lambda to capture; capturing a structured binding is allowed only
        // since C++20.
        const std::string_view wanted = label;
        // The label may stand anywhere in the line but must match in case: "1. MatchUp Server
        // Url:" followed by "abc" stores "abc".
        const auto found = std::find_if(lines.begin(), lines.end(), [wanted](std::string_view line) {
            return line.find(wanted) != std::string_view::npos;
        });
        // The end test must come first, because `found + 1` is not valid for the end iterator. A
        // blank line after the label is still a value and empties the field.
        if (found == lines.end() || found + 1 == lines.end()) {
            world().log().Warning("Server configuration: no value for \"" + std::string(label) + "\"");
            continue;
        }
        *field = std::string(*(found + 1));
    }
}

}  // namespace rs
