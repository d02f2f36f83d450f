// rotorstage-directory as a process on loopback, driven by curl as an independent client: the functions with
// their escaping, the refusals, the configuration page behind Basic authentication, options and SIGTERM.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/http/digest.h"
#include "platform/relay/relay_protocol.h"
#include "testing/directory_process.h"

namespace rs::testing {
namespace {

/// curl's answer: the body, then a line with the HTTP status.
std::string Curl(const std::string& args) {
    // The write-out option adds a newline and the status code behind the body, so one string
    // comparison checks both. The single quotes hand the backslash and n to curl, which turns them
    // into the newline. A body that itself ends in a newline therefore shows up as
    // "Success\n\n200".
    return RunCommand("curl -s -w '\\n%{http_code}' " + args).output;
}

// Wraps a value as one shell word, so spaces and ampersands survive the command line. The value
// must hold no single quote of its own, as nothing here escapes one.
std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

TEST(DirectoryProcess, CurlListsPagesAndClosesAMatch) {
    DirectoryProcess server({"--page-size", "5"});
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    const std::string url = Quoted(server.BaseUrl() + "matchdatabase.php");
    const std::string secret = DirectoryProcess::kSecret;
    const std::string name = "Test Match & Co";
    // The hash ties a request to the name and the shared secret; the password proof is the MD5 of
    // the password "-42" followed by that hash. The requests below carry h and p, so the password
    // itself does not travel.
    const std::string h = Md5Hex(name + secret), p = Md5Hex("-42" + h);

    EXPECT_EQ(Curl(url + " --get -d function=requestpublicipaddress"), "127.0.0.1\n200");
    // With --get, curl puts the fields in the query string. Plain -d sends text as it stands, so
    // the name goes through --data-urlencode: an unescaped ampersand in "Test Match & Co" would
    // end the value early. The empty extrainfo is still sent, because a listing has to carry that
    // key.
    const std::string listing = url + " --get -d function=addmatch --data-urlencode " +
                                Quoted("name=" + name) + " -d password=" + p +
                                " -d publicipaddress=127.0.0.1 -d localipaddress=10.1.2.3 -d port=7777"
                                " -d currentplayercount=1 -d maxplayercount=4 -d extrainfo= -d hash=" +
                                h;
    EXPECT_EQ(Curl(listing), "Success\n200");
    // A page request has no name to hash, so its hash covers the text of the offset, here "0",
    // followed by the secret.
    const std::string page0 =
        url + " --get -d function=requestmatches -d offset=0 -d hash=" + Md5Hex("0" + secret);
    // A row's fields are joined by percent signs. The row ends in one because extrainfo, the last
    // field, is empty. The row's own newline and the one Curl adds make the blank line before 200.
    EXPECT_EQ(Curl(page0), "Success\nTest Match & Co%127.0.0.1%10.1.2.3%7777%1%4%\n\n200");
    // The hash is right and the proof is made from another password, so the request gets past the
    // hash check and fails on the password alone.
    EXPECT_EQ(Curl(url + " --get -d function=closematch --data-urlencode " + Quoted("name=" + name) +
                   " -d password=" + Md5Hex("-41" + h) + " -d hash=" + h),
              "Wrong password\n403");
    EXPECT_EQ(Curl(url + " --get -d function=closematch --data-urlencode " + Quoted("name=" + name) +
                   " -d password=" + p + " -d hash=" + h),
              "Success\n200");
    EXPECT_EQ(Curl(page0), "Success\n\n200");
    // The long request also lacks a hash and the other listing fields, yet the answer speaks of
    // its length: that is checked ahead of the fields.
    EXPECT_EQ(Curl(url + " --get -d function=addmatch -d " + Quoted("name=" + std::string(3000, 'x'))),
              "Bad request: the request is too long\n400");
    // The log is read after Stop has returned, so that the lines about the shutdown are in it.
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    EXPECT_NE(log.find("directory: 127.0.0.1 addmatch \"Test Match & Co\": 200 Success"), std::string::npos)
        << log;
    EXPECT_NE(log.find("directory: stopping on SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("directory: stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << "the secret was logged";
    EXPECT_EQ(log.find(p), std::string::npos) << "a password proof was logged";
}

TEST(DirectoryProcess, TheConfigurationPageNeedsItsCredentials) {
    TempDir files;
    const std::string page = files.path() + "/page.txt", credentials = files.path() + "/credentials";
    // The page is expected back exactly as written, final newline included. The password holds a
    // space and a colon on purpose: user and password have to be split at the first colon, giving
    // "operator" and "pa ss:word".
    std::ofstream(page) << "WebRTC Signaling Url\nwss://signal.example.test/\n";
    std::ofstream(credentials) << "operator:pa ss:word\n";
    DirectoryProcess server({"--config-page", page, "--config-credentials", credentials});
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    const std::string url = Quoted(server.BaseUrl() + "config");
    struct Case {
        std::string args;
        std::string answer;
    };
    // The refusals come first: no credentials, a wrong password, and the right password under
    // "Operator", which shows that the user name is compared with its case. The two accepted cases
    // differ in method, since "-d =" makes curl send a POST and leaving it out makes a GET.
    const Case cases[] = {
        {"-X POST -d =", "Unauthorized\n401"},
        {"-u operator:wrong -X POST -d =", "Unauthorized\n401"},
        {"-u Operator:pa\\ ss:word -d =", "Unauthorized\n401"},
        {"-u " + Quoted("operator:pa ss:word") + " -d =",
         "WebRTC Signaling Url\nwss://signal.example.test/\n\n200"},
        {"-u " + Quoted("operator:pa ss:word"), "WebRTC Signaling Url\nwss://signal.example.test/\n\n200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Curl(url + " " + c.args), c.answer);
    }
    EXPECT_EQ(server.Log().find("pa ss:word"), std::string::npos) << "the password was logged";
}

TEST(DirectoryProcess, CurlCreatesAndListsRelayMatches) {
    DirectoryProcess server;
    ASSERT_TRUE(server.IsRunning()) << server.Log();
    EXPECT_GT(server.relayPort(), 0);
    const std::string url = Quoted(server.BaseUrl() + "relay");
    const std::string created =
        Curl(url + " --get -d function=creatematch --data-urlencode " + Quoted("name=Duel & Co") +
             " -d size=4 -d advertise=1 -d password= -d publicaddress=127.0.0.1 -d privateaddress= -d score=0"
             " -d domain=0");
    // The text parsed here still has curl's status line behind the ticket, so ParseTicket has to
    // read the ticket with "\n200" following it.
    const auto ticket = RelayProtocol::ParseTicket(created);
    ASSERT_TRUE(ticket) << created;
    EXPECT_EQ(ticket->relayPort, server.relayPort());
    // Node 0 is the host's place in the match; joining clients are numbered from 1.
    EXPECT_EQ(ticket->nodeId, 0);
    const std::string list = url +
                             " --get -d function=listmatches -d page=0 -d pagesize=6 -d name= "
                             "-d filterprivate=1 -d score=0 -d domain=0";
    // No relay connection is opened in this test, so the match exists without a host throughout.
    // That is why the list succeeds with no rows, and why the join below gets 409 and not the 404
    // of an unknown match.
    EXPECT_EQ(Curl(list), "Success\n\n200") << "listed before its host connected";
    EXPECT_EQ(Curl(url + " --get -d function=joinmatch -d networkid=" + std::to_string(ticket->networkId) +
                   " -d password= -d publicaddress= -d privateaddress= -d score=0 -d domain=0"),
              "The match's host has not arrived\n409");
    EXPECT_EQ(Curl(url + " --get -d function=listmatches -d page=x"),
              "Bad request: page is not a decimal number\n400");
    // The ticket's token is what entitles the caller to close the match, and it works before any
    // host has connected.
    EXPECT_EQ(Curl(url + " --get -d function=destroymatch -d networkid=" + std::to_string(ticket->networkId) +
                   " -d token=" + RelayProtocol::TokenHex(ticket->token)),
              "Success\n200");
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    EXPECT_NE(log.find("directory: 127.0.0.1 relay creatematch \"Duel & Co\": 200 Success"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(RelayProtocol::TokenHex(ticket->token)), std::string::npos) << "a token was logged";
}

TEST(DirectoryProcess, OptionsAreCheckedBeforeServing) {
    // The program is run directly here, not through DirectoryProcess, because every case is
    // expected to end by itself with an exit status.
    const std::string bin = std::string(RS_BIN_DIR) + "/rotorstage-directory";
    TempDir files;
    const std::string secret = files.path() + "/secret";
    // A readable secret lets most cases get past the --secret-file check, so that the option under
    // test is the one refused.
    std::ofstream(secret) << "k\n";
    struct Case {
        std::string args;
        int status;
        std::string text;
    };
    // Help ends with 0 and everything refused with 2. The last case has well-formed options and
    // fails while opening its database, which gives the same status as a bad option.
    const Case cases[] = {
        {"--help", 0, "usage: rotorstage-directory --secret-file F"},
        {"--help", 0, "--relay-port N              UDP port of the relayed traffic"},
        {"--secret-file " + secret + " --relay-port 70000", 2, "--relay-port takes a port from 0 to 65535"},
        {"--secret-file " + secret + " --relay-max-packet 10", 2,
         "--relay-max-packet takes a number of bytes"},
        {"--listen 127.0.0.1:0", 2, "--secret-file is required"},
        {"--secret-file " + files.path() + "/none", 2, "cannot read a secret from"},
        {"--secret-file " + secret + " --page-size 0", 2, "--page-size takes a number from 1 to 1000"},
        {"--secret-file " + secret + " --listen localhost", 2, "--listen takes ADDR:PORT"},
        {"--secret-file " + secret + " --config-page x", 2,
         "--config-page and --config-credentials go together"},
        {"--secret-file " + secret + " --frobnicate 1", 2, "unknown option: --frobnicate"},
        {"--secret-file " + secret + " --db " + files.path() + "/no/such/dir/d.sqlite", 2, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r = RunCommand(bin + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace rs::testing
