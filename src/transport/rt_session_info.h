// The match that a real-time session belongs to, built from the backend's match-found message: the relay's
// host and port, this player's access token (a credential: never logged or shown), the match id and the
// participants in the message's order.
#pragma once

#include <string>
#include <vector>

namespace rs {

class RTSessionInfo {
  public:
    class RTPlayer {
      public:
        RTPlayer() = default;
        RTPlayer(std::string displayName, std::string id, int peerId)
            : displayName(std::move(displayName)), id(std::move(id)), peerId(peerId) {}
        std::string displayName;
        std::string id;
        /// Peer number in the real-time session, counted from 1.
        int peerId = 0;
        bool isOnline = false;
    };

    std::string hostURL;
    std::string acccessToken;
    int portID = 0;
    std::string matchID;
    std::vector<RTPlayer> playerList;

    const std::string& GetHostURL() const { return hostURL; }
    const std::string& GetAccessToken() const { return acccessToken; }
    int GetPortID() const { return portID; }
    const std::string& GetMatchID() const { return matchID; }
    const std::vector<RTPlayer>& GetPlayerList() const { return playerList; }
};

using RTPlayer = RTSessionInfo::RTPlayer;

}  // namespace rs
