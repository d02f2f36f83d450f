/*
 * Answers HTTP requests about a list of matches kept in a MatchStore, and also serves relay
 * requests and a password-protected configuration page. Bind must succeed before Run, which blocks
 * until Stop is called. Match queries go through Handle, which picks HandlePage or HandleEntry,
 * logs one line and returns a status and text for the route to send. Both of those check the form
 * of the parameters first, then a hash made with the shared secret, and only then touch the store.
 */
#include "directory_server.h"

#include <httplib.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/http/digest.h"
#include "relay_service.h"
#include "request_params.h"

namespace rs::directory {
namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxAddressBytes = 64;
constexpr std::size_t kMaxExtraInfoBytes = 256;
constexpr long long kMaxCount = 1000000;
constexpr long long kMaxOffset = 1000000000000LL;
constexpr std::size_t kMaxConfigPageBytes = 64 * 1024;

DirectoryAnswer Answer(int status, std::string body) {
    return {status, std::move(body)};
}

}  // namespace

// Turns an IPv4 address mapped into IPv6 back into its plain dotted form. The dot is required so
// that a mapped address written in hex groups is left whole, as cutting its prefix would not give
// a dotted address.
std::string PublicAddressText(const std::string& remoteAddress) {
    static constexpr std::string_view kMapped = "::ffff:";
    if (remoteAddress.starts_with(kMapped) && remoteAddress.find('.') != std::string::npos)
        return remoteAddress.substr(kMapped.size());
    return remoteAddress;
}

// Registers all routes up front, and their handlers capture this, so the object must outlive Run.
// relay may be null, in which case /relay answers 404.
DirectoryServer::DirectoryServer(DirectorySettings settings, MatchStore& store, Clock clock, LogSink log,
                                 RelayService* relay)
    : settings_(std::move(settings)),
      store_(store),
      clock_(std::move(clock)),
      log_(std::move(log)),
      relay_(relay),
      http_(std::make_unique<httplib::Server>()) {
    if (!settings_.configPageFile.empty())
        expectedAuthorization_ =
            "Basic " + Base64Encode(settings_.configUser + ":" + settings_.configPassword);
    http_->set_keep_alive_timeout(2);
    http_->set_tcp_nodelay(true);  // answers are small; waiting to coalesce them only adds latency
    http_->set_payload_max_length(16 * 1024);
    // Runs before any route, so an overlong target is turned away without reaching a handler;
    // Unhandled lets normal routing go on.
    http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.target.size() <= DirectorySettings::kMaxTargetBytes)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 400;
        res.set_content("Bad request: the request is too long", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    http_->Get("/matchdatabase.php", [this](const httplib::Request& req, httplib::Response& res) {
        const DirectoryAnswer answer = Handle(req.params, req.remote_addr);
        res.status = answer.status;
        res.set_content(answer.body, "text/plain; charset=utf-8");
    });
    auto configPage = [this](const httplib::Request& req, httplib::Response& res) {
        ServeConfigPage(req, res);
    };
    http_->Get("/relay",
               [this](const httplib::Request& req, httplib::Response& res) { ServeRelay(req, res); });
    http_->Get("/config", configPage);
    http_->Post("/config", configPage);
}

DirectoryServer::~DirectoryServer() = default;

// Returns the bound port or -1. Port 0 lets the system choose, and the chosen number is what comes
// back.
int DirectoryServer::Bind(const std::string& host, int port) {
    if (port == 0) return http_->bind_to_any_port(host.c_str());
    return http_->bind_to_port(host.c_str(), port) ? port : -1;
}

void DirectoryServer::Run() {
    http_->listen_after_bind();
}

void DirectoryServer::Stop() {
    http_->stop();
}

// Needs only the query and the remote address, not the HTTP objects. Every branch sets an answer,
// so refusals are logged as well as successes.
DirectoryAnswer DirectoryServer::Handle(const std::multimap<std::string, std::string>& query,
                                        const std::string& remoteAddress) {
    RequestParams params(query);
    const auto function = params.Text("function", 32, false);
    DirectoryAnswer answer;
    std::string what = function.value_or("?");
    if (!function) {
        answer = Answer(params.refusal->status, params.refusal->text);
    } else if (*function == "requestpublicipaddress") {
        answer = Answer(200, PublicAddressText(remoteAddress));
    } else if (*function == "requestmatches") {
        answer = HandlePage(query);
    } else if (*function == "addmatch" || *function == "contactmatch" || *function == "closematch") {
        // The same function name covers two operations; without maxplayercount it only updates a
        // listed match, and the log tells them apart.
        if (*function == "addmatch" && !params.Has("maxplayercount")) what = "addmatch (count update)";
        answer = HandleEntry(*function, query);
    } else {
        answer = Answer(400, "Bad request: unknown function");
        what = "unknown function";
    }
    std::string name;
    // The name comes from the client, so it is logged only if it passes IsFieldText and is at most
    // 64 bytes long.
    if (auto it = query.find("name");
        it != query.end() && IsFieldText(it->second) && it->second.size() <= kMaxNameBytes)
        name = " \"" + it->second + "\"";
    // A page of matches has many lines, so only its first, "Success", is logged. Without a line
    // break, find gives npos and substr keeps the whole text.
    const std::size_t firstLine = answer.body.find('\n');
    log_(PublicAddressText(remoteAddress) + " " + what + name + ": " + std::to_string(answer.status) + " " +
         (answer.status == 200 && what == "requestpublicipaddress" ? "Success"
                                                                   : answer.body.substr(0, firstLine)));
    return answer;
}

DirectoryAnswer DirectoryServer::HandlePage(const std::multimap<std::string, std::string>& query) {
    RequestParams params(query);
    // The offset is read twice: as text, because the client's hash covers it exactly as written,
    // and as a number for the store.
    const auto offsetText = params.Text("offset", 20, false);
    const auto offset = params.Number("offset", 0, kMaxOffset);
    const auto hash = params.Digest("hash");
    // The dereferences below rely on this check having turned away missing or malformed values.
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);
    if (!SameText(*hash, Md5Hex(*offsetText + settings_.secret))) return Answer(403, "Wrong hash");
    const double now = clock_();
    // Pages leave out expired entries by themselves; removing them is storage upkeep, once a second at most.
    if (now - lastPrune_ >= 1.0) {
        lastPrune_ = now;
        store_.Prune(now);
    }
    return Answer(200, "Success\n" + store_.PageText(*offset, settings_.pageSize, now));
}

// Handles adding, updating, contacting and closing a match. The order of checks decides the
// answer: malformed input first, then a wrong hash, a wrong password, and last a missing match.
DirectoryAnswer DirectoryServer::HandleEntry(const std::string& function,
                                             const std::multimap<std::string, std::string>& query) {
    RequestParams params(query);
    MatchEntry entry;
    // The fallback values only let parsing run on to the single refusal check below; an entry
    // built from a refused parameter does not reach the store.
    entry.name = params.Text("name", kMaxNameBytes, false).value_or("");
    entry.proof = params.Digest("password").value_or("");
    const bool adding = function == "addmatch";
    // With maxplayercount, addmatch lists the match in full; without it, the match has to be known
    // already.
    const bool listing = adding && params.Has("maxplayercount");
    if (adding) {
        entry.publicAddress = params.Text("publicipaddress", kMaxAddressBytes, false).value_or("");
        entry.localAddress = params.Text("localipaddress", kMaxAddressBytes, false).value_or("");
        entry.port = static_cast<int>(params.Number("port", 0, 65535).value_or(0));
        entry.playerCount = static_cast<int>(params.Number("currentplayercount", 0, kMaxCount).value_or(0));
        if (listing)
            entry.maxPlayerCount =
                static_cast<int>(params.Number("maxplayercount", 0, kMaxCount).value_or(0));
        entry.extraInfo = params.Text("extrainfo", kMaxExtraInfoBytes, true).value_or("");
    }
    const auto hash = params.Digest("hash");
    if (params.refusal) return Answer(params.refusal->status, params.refusal->text);
    if (!SameText(*hash, Md5Hex(entry.name + settings_.secret))) return Answer(403, "Wrong hash");

    const double now = clock_();
    const std::optional<MatchEntry> known = store_.Find(entry.name, now);
    // A match that is already listed can be replaced, updated or closed only with the same proof;
    // an unknown name has nothing to compare with.
    if (known && !SameText(known->proof, entry.proof)) return Answer(403, "Wrong password");
    if (listing) {
        return store_.Put(entry, now) ? Answer(200, "Success") : Answer(500, "Storage error");
    }
    // A listing has returned by now, so what remains needs an existing match.
    if (!known) return Answer(404, "No such match");
    bool stored = false;
    if (adding) {
        stored = store_.UpdateCount(entry, now);
    } else if (function == "contactmatch") {
        stored = store_.Touch(entry.name, now);
    } else {
        stored = store_.Remove(entry.name);
    }
    return stored ? Answer(200, "Success") : Answer(500, "Storage error");
}

void DirectoryServer::ServeRelay(const httplib::Request& req, httplib::Response& res) {
    DirectoryAnswer answer{404, "No relay service"};
    if (relay_) answer = relay_->Handle(req.params, req.remote_addr);
    res.status = answer.status;
    res.set_content(answer.body, "text/plain; charset=utf-8");
    std::string what = "relay";
    for (const char* key : {"function", "name", "networkid"}) {
        const auto it = req.params.find(key);
        // A parameter that is absent, too long or not plain field text is left out of the log line
        // but does not change the answer.
        if (it == req.params.end() || !IsFieldText(it->second) || it->second.size() > kMaxNameBytes) continue;
        // The function is logged bare and the others in quotes: function x with name Alpha gives:
        // relay x "Alpha".
        what +=
            std::string(" ") + (std::string_view(key) == "function" ? it->second : "\"" + it->second + "\"");
    }
    // A ticket's token admits its holder: only the status line is logged.
    log_(PublicAddressText(req.remote_addr) + " " + what + ": " + std::to_string(answer.status) + " " +
         answer.body.substr(0, answer.body.find('\n')));
}

// Serves GET and POST alike. The file is read anew on each authorized request, so an edit shows
// without a restart.
void DirectoryServer::ServeConfigPage(const httplib::Request& req, httplib::Response& res) {
    // expectedAuthorization_ is built only when a page file is set, so this test has to come
    // before the comparison with it.
    if (settings_.configPageFile.empty()) {
        res.status = 404;
        res.set_content("No configuration page", "text/plain");
        return;
    }
    if (!SameText(req.get_header_value("Authorization"), expectedAuthorization_)) {
        log_(PublicAddressText(req.remote_addr) + " configuration page: 401 refused");
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"rotorstage configuration\", charset=\"UTF-8\"");
        res.set_content("Unauthorized", "text/plain");
        return;
    }
    std::ifstream in(settings_.configPageFile, std::ios::binary);
    // The extra byte reveals files over the limit: one of 65536 bytes hits the end of file and is
    // served, while one of 65537 fills the buffer without reaching it.
    std::string page(kMaxConfigPageBytes + 1, '\0');
    in.read(page.data(), static_cast<std::streamsize>(page.size()));
    page.resize(static_cast<std::size_t>(in.gcount()));
    // A file that could not be opened never sets eof, so it ends here too.
    if (!in.eof() || page.size() > kMaxConfigPageBytes) {
        log_("configuration page " + settings_.configPageFile + " cannot be read or is larger than 64 KiB");
        res.status = 500;
        res.set_content("Configuration page unavailable", "text/plain");
        return;
    }
    log_(PublicAddressText(req.remote_addr) + " configuration page: 200 Success");
    res.set_content(page, "text/plain; charset=utf-8");
}

}  // namespace rs::directory
