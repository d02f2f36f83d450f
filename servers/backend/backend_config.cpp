/*
 * Turns the operator's JSON text into a checked BackendConfig and looks up its entries by key.
 * Load reads the file under a size limit and hands the text to Parse, which checks each field
 * through two helpers: Name for required strings and Number for optional numbers that keep their
 * defaults. Parse stops at the first error and fills a local object, so the caller's configuration
 * changes only when the whole text is valid. Error texts grow from the inside out: field, then
 * entry, then file path.
 */
#include "backend_config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace rs::backend {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxConfigBytes = 1 << 20;
// Compared with std::string::size, so it counts UTF-8 bytes.
constexpr std::size_t kMaxNameBytes = 64;

// Reads a required string. On failure it sets the error and leaves the output alone. The value
// must be an object, which callers check first, since a const lookup by key is not defined for
// other JSON types.
bool Name(const json& j, const char* field, std::string& out, std::string& error, const std::string& where) {
    if (!j.contains(field) || !j[field].is_string() || j[field].get_ref<const std::string&>().empty() ||
        j[field].get_ref<const std::string&>().size() > kMaxNameBytes) {
        error = where + ": \"" + field + "\" must be a name of 1 to 64 characters";
        return false;
    }
    out = j[field].get<std::string>();
    return true;
}

// Reads an optional number with both bounds included. A missing field counts as success and leaves
// the output as it was, which is how the defaults from the structs survive.
bool Number(const json& j, const char* field, double low, double high, double& out, std::string& error,
            const std::string& where) {
    if (!j.contains(field)) return true;
    if (!j[field].is_number() || j[field].get<double>() < low || j[field].get<double>() > high) {
        std::ostringstream s;
        s << where << ": \"" << field << "\" must be a number from " << low << " to " << high;
        error = s.str();
        return false;
    }
    out = j[field].get<double>();
    return true;
}

}  // namespace

// Exact match, null when there is none. The pointer leads into the vector, so it holds only as
// long as the vector is not changed.
const MatchType* BackendConfig::FindMatchType(const std::string& shortCode) const {
    for (const MatchType& m : matchTypes) {
        if (m.shortCode == shortCode) return &m;
    }
    return nullptr;
}

const EventDefinition* BackendConfig::FindEvent(const std::string& key) const {
    for (const EventDefinition& e : events) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

const LeaderboardDefinition* BackendConfig::FindLeaderboard(const std::string& shortCode) const {
    for (const LeaderboardDefinition& l : leaderboards) {
        if (l.shortCode == shortCode) return &l;
    }
    return nullptr;
}

// Expects an empty error on entry, because the loops below take an error that is still empty to
// mean that the entry was no object.
bool BackendConfig::Parse(const std::string& text, BackendConfig& out, std::string& error) {
    // With exceptions switched off, malformed text comes back as a discarded value instead of a
    // throw.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "not a JSON object";
        return false;
    }
    BackendConfig c;
    if (!Number(root, "sessionHours", 0.01, 24 * 365, c.sessionHours, error, "top level") ||
        !Number(root, "accessTokenSeconds", 1, 3600, c.accessTokenSeconds, error, "top level"))
        return false;
    // Checked up front because root.value below returns whatever stands there, and the loops would
    // also walk the members of an object.
    for (const char* list : {"matchTypes", "events", "leaderboards"}) {
        if (root.contains(list) && !root[list].is_array()) {
            error = std::string("\"") + list + "\" must be a list";
            return false;
        }
    }
    for (const json& m : root.value("matchTypes", json::array())) {
        // Counts from 1. A bad entry ends the parse, so the number accepted so far plus one is the
        // position in the list: after two good entries the next is "match type 3".
        const std::string where = "match type " + std::to_string(c.matchTypes.size() + 1);
        MatchType t;
        // Number writes doubles, so the integer defaults pass through these two and are converted
        // back below.
        double minPlayers = t.minPlayers, maxPlayers = t.maxPlayers;
        if (!m.is_object() || !Name(m, "shortCode", t.shortCode, error, where) ||
            !Number(m, "minPlayers", 1, 16, minPlayers, error, where) ||
            !Number(m, "maxPlayers", 1, 16, maxPlayers, error, where) ||
            !Number(m, "searchSeconds", 1, 3600, t.searchSeconds, error, where) ||
            !Number(m, "skillRange", 0, 1e9, t.skillRange, error, where)) {
            if (error.empty()) error = where + ": not an object";
            return false;
        }
        // The cast drops a fraction: 2.9 becomes 2. The range was checked before, so the result
        // stays within 1 to 16.
        t.minPlayers = static_cast<int>(minPlayers);
        t.maxPlayers = static_cast<int>(maxPlayers);
        // Compared after defaults are filled in: an entry that gives only "minPlayers": 4 fails,
        // since "maxPlayers" is then 2.
        if (t.minPlayers > t.maxPlayers) {
            error = where + ": \"minPlayers\" is above \"maxPlayers\"";
            return false;
        }
        // Must come before push_back, or the entry would find itself.
        if (c.FindMatchType(t.shortCode)) {
            error = where + ": short code \"" + t.shortCode + "\" appears twice";
            return false;
        }
        c.matchTypes.push_back(t);
    }
    for (const json& e : root.value("events", json::array())) {
        const std::string where = "event " + std::to_string(c.events.size() + 1);
        EventDefinition d;
        std::string script;
        if (!e.is_object() || !Name(e, "key", d.key, error, where) ||
            !Name(e, "script", script, error, where)) {
            if (error.empty()) error = where + ": not an object";
            return false;
        }
        if (script == "onlinePlayers") {
            d.script = EventScript::OnlinePlayers;
        } else if (script == "runningTotal") {
            d.script = EventScript::RunningTotal;
            // Read for running totals only; an onlinePlayers event may carry the field without
            // effect.
            const json attributes = e.value("attributes", json::array());
            if (!attributes.is_array() || attributes.empty()) {
                error = where + ": a running total needs a list of \"attributes\"";
                return false;
            }
            for (const json& a : attributes) {
                if (!a.is_string() || a.get_ref<const std::string&>().empty() ||
                    a.get_ref<const std::string&>().size() > kMaxNameBytes) {
                    error = where + ": attribute names are 1 to 64 characters";
                    return false;
                }
                d.attributes.push_back(a.get<std::string>());
            }
        } else {
            error = where + ": \"script\" is onlinePlayers or runningTotal";
            return false;
        }
        if (c.FindEvent(d.key)) {
            error = where + ": key \"" + d.key + "\" appears twice";
            return false;
        }
        c.events.push_back(d);
    }
    for (const json& l : root.value("leaderboards", json::array())) {
        const std::string where = "leaderboard " + std::to_string(c.leaderboards.size() + 1);
        LeaderboardDefinition d;
        if (!l.is_object() || !Name(l, "shortCode", d.shortCode, error, where) ||
            !Name(l, "attribute", d.attribute, error, where)) {
            if (error.empty()) error = where + ": not an object";
            return false;
        }
        c.leaderboards.push_back(d);
    }
    out = std::move(c);
    return true;
}

bool BackendConfig::Load(const std::string& path, BackendConfig& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // One byte more than the limit, so that a file that is too large shows itself without being
    // read to its end.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigBytes) {
        error = path + " is larger than 1 MiB";
        return false;
    }
    if (!Parse(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace rs::backend
