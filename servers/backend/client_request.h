// The requests of the backend's client API, parsed and checked before anything acts on them. A request is a
// JSON object with a numeric "id" (echoed in the answer) and a "type"; every field is bounded in size, and
// anything else is refused with a reason that goes back in the answer's errors.
//
//   register     displayName, userName, password
//   login        userName, password
//   resume       sessionToken                      (binds a new connection to a live login)
//   matchmaking  shortCode, skill, [group]
//   event        key, [attributes: {name: number}]
//   aroundMe     shortCode, entryCount, includeFirst, includeLast
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace rs::backend {

enum class RequestType { Register, Login, Resume, Matchmaking, Event, AroundMe };

struct ClientRequest {
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr std::size_t kMaxPasswordBytes = 1024;
    static constexpr std::size_t kMaxTokenBytes = 128;
    static constexpr std::size_t kMaxAttributes = 16;
    static constexpr int kMaxEntries = 100;

    long long id = 0;
    RequestType type = RequestType::Login;
    std::string displayName;
    std::string userName;
    std::string password;
    std::string sessionToken;
    std::string shortCode;
    double skill = 0;
    std::string group;
    std::string key;
    std::map<std::string, double> attributes;
    int entryCount = 0;
    int includeFirst = 0;
    int includeLast = 0;
};

/// Parses one frame's body. False with `outError` (a short reason, never quoting a password); `outRequest.id`
/// is set whenever the body had a readable id, so that the refusal can answer it.
bool ParseClientRequest(std::string_view body, ClientRequest& outRequest, std::string& outError);

}  // namespace rs::backend
