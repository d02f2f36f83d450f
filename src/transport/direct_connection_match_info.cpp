/*
 * Splits a match list page into lines and each line into fields, keeping the entries that parse
 * and counting the rest, so one bad line does not lose the page.
 */
#include "transport/direct_connection_match_info.h"

#include <charconv>

namespace rs::DirectConnectionMatchmaking {
namespace {

// The whole text must be one number: "80" passes, while "80x", " 80" and a value too large for int
// fail.
bool ParseInt(std::string_view text, int& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

MatchListPage ParseMatchListPage(std::string_view body) {
    MatchListPage page;
    page.valid = body.find("Success") != std::string_view::npos;
    if (!page.valid) return page;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t lf = body.find('\n'); lf != std::string_view::npos; lf = body.find('\n', start)) {
        lines.push_back(body.substr(start, lf - start));
        start = lf + 1;
    }
    // Element 0 is the status line; the text after the last line feed is not an entry.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view fields[7];
        std::size_t count = 0, at = 0;
        const std::string_view line = lines[i];
        for (;;) {
            const std::size_t split = line.find('%', at);
            // Counting goes on past seven but storing stops, so extra fields are ignored without
            // overrunning the array. A trailing "%" yields an empty last field, which still
            // counts.
            if (count < 7)
                fields[count] = line.substr(at, split == std::string_view::npos ? split : split - at);
            ++count;
            if (split == std::string_view::npos) break;
            at = split + 1;
        }
        DirectConnectionMatchInfo info;
        if (count < 7 || !ParseInt(fields[3], info.port) || !ParseInt(fields[4], info.playerCount) ||
            !ParseInt(fields[5], info.maxPlayerCount)) {
            ++page.skippedLines;
            continue;
        }
        // The fields are views into body; assigning them to strings copies the text, so the page
        // can outlive it.
        info.name = fields[0];
        info.publicIpAddress = fields[1];
        info.localIpAddress = fields[2];
        info.extraInfo = fields[6];
        page.entries.push_back(std::move(info));
    }
    return page;
}

}  // namespace rs::DirectConnectionMatchmaking
