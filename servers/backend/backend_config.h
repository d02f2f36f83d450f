// The operator's configuration of rotorstage-backend (--config FILE, JSON): the match types players are
// matched for, the scripted events and the leaderboards. docs/operations.md shows a complete file.
#pragma once

#include <string>
#include <vector>

namespace rs::backend {

struct MatchType {
    std::string shortCode;
    int minPlayers = 2;
    int maxPlayers = 2;
    /// A player waiting longer than this is told that no match was found.
    double searchSeconds = 30;
    /// Players match only when their skills differ by at most this.
    double skillRange = 0;
};

enum class EventScript { OnlinePlayers, RunningTotal };

struct EventDefinition {
    std::string key;
    EventScript script = EventScript::RunningTotal;
    /// RunningTotal: the number attributes the event adds to the player's totals.
    std::vector<std::string> attributes;
};

struct LeaderboardDefinition {
    std::string shortCode;
    /// Ranks by the running total of this attribute; entries carry it as "COUNT-" + attribute.
    std::string attribute;
};

struct BackendConfig {
    std::vector<MatchType> matchTypes;
    std::vector<EventDefinition> events;
    std::vector<LeaderboardDefinition> leaderboards;
    double sessionHours = 24;
    double accessTokenSeconds = 60;

    const MatchType* FindMatchType(const std::string& shortCode) const;
    const EventDefinition* FindEvent(const std::string& key) const;
    const LeaderboardDefinition* FindLeaderboard(const std::string& shortCode) const;

    /// Parses the file's text; false with `outError` saying what is wrong and where.
    static bool Parse(const std::string& text, BackendConfig& outConfig, std::string& outError);
    static bool Load(const std::string& path, BackendConfig& outConfig, std::string& outError);
};

}  // namespace rs::backend
