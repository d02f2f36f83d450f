// The directory's functions called directly, with a clock the test sets: the hashes, the host's password
// proof, expiry, paging and the refusals that leave the store as it was.
#include <gtest/gtest.h>

#include "directory_server.h"
#include "platform/http/digest.h"
#include "testing/test_world.h"

namespace rs::directory {
namespace {

// The server's settings and the hashes computed by the tests share this value; with two different
// ones every hashed request would be refused.
constexpr const char* kSecret = "s3cret";
using Query = std::multimap<std::string, std::string>;

// The server is called through Handle with ready-made queries, over a real store in a temporary
// directory. Time stands still unless a test moves now_, so expiry can be checked to the second
// without waiting.
class DirectoryServerTest : public ::testing::Test {
  protected:
    // An entry lapses when 60 seconds pass without a contact. The clock callback reads now_ at
    // every call, so a test that changes now_ changes the server's time at once.
    DirectoryServerTest()
        : store_(dir_.path() + "/d.sqlite", 60.0),
          server_(
              Settings(), store_, [this] { return now_; },
              [this](const std::string& l) { log_.push_back(l); }) {}
    static DirectorySettings Settings() {
        DirectorySettings s;
        s.secret = kSecret;
        // Two rows to a page let five matches spread over three pages.
        s.pageSize = 2;
        return s;
    }
    static std::string H(const std::string& name) { return Md5Hex(name + kSecret); }
    // The proof hashes the password together with the hash of the name, so the same password gives
    // different proofs for different names.
    static std::string P(const std::string& name, const std::string& password) {
        return Md5Hex(password + H(name));
    }
    // Builds a complete, valid listing. Tests that need a faulty one start from this and change a
    // single field, so that the refusal can be put down to that field.
    static Query Listing(const std::string& name, const std::string& password = "1234", int count = 1) {
        return {{"function", "addmatch"},
                {"name", name},
                {"password", P(name, password)},
                {"publicipaddress", "203.0.113.9"},
                {"localipaddress", "192.168.1.20"},
                {"port", "7777"},
                {"currentplayercount", std::to_string(count)},
                {"maxplayercount", "4"},
                {"extrainfo", "duel"},
                {"hash", H(name)}};
    }
    static Query About(const std::string& function, const std::string& name,
                       const std::string& password = "1234") {
        return {{"function", function}, {"name", name}, {"password", P(name, password)}, {"hash", H(name)}};
    }
    // The caller's address is an IPv4 address in its IPv6-mapped form and differs from the
    // publicipaddress in Listing. Rows therefore show the address the host gave, while the log
    // shows the caller's, without the prefix.
    DirectoryAnswer Call(const Query& q) { return server_.Handle(q, "::ffff:198.51.100.7"); }
    // The offset counts rows, not pages: with two rows to a page, the second page starts at offset
    // 2. The hash covers the offset's text, and the status is dropped.
    std::string Page(long long offset) {
        const std::string o = std::to_string(offset);
        return Call({{"function", "requestmatches"}, {"offset", o}, {"hash", Md5Hex(o + kSecret)}}).body;
    }

    // The order of these members matters. The store needs the directory's path, and the server
    // takes the store and calls back into now_ and log_, so it is declared last: built after all
    // of them and destroyed before them.
    testing::TempDir dir_;
    MatchStore store_;
    double now_ = 1000.0;
    std::vector<std::string> log_;
    DirectoryServer server_;
};

TEST_F(DirectoryServerTest, AHostListsUpdatesKeepsAliveAndCloses) {
    EXPECT_EQ(Call(Listing("Test Match & Co")).body, "Success");
    EXPECT_EQ(Page(0), "Success\nTest Match & Co%203.0.113.9%192.168.1.20%7777%1%4%duel\n");

    // A listing without maxplayercount updates the entry that is there: the count goes from 1 to
    // 3, while the maximum stays 4 and the other fields keep their values.
    Query update = Listing("Test Match & Co", "1234", 3);
    update.erase("maxplayercount");
    EXPECT_EQ(Call(update).body, "Success");
    EXPECT_EQ(Page(0), "Success\nTest Match & Co%203.0.113.9%192.168.1.20%7777%3%4%duel\n");

    EXPECT_EQ(Call(About("contactmatch", "Test Match & Co")).body, "Success");
    EXPECT_EQ(Call(About("closematch", "Test Match & Co")).body, "Success");
    EXPECT_EQ(Page(0), "Success\n");
    // Contacting a closed match does not bring it back.
    EXPECT_EQ(Call(About("contactmatch", "Test Match & Co")).status, 404);
    EXPECT_EQ(log_.front(), "198.51.100.7 addmatch \"Test Match & Co\": 200 Success");
}

TEST_F(DirectoryServerTest, WrongHashesAndPasswordsChangeNothing) {
    ASSERT_EQ(Call(Listing("Alpha")).body, "Success");
    // The page's text includes the player count, so comparing it with this copy reveals a changed
    // count as well as a lost entry. Alpha is listed with 1 player and the refused updates try 2
    // and 3.
    const std::string before = Page(0);
    // The old value has to go first: in a multimap, emplace would add a second hash, and a
    // repeated key is refused with 400 before any hash is compared.
    auto withHash = [](Query q, const std::string& hash) {
        q.erase("hash");
        q.emplace("hash", hash);
        return q;
    };
    Query countUpdate = Listing("Alpha", "1234", 2);
    countUpdate.erase("maxplayercount");
    struct Case {
        const char* what;
        Query query;
        std::string body;
    };
    // Cases of another host use P with the wrong password but the right name, so their hash is
    // valid and the password is what fails. The hash of "alpha" for "Alpha" shows that case
    // counts, and the page case pairs offset 0 with the hash for offset 1.
    const Case cases[] = {
        {"listing, hash of another name", withHash(Listing("Alpha", "1234", 2), H("Beta")), "Wrong hash"},
        {"listing, hash keyed with another secret", withHash(Listing("Alpha"), Md5Hex("Alphaother")),
         "Wrong hash"},
        {"listing by another host", Listing("Alpha", "99", 3), "Wrong password"},
        {"count update by another host",
         [&] {
             Query q = countUpdate;
             q.erase("password");
             q.emplace("password", P("Alpha", "99"));
             return q;
         }(),
         "Wrong password"},
        {"close with the wrong hash", withHash(About("closematch", "Alpha"), H("alpha")), "Wrong hash"},
        {"close by another host", About("closematch", "Alpha", "-9999"), "Wrong password"},
        {"contact by another host", About("contactmatch", "Alpha", "1235"), "Wrong password"},
        {"page with the hash of another offset",
         {{"function", "requestmatches"}, {"offset", "0"}, {"hash", Md5Hex(std::string("1") + kSecret)}},
         "Wrong hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moving the clock gives a wrongly accepted contact a later time to record. The contact is
        // the seventh case, at 1007; had it counted, the entry would last until 1067 and still be
        // listed at 1061, where the test looks after the loop.
        now_ += 1;
        const DirectoryAnswer answer = Call(c.query);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(Page(0), before);
    }
    // A refused contact does not keep the entry alive either.
    now_ = 1000.0 + 61;
    EXPECT_EQ(Page(0), "Success\n");
}

TEST_F(DirectoryServerTest, MalformedRequestsAreRefusedWith400) {
    ASSERT_EQ(Call(Listing("Alpha")).body, "Success");
    const std::string before = Page(0);
    auto with = [](Query q, const std::string& key, const std::string& value) {
        q.erase(key);
        q.emplace(key, value);
        return q;
    };
    struct Case {
        Query query;
        std::string body;
    };
    // Several cases change the name but keep the hash of "Alpha" and still expect 400, not 403:
    // the form of a request is checked before its hash. "77x" and "+4" fail as numbers, while
    // "70000" and "-1" are read as numbers and fail on range. The percent sign and the newline are
    // refused because they separate fields and rows in a page.
    const Case cases[] = {
        {{}, "Bad request: missing function"},
        {{{"function", "dropall"}}, "Bad request: unknown function"},
        {with(Listing("Alpha"), "port", "77x"), "Bad request: port is not a decimal number"},
        {with(Listing("Alpha"), "port", "70000"), "Bad request: port is out of range"},
        {with(Listing("Alpha"), "currentplayercount", "-1"),
         "Bad request: currentplayercount is out of range"},
        {with(Listing("Alpha"), "maxplayercount", "+4"),
         "Bad request: maxplayercount is not a decimal number"},
        {with(Listing("Alpha"), "name", "Al%pha"), "Bad request: name holds \"%\" or a control character"},
        {with(Listing("Alpha"), "extrainfo", "two\nlines"),
         "Bad request: extrainfo holds \"%\" or a control character"},
        {with(Listing("Alpha"), "name", std::string(65, 'n')), "Bad request: name is too long"},
        {with(Listing("Alpha"), "name", ""), "Bad request: name is empty"},
        {with(Listing("Alpha"), "hash", H("Alpha").substr(1)),
         "Bad request: hash is not 32 lower-case hex digits"},
        {[&] {
             Query q = Listing("Alpha");
             // Here emplace without an erase is intended, as it leaves the query with two names.
             q.emplace("name", "Beta");
             return q;
         }(),
         "Bad request: name given twice"},
        {[&] {
             Query q = Listing("Alpha");
             q.erase("extrainfo");
             return q;
         }(),
         "Bad request: missing extrainfo"},
        {{{"function", "requestmatches"}, {"offset", "-1"}, {"hash", Md5Hex(std::string("-1") + kSecret)}},
         "Bad request: offset is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const DirectoryAnswer answer = Call(c.query);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(Page(0), before);
    }
}

TEST_F(DirectoryServerTest, EntriesExpireUnlessContacted) {
    ASSERT_EQ(Call(Listing("Kept")).body, "Success");
    ASSERT_EQ(Call(Listing("Dropped")).body, "Success");
    // At 1040 both entries are within their 60 seconds. The contact restarts the time for Kept
    // alone, so the two part ways at 1070.
    now_ += 40;
    EXPECT_EQ(Call(About("contactmatch", "Kept")).body, "Success");
    now_ += 30;  // 70 s after listing, 30 s after the contact
    EXPECT_EQ(Page(0), "Success\nKept%203.0.113.9%192.168.1.20%7777%1%4%duel\n");
    // An expired entry cannot be revived by a late contact. The listing that follows uses another
    // password, which would be answered "Wrong password" if the old entry still held the name.
    EXPECT_EQ(Call(About("contactmatch", "Dropped")).status, 404);
    // An expired name is free for another host.
    EXPECT_EQ(Call(Listing("Dropped", "55")).body, "Success");
}

TEST_F(DirectoryServerTest, PagesFollowListingOrderAndPageSize) {
    for (const char* name : {"m1", "m2", "m3", "m4", "m5"})
        ASSERT_EQ(Call(Listing(name)).body, "Success");
    ASSERT_EQ(Call(Listing("m2", "1234", 2)).body, "Success");  // relisting keeps its place
    // Collects the two characters after each newline, which is enough for names such as "m1". The
    // search starts at the newline behind "Success" and stops at one that ends the text, so a page
    // without rows gives an empty string.
    auto names = [](const std::string& page) {
        std::string out;
        for (std::size_t at = page.find('\n'); at != std::string::npos && at + 1 < page.size();
             at = page.find('\n', at + 1))
            out += page.substr(at + 1, 2) + " ";
        return out;
    };
    EXPECT_EQ(names(Page(0)), "m1 m2 ");
    EXPECT_EQ(names(Page(2)), "m3 m4 ");
    EXPECT_EQ(names(Page(4)), "m5 ");
    // An offset past the last row is a success with no rows, not an error; that tells a reader
    // paging through the list that it has reached the end.
    EXPECT_EQ(Page(5), "Success\n");
}

TEST(DirectoryAddress, PeersAreAnsweredAsHostsListThem) {
    // An IPv4 peer seen through an IPv6 socket comes in the mapped form and must be reduced to
    // dotted form to match what hosts list. Real IPv6 addresses, the loopback included, stay as
    // they are.
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::ffff:203.0.113.5", "203.0.113.5"},
        {"2001:db8::1", "2001:db8::1"},
        {"::1", "::1"},
    };
    for (const auto& [peer, text] : cases)
        EXPECT_EQ(PublicAddressText(peer), text);
}

}  // namespace
}  // namespace rs::directory
