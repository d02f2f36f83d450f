/*
 * Turns JSON bodies from the backend into plain values, so the game needs no type checks of its
 * own. The getters of an answer read through body(), which yields an object whatever was stored,
 * and a missing or mistyped field gives an empty result instead of an exception. Pushed messages
 * are held to more: a match found without the data needed to join it is refused as a whole.
 */
#include "platform/backend/backend_answer.h"

#include <nlohmann/json.hpp>

namespace rs {

using nlohmann::json;

namespace {
const json& Empty() {
    static const json empty = json::object();
    return empty;
}
}  // namespace

BackendAnswer::BackendAnswer() : body_(std::make_shared<const json>(json::object())) {}

// Copies the JSON once; copies of the answer then share that immutable body.
BackendAnswer::BackendAnswer(const json& body) : body_(std::make_shared<const json>(body)) {}

// Failed("connection", "UNAVAILABLE") gives {"errors": {"connection": "UNAVAILABLE"}}, so
// HasErrors is true just as for an answer that came with errors.
BackendAnswer BackendAnswer::Failed(std::string_view key, std::string_view value) {
    return BackendAnswer(json{{"errors", {{std::string(key), std::string(value)}}}});
}

const json& BackendAnswer::body() const {
    return body_ && body_->is_object() ? *body_ : Empty();
}

// The key alone decides: an "errors" that is null or empty still counts.
bool BackendAnswer::HasErrors() const {
    return body().contains("errors");
}

std::string BackendAnswer::ErrorsJson() const {
    return HasErrors() ? body()["errors"].dump() : "";
}

std::string BackendAnswer::Text(std::string_view field) const {
    auto it = body().find(field);
    return it != body().end() && it->is_string() ? it->get<std::string>() : "";
}

// The integer 5 gives "5" and 2.5 gives "2.5"; booleans, null, lists and objects give "", the same
// as an absent key.
std::string BackendAnswer::ScriptText(std::string_view key) const {
    auto data = body().find("scriptData");
    if (data == body().end() || !data->is_object()) return "";
    auto it = data->find(key);
    if (it == data->end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number()) return it->dump();
    return "";
}

std::vector<BackendLeaderboardEntry> BackendAnswer::LeaderboardEntries() const {
    std::vector<BackendLeaderboardEntry> entries;
    auto data = body().find("data");
    if (data == body().end() || !data->is_array()) return entries;
    for (const json& e : *data) {
        if (!e.is_object()) continue;
        BackendLeaderboardEntry entry;
        // Numbers that match none of the named fields land in `numbers`: {"rank": 1,
        // "COUNT-test_wins": 7} gives rank 1 and one number, 7. Other values of unexpected type
        // are skipped.
        for (const auto& [key, value] : e.items()) {
            if (key == "rank" && value.is_number_integer()) {
                entry.rank = value.get<long long>();
            } else if (key == "userName" && value.is_string()) {
                entry.userName = value.get<std::string>();
            } else if (key == "userId" && value.is_string()) {
                entry.userId = value.get<std::string>();
            } else if (value.is_number()) {
                entry.numbers[key] = value.get<double>();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<BackendMessage> BackendMessage::Parse(const json& body) {
    if (!body.is_object() || !body.contains("push") || !body["push"].is_string()) return std::nullopt;
    BackendMessage m;
    const auto text = [&](const char* field) {
        auto it = body.find(field);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    m.matchShortCode = text("matchShortCode");
    const std::string push = body["push"];
    if (push == "matchNotFound") {
        m.kind = Kind::MatchNotFound;
        return m;
    }
    if (push != "matchFound") return std::nullopt;
    m.kind = Kind::MatchFound;
    m.host = text("host");
    m.accessToken = text("accessToken");
    m.matchId = text("matchId");
    auto port = body.find("port");
    auto participants = body.find("participants");
    // Host, token, an integer port and a participant list are required; an empty list passes, and
    // a missing match id stays "".
    if (port == body.end() || !port->is_number_integer() || participants == body.end() ||
        !participants->is_array() || m.host.empty() || m.accessToken.empty())
        return std::nullopt;
    m.port = port->get<int>();
    for (const json& p : *participants) {
        // One participant without an integer peer id rejects the whole message, while a missing
        // name or id is left empty.
        if (!p.is_object() || !p.contains("peerId") || !p["peerId"].is_number_integer()) return std::nullopt;
        BackendParticipant participant;
        if (p.contains("displayName") && p["displayName"].is_string())
            participant.displayName = p["displayName"];
        if (p.contains("id") && p["id"].is_string()) participant.id = p["id"];
        participant.peerId = p["peerId"].get<int>();
        m.participants.push_back(std::move(participant));
    }
    return m;
}

}  // namespace rs
