// The long-lived service object of Internet duels: holds the logged-in player's display name and the match
// short code, sends the account and matchmaking requests through the backend kit, and owns the real-time
// session, which carries the framework's messages as op-code 1 packets while the session manager's `useLan`
// is false. The first manager of a run is kept across scene loads; a later one removes its own object.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "netsync/net_transport.h"
#include "platform/backend/backend_service.h"
#include "platform/backend/rt_session.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/securestore/secure_store.h"
#include "transport/rt_session_info.h"

namespace rs {

class BackendLobbyManager;
class GenericNetworkManager;

class BackendManager : public Component, public NetTransport {
  public:
    static void Reflect(TypeBuilder<BackendManager>& t);
    /// Every framework message travels with this op-code.
    static constexpr int kFrameworkOpCode = 1;

    using AuthCallback = std::function<void(const BackendAnswer&)>;
    using RegCallback = std::function<void(const BackendAnswer&)>;

    /// The manager of this world; when there is none, logs that it is not initialised and returns null.
    static BackendManager* Instance(World& world);

    std::string matchShortCode;
    std::string playerName;
    RTSessionInfo sessionInfo;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    RTSession* GetRTSession() const { return rtSession_.get(); }
    const RTSessionInfo& GetSessionInfo() const { return sessionInfo; }
    /// The kit's service; null when the backend's address is not set.
    BackendService* Service() const { return service_.get(); }
    /// The profile's secure credential storage (in memory for a world without a profile).
    SecureStore& secureStore() { return *secureStore_; }

    void StartNewRTSession(const RTSessionInfo& info);
    void AuthenticateUser(const std::string& userName, const std::string& password, AuthCallback callback);
    void RegisterUser(const std::string& userName, const std::string& password, const std::string& password2,
                      RegCallback callback);
    void FindPlayers(const std::string& matchGroup);
    void PostToLeaderboard(const std::string& eventName, const std::string& attribute);

    void OnPlayerConnectedToGame(int peerId);
    void OnPlayerDisconnected(int peerId);
    void OnRTReady(bool isReady);
    void OnPacketReceived(const RTPacket& packet);

    // ---- NetTransport
    void SendToAll(std::string_view message, bool reliable) override;
    void SendToPlayer(int playerId, std::string_view message, bool reliable) override;
    int OwnPeerNumber() const override;
    int PeerCount() const override;
    void SetMatchKey(std::string_view key) override { matchShortCode = key; }
    std::string PlayerDisplayName() const override { return playerName; }
    /// Player k is the participant at peer number k + 1 of the session's match.
    bool SessionPlayerDisplayName(int index, std::string& outName) const override;
    void Leave() override;
    void Authenticate() override;
    bool Authenticated() const override;
    void StartMatchmaking() override;

  private:
    GenericNetworkManager* Session() const;
    /// Becomes the backend transport of a scene's session manager, with its selected match type's code.
    void JoinSession(GenericNetworkManager& session);
    /// The lobby's one-line answer, when a lobby is in the scene.
    void ShowResponse(const std::string& text) const;
    void SpawnAndAnnounce(int playerId, int networkId) const;

    std::unique_ptr<BackendService> service_;
    std::unique_ptr<SecureStore> secureStore_;
    Ref<RTSession> rtSession_;
    /// A second manager removes its own object at the end of the frame and does nothing until then.
    bool duplicate_ = false;
};

}  // namespace rs
