// What the backend answers and pushes, as the kit hands it to the game: an answer says whether it has
// errors, gives them as JSON text, and carries its fields and script data; a pushed message is a match found
// (host, port, access token, match id, participants) or a match not found.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

struct BackendLeaderboardEntry {
    long long rank = 0;
    std::string userName;
    std::string userId;
    /// The entry's number values by name ("COUNT-test_wins").
    std::map<std::string, double> numbers;
};

class BackendAnswer {
  public:
    BackendAnswer();
    explicit BackendAnswer(const nlohmann::json& body);
    /// An answer with one error, for a request that got no answer from the service.
    static BackendAnswer Failed(std::string_view key, std::string_view value);

    bool HasErrors() const;
    /// The errors as JSON text ("" when there are none).
    std::string ErrorsJson() const;
    /// A text field of the answer ("userId", "displayName"); "" when absent.
    std::string Text(std::string_view field) const;
    /// A value of the script data as text (numbers in decimal); "" when absent.
    std::string ScriptText(std::string_view key) const;
    /// The entries of a leaderboard answer, in the order given.
    std::vector<BackendLeaderboardEntry> LeaderboardEntries() const;
    const nlohmann::json& body() const;

  private:
    std::shared_ptr<const nlohmann::json> body_;
};

struct BackendParticipant {
    std::string displayName;
    std::string id;
    int peerId = 0;
};

struct BackendMessage {
    enum class Kind { MatchFound, MatchNotFound };
    Kind kind = Kind::MatchNotFound;
    std::string matchShortCode;
    std::string host;
    int port = 0;
    /// A credential: never logged or shown.
    std::string accessToken;
    std::string matchId;
    std::vector<BackendParticipant> participants;

    /// Reads a pushed message; nullopt for an unknown or malformed one.
    static std::optional<BackendMessage> Parse(const nlohmann::json& body);
};

}  // namespace rs
