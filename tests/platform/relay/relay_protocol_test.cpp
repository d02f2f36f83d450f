// The relay's wire formats: frames and answers read back what was written, and anything else is refused
// (frames) or skipped line by line (match lists) instead of being half read.
#include "platform/relay/relay_protocol.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

// Each test runs the relay's wire code both ways: a value is written by the encoder, read back by
// the decoder and compared, then damaged variants of the same bytes or text are fed in. Binary
// frames and tickets are refused whole, so the decoder's result tests false. A match list is
// refused only for its status line, while its bad lines are dropped and counted. The tests share
// no state.
TEST(RelayProtocol, FramesReadBackAndMalformedOnesAreRefused) {
    // Token bytes from 0xF0 up have their top bit set, so a decoder that sign-extended a char
    // would not read them back.
    RelayToken token{};
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = static_cast<std::uint8_t>(0xF0 + i);
    const auto hello =
        RelayProtocol::Decode(RelayProtocol::HelloFrame(RelayOp::kHelloClient, 0x0102030405060708ULL, token));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->op, RelayOp::kHelloClient);
    EXPECT_EQ(hello->networkId, 0x0102030405060708ULL);
    EXPECT_EQ(hello->token, token);
    // The explicit length of 3 keeps the zero byte in the payload; a plain C string would end
    // after "a".
    const std::string dataBytes = RelayProtocol::Frame(RelayOp::kData, 0xFFFFFFFFu, std::string("a\0b", 3));
    const auto data = RelayProtocol::Decode(dataBytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->connectionId, RelayProtocol::kAllClients);
    EXPECT_EQ(data->payload, std::string_view("a\0b", 3));

    const std::string helloBytes = RelayProtocol::HelloFrame(RelayOp::kHelloHost, 1, token);
    // Hello frames have one exact length, so a byte less and a byte more are both refused.
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"nothing", ""},
        {"op 0", std::string(5, '\0')},
        {"an op past the last", RelayProtocol::Frame(static_cast<RelayOp>(8), 1)},
        {"a short hello", helloBytes.substr(0, helloBytes.size() - 1)},
        {"a long hello", helloBytes + "x"},
        {"a short data header", RelayProtocol::Frame(RelayOp::kData, 1).substr(0, 4)},
        {"a kick with a payload", RelayProtocol::Frame(RelayOp::kKick, 1, "x")},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(RelayProtocol::Decode(c.bytes)) << c.what;
}

TEST(RelayProtocol, TicketsNeedEveryFieldAndASuccessStatus) {
    const RelayMatchTicket ticket{1ULL << 62, 3, RelayToken{1, 2, 3}, 8081};
    const std::string text = RelayProtocol::TicketText(ticket);
    const auto back = RelayProtocol::ParseTicket(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->networkId, ticket.networkId);
    EXPECT_EQ(back->nodeId, 3);
    EXPECT_EQ(back->token, ticket.token);
    EXPECT_EQ(back->relayPort, 8081);
    // The valid token keeps the port 0 and network id -1 rows wrong in one field only, so each
    // refusal has a single cause.
    const std::string token = "token=" + RelayProtocol::TokenHex(ticket.token);
    for (const std::string& bad :
         {std::string("The match is full\n"), text.substr(0, text.find("relayport")),
          "Success\nnetworkid=1\nnodeid=0\n" + token + "\nrelayport=0\n",
          "Success\nnetworkid=-1\nnodeid=0\n" + token + "\nrelayport=9\n",
          std::string("Success\nnetworkid=1\nnodeid=0\ntoken=ABCDEF\nrelayport=9\n")})
        EXPECT_FALSE(RelayProtocol::ParseTicket(bad)) << bad;
}

TEST(RelayProtocol, MatchListsSkipBadLinesAndKeepTheRest) {
    RelayMatchSnapshot duel{42, "Duel & Co", 1, 4, false, -5, {{"203.0.113.7", "10.0.0.2"}}};
    RelayMatchSnapshot bare{43, "no record", 2, 2, true, 0, {}};
    // Bad lines stand between and after the good ones, so a parser that stopped at the first bad
    // line would lose match 43.
    const std::string body = "Success\n" + RelayProtocol::MatchLine(duel) + "7\t1\t2\n" +
                             "8\tone\t2\t0\t0\t\t\tx\n" + RelayProtocol::MatchLine(bare) +
                             "9\t1\t2\t2\t0\t\t\ty\n" + "10\t1\t2\t0\t0\t\t\ta\rb\n";
    const auto list = RelayProtocol::ParseMatchList(body);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->skippedLines, 4);  // too few fields, a word for a number, private 2, a carriage return
    ASSERT_EQ(list->matches.size(), 2u);
    EXPECT_EQ(list->matches[0].name, "Duel & Co");
    EXPECT_EQ(list->matches[0].averageScore, -5);
    ASSERT_EQ(list->matches[0].directConnectInfos.size(), 1u);
    EXPECT_EQ(list->matches[0].directConnectInfos[0].publicAddress, "203.0.113.7");
    EXPECT_TRUE(list->matches[1].isPrivate);
    // Empty address columns give no connection record at all, not one with blank addresses.
    EXPECT_TRUE(list->matches[1].directConnectInfos.empty());
    // The status line alone is a valid answer with no matches, which differs from a refused one.
    EXPECT_TRUE(RelayProtocol::ParseMatchList("Success\n")->matches.empty());
    // Success counts only as the first line.
    EXPECT_FALSE(RelayProtocol::ParseMatchList("An error\nSuccess\n"));
}

}  // namespace
}  // namespace rs
