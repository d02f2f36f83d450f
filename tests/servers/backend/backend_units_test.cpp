// The backend's parsers and rules without a process: client requests, relay packets, the configuration (and
// the shipped one against the game's duels) and the slow-down of failed logins.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "backend_config.h"
#include "client_request.h"
#include "credentials.h"
#include "platform/backendwire/frame_codec.h"
#include "platform/backendwire/relay_packet.h"

namespace rs::backend {
namespace {

// One request object and one error text serve all the calls, so the parser must set the fields
// anew each time and not rely on getting a fresh object.
TEST(ClientRequest, ParsesEachTypeAndRefusesBadFields) {
    ClientRequest r;
    std::string error;
    ASSERT_TRUE(ParseClientRequest(
        R"({"id":7,"type":"register","displayName":"Ann","userName":"ann","password":"pw"})", r, error));
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.type, RequestType::Register);
    EXPECT_EQ(r.userName, "ann");
    ASSERT_TRUE(ParseClientRequest(
        R"({"id":8,"type":"matchmaking","shortCode":"containers","skill":0,"group":"g"})", r, error));
    EXPECT_EQ(r.group, "g");
    ASSERT_TRUE(
        ParseClientRequest(R"({"id":9,"type":"event","key":"k","attributes":{"test_wins":1}})", r, error));
    // The whole number 1 in the JSON is read as the floating-point value 1.0.
    EXPECT_EQ(r.attributes.at("test_wins"), 1.0);
    ASSERT_TRUE(ParseClientRequest(
        R"({"id":1,"type":"aroundMe","shortCode":"b","entryCount":5,"includeFirst":10,"includeLast":5})", r,
        error));
    EXPECT_EQ(r.includeFirst, 10);

    // Both texts are one byte over their limits of 64 and 1024.
    const std::string longName(65, 'x');
    const std::string longPassword(1025, 'p');
    // Each row holds a body, the exact error and the id expected afterwards. A refused request
    // still yields its id where one could be read, so the answer can be matched to it; otherwise
    // the id is 0. The "\n" in the raw string is a JSON escape that becomes a real line break,
    // hence the control character error.
    const struct {
        std::string body;
        std::string error;
        long long id;
    } refused[] = {
        {"not json", "not a JSON object", 0},
        {"[1,2]", "not a JSON object", 0},
        {R"({"type":"login"})", "missing id", 0},
        {R"({"id":3,"type":"fly"})", "unknown request type", 3},
        {R"({"id":3,"type":"login","userName":")" + longName + R"(","password":"p"})",
         "userName must be 1 to 64 bytes", 3},
        {R"({"id":3,"type":"login","userName":"a\nb","password":"p"})", "userName holds a control character",
         3},
        {R"({"id":3,"type":"login","userName":"a","password":")" + longPassword + R"("})",
         "password must be 1 to 1024 bytes", 3},
        {R"({"id":3,"type":"login","userName":"a"})", "missing password", 3},
        {R"({"id":3,"type":"register","displayName":7,"userName":"a","password":"p"})",
         "displayName is not text", 3},
        {R"({"id":3,"type":"matchmaking","shortCode":"c"})", "skill must be a number", 3},
        {R"({"id":3,"type":"event","key":"k","attributes":{"w":"1"}})", "attributes must be named numbers",
         3},
        {R"({"id":3,"type":"event","key":"k","attributes":[1]})",
         "attributes must be an object of at most 16 numbers", 3},
        {R"({"id":3,"type":"aroundMe","shortCode":"b","entryCount":1000,"includeFirst":1,"includeLast":1})",
         "entryCount must be a whole number from 0 to 100", 3},
    };
    // The last accepted request left r.id at 1, so the 0 expected of the first rows shows that a
    // failed parse resets the id.
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseClientRequest(c.body, r, error)) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
        EXPECT_EQ(r.id, c.id) << c.body;
    }
}

TEST(RelayPacket, RoundTripsAndRefusesMalformedPackets) {
    using backendwire::RelayKind;
    using backendwire::RelayPacket;
    // The span only views the string's bytes, so the string must live as long as the span is used.
    // A temporary passed in the same expression, as with the joined packet below, lasts long
    // enough.
    const auto bytesOf = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    RelayPacket send;
    send.kind = RelayKind::Send;
    send.opCode = 1;
    send.peers = {2, 3};
    // The length is given because the payload holds a zero byte, which would otherwise end the
    // text after "5|a".
    send.bytes = std::string("5|a\0b", 5);
    const std::string wire = backendwire::EncodeRelayPacket(send);
    // Thirteen bytes: kind 2, the op-code 1 in four bytes with the highest first, the number of
    // targets 2, the targets 2 and 3, then five bytes of payload. The literal is split before the
    // 5 because "\x035" would be read as one hexadecimal escape.
    EXPECT_EQ(wire, std::string("\x02\x00\x00\x00\x01\x02\x02\x03"
                                "5|a\0b",
                                13));
    RelayPacket back;
    ASSERT_TRUE(backendwire::DecodeRelayPacket(bytesOf(wire), back));
    EXPECT_EQ(back.opCode, 1);
    EXPECT_EQ(back.peers, (std::vector<int>{2, 3}));
    EXPECT_EQ(back.bytes, send.bytes);

    // A Joined packet carries both the receiver's own number and the list of those already seated,
    // and the two must not be mixed up.
    RelayPacket joined;
    joined.kind = RelayKind::Joined;
    joined.peer = 2;
    joined.peers = {1};
    ASSERT_TRUE(backendwire::DecodeRelayPacket(bytesOf(backendwire::EncodeRelayPacket(joined)), back));
    EXPECT_EQ(back.peer, 2);
    EXPECT_EQ(back.peers, (std::vector<int>{1}));

    // Lengths are written out wherever a row could hold a zero byte. In the row with 33 targets
    // the count byte 0x21 is 33 and all 33 targets are present, so it is the number itself that is
    // refused.
    const std::string malformed[] = {
        "",
        std::string("\x01", 1),                                                // a join without a token
        "\x01" + std::string(257, 't'),                                        // an overlong token
        std::string("\x02\x00\x00", 3),                                        // a short op-code
        std::string("\x02\x00\x00\x00\x01\x03\x02", 7),                        // fewer targets than counted
        std::string("\x02\x00\x00\x00\x01\x01\x00", 7),                        // target peer number 0
        std::string("\x02\x00\x00\x00\x01\x21", 6) + std::string(33, '\x01'),  // 33 targets
        std::string("\x83\x00", 2),                                            // peer number 0
        std::string("\x83\x01\x01", 3),                                        // trailing bytes
        std::string("\x7f", 1),                                                // unknown kind
    };
    backendwire::SendHeader header;
    for (const std::string& m : malformed) {
        EXPECT_FALSE(backendwire::DecodeRelayPacket(bytesOf(m), back)) << testing::PrintToString(m);
        // The header reader has to be as strict as the full decoder. It also refuses the rows of
        // other kinds, since it accepts sends only.
        EXPECT_FALSE(backendwire::ReadSendHeader(bytesOf(m), header)) << testing::PrintToString(m);
    }
}

// Checks the rewrite against the encoder: a send changed in its own buffer must equal, byte for
// byte, the Data packet the encoder would build from the same op-code, sender and payload.
TEST(RelayPacket, ASendIsRewrittenInPlaceIntoTheDataPacketItsReceiversGet) {
    using backendwire::RelayKind;
    using backendwire::RelayPacket;
    struct Case {
        std::vector<int> targets;
        std::string payload;
    };
    // The cases cover no targets, one, and several, which shifts where the payload starts, as well
    // as a payload with a zero byte and an empty one.
    const Case cases[] = {{{}, "3|0|hello"}, {{2}, "1|pose"}, {{1, 3, 7}, std::string("a\0b", 3)}, {{4}, ""}};
    for (const Case& c : cases) {
        RelayPacket send;
        send.kind = RelayKind::Send;
        // A negative number beyond 16 bits shows that all four op-code bytes and the sign survive.
        send.opCode = -70000;
        send.peers = c.targets;
        send.bytes = c.payload;
        std::string wire = backendwire::EncodeRelayPacket(send);
        std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(wire.data()), wire.size());
        backendwire::SendHeader header;
        ASSERT_TRUE(backendwire::ReadSendHeader(bytes, header));
        EXPECT_EQ(header.opCode, -70000);
        // The targets are compared before the rewrite, because that changes the buffer they were
        // read from.
        EXPECT_EQ(std::vector<int>(header.targets.begin(), header.targets.end()), c.targets);
        // The rewrite returns the length of the new packet, which begins at the start of the
        // buffer, and resizing cuts off what is left of the send. The 5 is the sender's peer
        // number, which the send itself does not carry.
        wire.resize(backendwire::RewriteSendAsData(bytes, header, 5));

        RelayPacket data;
        data.kind = RelayKind::Data;
        data.opCode = -70000;
        data.peer = 5;
        data.bytes = c.payload;
        EXPECT_EQ(wire, backendwire::EncodeRelayPacket(data)) << c.targets.size() << " targets";
    }
}

// The reader keeps what it is given until a frame is complete, so the caller appends whatever
// arrives and calls Next until it reports NeedMore.
TEST(FrameReader, SplitsFramesAcrossPiecesAndRefusesOversizedOnes) {
    backendwire::FrameReader reader;
    const std::string two = backendwire::EncodeFrame("{\"a\":1}") + backendwire::EncodeFrame("{}");
    std::string body;
    // Five bytes are the four-byte length and the first byte of a seven-byte body, so no frame is
    // complete yet.
    reader.Append(two.substr(0, 5));
    EXPECT_EQ(reader.Next(body), backendwire::FrameReader::Result::NeedMore);
    reader.Append(two.substr(5));
    // The second piece completes both frames, and each call of Next hands out one of them in
    // order.
    ASSERT_EQ(reader.Next(body), backendwire::FrameReader::Result::Frame);
    EXPECT_EQ(body, "{\"a\":1}");
    ASSERT_EQ(reader.Next(body), backendwire::FrameReader::Result::Frame);
    EXPECT_EQ(body, "{}");
    EXPECT_EQ(reader.Next(body), backendwire::FrameReader::Result::NeedMore);
    // Only the length is sent, 0x00010001, one more than 65536. TooLarge is therefore reported
    // without waiting for a body.
    reader.Append(std::string("\x00\x01\x00\x01", 4));  // 65537 bytes announced
    EXPECT_EQ(reader.Next(body), backendwire::FrameReader::Result::TooLarge);
}

TEST(BackendConfig, ReadsMatchTypesEventsAndBoardsAndNamesTheFault) {
    BackendConfig c;
    std::string error;
    ASSERT_TRUE(BackendConfig::Parse(R"({"matchTypes":[{"shortCode":"containers","searchSeconds":20}],
        "events":[{"key":"GetOnlinePlayers","script":"onlinePlayers"},
                  {"key":"test_runningTotalEvent","script":"runningTotal","attributes":["test_wins"]}],
        "leaderboards":[{"shortCode":"test_winsBoard","attribute":"test_wins"}]})",
                                     c, error))
        << error;
    // The lookup gives a null pointer for an unknown code, so this must hold before the lines
    // below follow it.
    ASSERT_NE(c.FindMatchType("containers"), nullptr);
    // The text sets no "maxPlayers", so the 2 is the default.
    EXPECT_EQ(c.FindMatchType("containers")->maxPlayers, 2);
    EXPECT_EQ(c.FindMatchType("containers")->searchSeconds, 20);
    EXPECT_EQ(c.FindEvent("test_runningTotalEvent")->attributes, std::vector<std::string>{"test_wins"});
    EXPECT_EQ(c.FindLeaderboard("test_winsBoard")->attribute, "test_wins");

    // Each text has a single fault. The message gives the kind of entry, its place counted from 1
    // and the key at fault, so in the list with a repeated short code it is the second entry that
    // is blamed.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"[]", "not a JSON object"},
        {R"({"matchTypes":{}})", "\"matchTypes\" must be a list"},
        {R"({"matchTypes":[{"shortCode":"a","minPlayers":3,"maxPlayers":2}]})",
         "match type 1: \"minPlayers\" is above \"maxPlayers\""},
        {R"({"matchTypes":[{"shortCode":"a"},{"shortCode":"a"}]})",
         "match type 2: short code \"a\" appears twice"},
        {R"({"matchTypes":[{"shortCode":"a","searchSeconds":0}]})",
         "match type 1: \"searchSeconds\" must be a number from 1 to 3600"},
        {R"({"events":[{"key":"e","script":"format disk"}]})",
         "event 1: \"script\" is onlinePlayers or runningTotal"},
        {R"({"events":[{"key":"e","script":"runningTotal"}]})",
         "event 1: a running total needs a list of \"attributes\""},
        {R"({"leaderboards":[{"shortCode":"b"}]})",
         "leaderboard 1: \"attribute\" must be a name of 1 to 64 characters"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(BackendConfig::Parse(b.text, c, error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

// Ties the server's configuration to the game's scenes: a match type added to a duel scene also
// needs an entry in the shipped file with the same number of players, and the count below has to
// be raised.
TEST(BackendConfig, TheShippedFileMatchesEveryMatchTypeOfTheGamesDuels) {
    BackendConfig shipped;
    std::string error;
    ASSERT_TRUE(BackendConfig::Load(RS_SOURCE_DIR "/servers/backend/rotorstage-backend.json", shipped, error))
        << error;
    int codes = 0;
    for (const char* scene : {"DuelContainers", "DuelCombat"}) {
        const auto doc =
            nlohmann::json::parse(std::ifstream(std::string(RS_CONTENT_DIR "/scenes/") + scene + ".json"));
        for (const auto& object : doc.at("objects")) {
            // Objects without a "components" list yield an empty array here and are passed over
            // instead of causing an exception.
            for (const auto& component : object.value("components", nlohmann::json::array())) {
                if (component.value("type", "") != "MatchInfo") continue;
                for (const auto& type : component.at("matchData")) {
                    const std::string code = type.at("matchShortCodeOrGameKey");
                    const MatchType* found = shipped.FindMatchType(code);
                    ASSERT_NE(found, nullptr) << scene << "'s match type " << code << " cannot be matched";
                    EXPECT_EQ(found->maxPlayers, type.at("maxNumberOfPlayers").get<int>()) << code;
                    ++codes;
                }
            }
        }
    }
    // Without this count the test would pass if the loops found no match type at all, for example
    // after a key in the scenes was renamed.
    EXPECT_EQ(codes, 4) << "two match types in each duel scene";
    EXPECT_NE(shipped.FindEvent("GetOnlinePlayers"), nullptr);
    EXPECT_NE(shipped.FindLeaderboard("test_winsBoard"), nullptr);
}

// The time is passed in as an argument, so the test moves it forward by adding to t0 and never has
// to sleep.
TEST(LoginThrottle, SlowsRepeatedFailuresFromOneAddressAndForgetsThem) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::now();
    using ms = std::chrono::milliseconds;
    // The delay is asked for before each failure is recorded, so this many failures are free of
    // any wait.
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
        EXPECT_EQ(throttle.DelayFor("10.9.9.9", t0), ms(0));
        throttle.Failed("10.9.9.9", t0);
    }
    // The first delay is 250 ms and one more failure doubles it to 500.
    EXPECT_EQ(throttle.DelayFor("10.9.9.9", t0), ms(250));
    throttle.Failed("10.9.9.9", t0);
    EXPECT_EQ(throttle.DelayFor("10.9.9.9", t0), ms(500));
    // Ten more doublings of 500 ms would give 512000 ms, so the delay must stop at its upper
    // limit.
    for (int i = 0; i < 10; ++i)
        throttle.Failed("10.9.9.9", t0);
    EXPECT_EQ(throttle.DelayFor("10.9.9.9", t0), LoginThrottle::kMaxDelay);
    EXPECT_EQ(throttle.DelayFor("10.9.9.8", t0), ms(0)) << "another address is not slowed";
    // One millisecond past the forgetting time, the failures recorded at t0 no longer count.
    EXPECT_EQ(throttle.DelayFor("10.9.9.9", t0 + LoginThrottle::kForgetAfter + ms(1)), ms(0));
    for (int i = 0; i < 5; ++i)
        throttle.Failed("10.9.9.7", t0);
    // A successful login clears the failures at once: the time asked about is still t0, so
    // forgetting by age plays no part.
    throttle.Succeeded("10.9.9.7");
    EXPECT_EQ(throttle.DelayFor("10.9.9.7", t0), ms(0));
}

TEST(Credentials, HashesVerifyAndTokensDiffer) {
    ASSERT_TRUE(InitCredentials());
    const std::string hash = HashPassword("correct horse");
    // The stored text names its own algorithm, and checking a password needs only the password and
    // this text.
    EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
    EXPECT_TRUE(VerifyPassword("correct horse", hash));
    EXPECT_FALSE(VerifyPassword("correct hors", hash));
    // The decoy is what a login with an unknown name is checked against, so an ordinary password
    // must not match it.
    EXPECT_FALSE(VerifyPassword("correct horse", DecoyHash()));
    EXPECT_FALSE(VerifyPassword("x", std::string(200, 'a'))) << "an oversized stored hash is refused";
    EXPECT_NE(RandomHex(24), RandomHex(24));
    // The argument counts bytes and each byte becomes two hexadecimal digits, so 24 gives 48.
    EXPECT_EQ(RandomHex(24).size(), 48u);
    // The same token must give the same hash each time, unlike a salted password hash, so that a
    // token sent by a client can be compared with a stored hash.
    EXPECT_EQ(TokenHash("abc"), TokenHash("abc"));
    EXPECT_NE(TokenHash("abc"), "abc");
}

}  // namespace
}  // namespace rs::backend
