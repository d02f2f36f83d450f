// A match listed in the directory, and the parser of the directory's match list pages.
//
// A page is a status line and one line per match, each ending in a line feed. It is valid when the body
// contains "Success"; a match line holds seven fields split at "%": name, public address, local address,
// port, current player count, maximum player count, extra information.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rs {
namespace DirectConnectionMatchmaking {

struct DirectConnectionMatchInfo {
    std::string name;
    std::string publicIpAddress;
    std::string localIpAddress;
    int port = 0;
    int playerCount = 0;
    int maxPlayerCount = 0;
    std::string extraInfo;
};

struct MatchListPage {
    /// The body contained "Success".
    bool valid = false;
    std::vector<DirectConnectionMatchInfo> entries;
    /// Lines that were skipped: missing fields or a number that is not a decimal integer.
    int skippedLines = 0;
};

MatchListPage ParseMatchListPage(std::string_view body);

}  // namespace DirectConnectionMatchmaking
}  // namespace rs
