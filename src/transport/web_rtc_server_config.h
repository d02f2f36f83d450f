// Fetches the server addresses from a password-protected text page when the multiplayer scene starts: a
// form POST with HTTP Basic authentication, then each value read from the line after its label.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/http/http_client.h"

namespace rs {

class WebRTCServerConfig : public Component {
  public:
    static void Reflect(TypeBuilder<WebRTCServerConfig>& t);
    static constexpr std::string_view kSignalingLabel = "WebRTC Signaling Url";
    static constexpr std::string_view kIceServer2Label = "WebRTC Ice Server 2 Url";
    static constexpr std::string_view kMatchUpServerLabel = "MatchUp Server Url";
    static constexpr std::string_view kMatchUpIpSourceLabel = "MatchUp Ip Source Url";

    /// The component of the current scene; null when there is none.
    static WebRTCServerConfig* Instance(World& world);

    // ---- deployment settings (taken from the service settings when the scene leaves them empty)
    std::string serverConfigUrl;
    std::string serverLoginName;
    /// Never logged.
    std::string serverPassword;

    // ---- values of the page
    std::string webRTCSignalingUrl;
    std::string webRTCIceServer2Url;
    std::string matchUpServerUrl;
    std::string matchUpIpSourceUrl;

    /// Fetches the page at `url` and fills in the values found on it.
    TimedRoutine FetchConfig(std::string url);
    /// Stores the line after the first line holding each label; a label without a following line leaves
    /// its field unchanged (and is logged). Trailing carriage returns of CRLF pages are dropped.
    void ParseConfig(std::string_view page);
    /// Requests started and not yet answered.
    std::size_t RequestsInFlight() const { return http_.InFlight(); }
    /// Whether credentials may go to `url`: HTTPS, plain HTTP to loopback, or plain HTTP when allowed.
    static bool CredentialsMayGoTo(std::string_view url, bool allowPlainHttp);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    HttpClient http_;
};

}  // namespace rs
