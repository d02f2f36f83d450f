// The directory's match list pages: validity by substring, lines split at LF, fields at "%", bad lines
// skipped.
#include <gtest/gtest.h>

#include "transport/direct_connection_match_info.h"

namespace rs::DirectConnectionMatchmaking {
namespace {

// Each body is parsed on its own and compared by validity, entry names in page order and number of
// skipped lines. A skipped line does not make the page invalid.
TEST(MatchListPage, ParsesValidPagesAndSkipsBadLines) {
    struct Case {
        const char* what;
        std::string body;
        bool valid;
        std::vector<std::string> names;
        int skipped;
    };
    // An entry needs six "%" signs: "m%p%l%1%1%2" has five and is skipped, while a closing "%"
    // supplies an empty seventh field. An eighth field is tolerated. Of the counts "+1", " 1" and
    // "-1" only the last parses, hence two skips. 99999999999 exceeds the int maximum of
    // 2147483647. An empty line counts as skipped, but text after the last line feed is dropped
    // without being counted.
    const Case cases[] = {
        {"one line feed, no entries", "Success\n", true, {}, 0},
        {"no line feed at all", "Success", true, {}, 0},
        {"three entries",
         "Success\na%1.2.3.4%10.0.0.1%7777%1%4%x\nb%1.2.3.4%10.0.0.2%7778%2%4%\nc%p%l%1%0%2%y\n",
         true,
         {"a", "b", "c"},
         0},
        {"the marker inside a longer status", "Query Success: 1 row\nm%p%l%1%1%2%\n", true, {"m"}, 0},
        {"no marker", "Failure\nm%p%l%1%1%2%\n", false, {}, 0},
        {"marker is case-sensitive", "success\nm%p%l%1%1%2%\n", false, {}, 0},
        {"text after the last line feed", "Success\nm%p%l%1%1%2%\nn%p%l%1%1%2%", true, {"m"}, 0},
        {"missing field", "Success\nm%p%l%1%1%2\nn%p%l%1%1%2%\n", true, {"n"}, 1},
        {"port not a number", "Success\nm%p%l%port%1%2%\nn%p%l%1%1%2%\n", true, {"n"}, 1},
        {"count with a sign or space",
         "Success\nm%p%l%1%+1%2%\nm2%p%l%1% 1%2%\nn%p%l%1%-1%2%\n",
         true,
         {"n"},
         2},
        {"number too large for int", "Success\nm%p%l%99999999999%1%2%\n", true, {}, 1},
        {"an empty line", "Success\n\nn%p%l%1%1%2%\n", true, {"n"}, 1},
        {"an eighth field", "Success\nm%p%l%1%1%2%x%y\n", true, {"m"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MatchListPage page = ParseMatchListPage(c.body);
        EXPECT_EQ(page.valid, c.valid);
        std::vector<std::string> names;
        for (const auto& e : page.entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(page.skippedLines, c.skipped);
    }
}

// Gives each field a distinct value, so that two swapped fields would show.
TEST(MatchListPage, EntryFieldsInOrder) {
    const MatchListPage page =
        ParseMatchListPage("Success\nTest Match & Co%203.0.113.9%192.168.1.20%7777%1%4%duel\r\n");
    ASSERT_EQ(page.entries.size(), 1u);
    const DirectConnectionMatchInfo& e = page.entries[0];
    EXPECT_EQ(e.name, "Test Match & Co");
    EXPECT_EQ(e.publicIpAddress, "203.0.113.9");
    EXPECT_EQ(e.localIpAddress, "192.168.1.20");
    EXPECT_EQ(e.port, 7777);
    EXPECT_EQ(e.playerCount, 1);
    EXPECT_EQ(e.maxPlayerCount, 4);
    // Only the line feed ends a line, so the carriage return before it stays in the last field.
    EXPECT_EQ(e.extraInfo, "duel\r");
}

}  // namespace
}  // namespace rs::DirectConnectionMatchmaking
