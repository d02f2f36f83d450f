/*
 * Talks to the relay's matchmaking service over HTTP. Each public call builds a query string and
 * hands it to Send, which queues the request with a closure that will read the answer. Nothing is
 * reported until Poll finds the request done and runs that closure, which parses the body and
 * calls the caller's callback with success, an error text and, except when destroying a match, the
 * result. Poll therefore has to be called repeatedly for callbacks to arrive.
 */
#include "platform/enginenet/relay_matchmaking_client.h"

#include <algorithm>

namespace rs {
namespace {

constexpr std::size_t kMaxAnswerBytes = 256 * 1024;
constexpr std::size_t kMaxMessageBytes = 200;

// Every parameter brings its own leading "&", so they can be joined in any order after the
// function name. Only the value is escaped; keys must already be fit for a URL.
std::string Param(const char* key, const std::string& value) {
    return std::string("&") + key + "=" + HttpClient::EscapeQuery(value);
}

/// The host part of "scheme://host[:port]/path".
std::string HostOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of(":/?", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// The host is read from the member because the parameter has already been moved from, so baseUrl_
// must be declared before relayHost_.
RelayMatchmakingClient::RelayMatchmakingClient(std::string baseUrl)
    : baseUrl_(std::move(baseUrl)), relayHost_(HostOf(baseUrl_)) {}

// The base address is joined directly to "function=", so it has to end where a query parameter can
// begin, as "relay?" does.
void RelayMatchmakingClient::Send(const std::string& function, const std::string& parameters,
                                  std::function<void(const HttpReply&)> finish) {
    HttpOptions options;
    options.maxReplyBytes = kMaxAnswerBytes;
    pending_.push_back(
        {http_.Get(baseUrl_ + "function=" + function + parameters, options), std::move(finish)});
}

void RelayMatchmakingClient::Poll() {
    http_.Poll();
    // Callbacks may send new requests; those are looked at on the next poll.
    std::vector<Pending> done;
    // Unfinished requests move to the front and finished ones to the back, both keeping their
    // order, so answers found in the same poll are delivered in the order they were sent.
    auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                       [](const Pending& p) { return !p.request->done(); });
    // Finished entries leave pending_ before any callback runs: a callback that sends a request
    // appends to pending_, which could invalidate a loop over it.
    std::move(split, pending_.end(), std::back_inserter(done));
    pending_.erase(split, pending_.end());
    for (Pending& p : done)
        p.finish(p.request->reply());
}

std::string RelayMatchmakingClient::FailureText(const HttpReply& reply) {
    // Takes the first line of the body, cut to 200 bytes. With no newline, find returns npos and
    // the minimum falls back to 200. An empty first line gives way to the transport's error, then
    // to "no answer".
    std::string text = reply.body.substr(0, std::min(reply.body.find('\n'), kMaxMessageBytes));
    if (text.empty()) text = reply.error.empty() ? "no answer" : reply.error;
    return text;
}

void RelayMatchmakingClient::CreateMatch(const std::string& matchName, int matchSize, bool matchAdvertise,
                                         const std::string& matchPassword,
                                         const std::string& publicClientAddress,
                                         const std::string& privateClientAddress, int eloScore,
                                         int requestDomain, MatchCallback callback) {
    const std::string parameters =
        Param("name", matchName) + Param("size", std::to_string(matchSize)) +
        Param("advertise", matchAdvertise ? "1" : "0") + Param("password", matchPassword) +
        Param("publicaddress", publicClientAddress) + Param("privateaddress", privateClientAddress) +
        Param("score", std::to_string(eloScore)) + Param("domain", std::to_string(requestDomain));
    Send("creatematch", parameters, [this, callback = std::move(callback)](const HttpReply& reply) {
        // A reply can succeed as HTTP and still hold no ticket; both cases count as failure, and
        // the callback then gets a default info along with the failure text.
        const auto ticket = reply.ok ? RelayProtocol::ParseTicket(reply.body) : std::nullopt;
        RelayMatchInfo info;
        // The ticket supplies the port but the host comes from the base address, so the relay is
        // expected on the same host as the matchmaking service.
        if (ticket) info = {ticket->networkId, ticket->nodeId, ticket->token, relayHost_, ticket->relayPort};
        if (callback) callback(ticket.has_value(), ticket ? "" : FailureText(reply), info);
    });
}

void RelayMatchmakingClient::ListMatches(int startPageNumber, int resultPageSize,
                                         const std::string& matchNameFilter, bool filterOutPrivateMatches,
                                         int eloScore, int requestDomain, ListCallback callback) {
    const std::string parameters =
        Param("page", std::to_string(startPageNumber)) +
        Param("pagesize", std::to_string(std::clamp(resultPageSize, 1, kMaxPageSize))) +
        Param("name", matchNameFilter) + Param("filterprivate", filterOutPrivateMatches ? "1" : "0") +
        Param("score", std::to_string(eloScore)) + Param("domain", std::to_string(requestDomain));
    Send("listmatches", parameters, [callback = std::move(callback)](const HttpReply& reply) {
        const auto list = reply.ok ? RelayProtocol::ParseMatchList(reply.body) : std::nullopt;
        // Stands in for the matches when there is no list, so a failed call still passes an empty
        // one.
        static const std::vector<RelayMatchSnapshot> none;
        if (callback) callback(list.has_value(), list ? "" : FailureText(reply), list ? list->matches : none);
    });
}

void RelayMatchmakingClient::JoinMatch(std::uint64_t networkId, const std::string& matchPassword,
                                       const std::string& publicClientAddress,
                                       const std::string& privateClientAddress, int eloScore,
                                       int requestDomain, MatchCallback callback) {
    const std::string parameters =
        Param("networkid", std::to_string(networkId)) + Param("password", matchPassword) +
        Param("publicaddress", publicClientAddress) + Param("privateaddress", privateClientAddress) +
        Param("score", std::to_string(eloScore)) + Param("domain", std::to_string(requestDomain));
    // The answer is handled as in CreateMatch: joining also returns a ticket, with this peer's own
    // node id and token.
    Send("joinmatch", parameters, [this, callback = std::move(callback)](const HttpReply& reply) {
        const auto ticket = reply.ok ? RelayProtocol::ParseTicket(reply.body) : std::nullopt;
        RelayMatchInfo info;
        if (ticket) info = {ticket->networkId, ticket->nodeId, ticket->token, relayHost_, ticket->relayPort};
        if (callback) callback(ticket.has_value(), ticket ? "" : FailureText(reply), info);
    });
}

// Needs the ticket from creating the match, since its token goes along in hex with the network id.
void RelayMatchmakingClient::DestroyMatch(const RelayMatchInfo& hostTicket, DoneCallback callback) {
    const std::string parameters = Param("networkid", std::to_string(hostTicket.networkId)) +
                                   Param("token", RelayProtocol::TokenHex(hostTicket.token));
    Send("destroymatch", parameters, [callback = std::move(callback)](const HttpReply& reply) {
        // An HTTP success alone is not enough: the body must begin with "Success", otherwise its
        // first line becomes the error text.
        const bool ok = reply.ok && reply.body.starts_with("Success");
        if (callback) callback(ok, ok ? "" : FailureText(reply));
    });
}

}  // namespace rs
