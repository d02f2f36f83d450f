/*
 * Turns the body of one client frame into a checked ClientRequest, or into a short reason for
 * refusing it. The JSON is parsed without exceptions, the id is read first, and the type then
 * picks a branch that reads the fields of that kind of request. Text and Count check one field
 * each and write into the same error string, so the first failing field decides the message. After
 * a false result the request may be partly filled, so nothing but its id should be used.
 */
#include "client_request.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace rs::backend {
namespace {

using nlohmann::json;

/// A required or optional text field of at most `max` bytes, without control characters.
bool Text(const json& j, const char* field, std::size_t max, bool required, std::string& out,
          std::string& error) {
    auto it = j.find(field);
    if (it == j.end()) {
        // An absent optional field leaves `out` as it was, which is empty here because
        // ParseClientRequest resets the whole request first.
        if (!required) return true;
        error = std::string("missing ") + field;
        return false;
    }
    if (!it->is_string()) {
        error = std::string(field) + " is not text";
        return false;
    }
    const std::string& s = it->get_ref<const std::string&>();
    if ((required && s.empty()) || s.size() > max) {
        error = std::string(field) + " must be 1 to " + std::to_string(max) + " bytes";
        return false;
    }
    // Bytes are compared as unsigned so that UTF-8 bytes from 0x80 up pass; as a signed char they
    // would be negative and fall below 0x20.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            error = std::string(field) + " holds a control character";
            return false;
        }
    }
    out = s;
    return true;
}

bool Count(const json& j, const char* field, int& out, std::string& error) {
    auto it = j.find(field);
    // The type test must come first, because get throws on a value that is not a number. An
    // integer from 2^63 up turns negative in long long and is refused as well.
    if (it == j.end() || !it->is_number_integer() || it->get<long long>() < 0 ||
        it->get<long long>() > ClientRequest::kMaxEntries) {
        error = std::string(field) + " must be a whole number from 0 to " +
                std::to_string(ClientRequest::kMaxEntries);
        return false;
    }
    out = it->get<int>();
    return true;
}

}  // namespace

bool ParseClientRequest(std::string_view body, ClientRequest& out, std::string& error) {
    out = ClientRequest{};
    const json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return false;
    }
    auto id = j.find("id");
    if (id == j.end() || !id->is_number_integer() || id->get<long long>() < 0) {
        error = "missing id";
        return false;
    }
    out.id = id->get<long long>();
    std::string type;
    if (!Text(j, "type", ClientRequest::kMaxNameBytes, true, type, error)) return false;
    using C = ClientRequest;
    if (type == "register") {
        out.type = RequestType::Register;
        return Text(j, "displayName", C::kMaxNameBytes, true, out.displayName, error) &&
               Text(j, "userName", C::kMaxNameBytes, true, out.userName, error) &&
               Text(j, "password", C::kMaxPasswordBytes, true, out.password, error);
    }
    if (type == "login") {
        out.type = RequestType::Login;
        return Text(j, "userName", C::kMaxNameBytes, true, out.userName, error) &&
               Text(j, "password", C::kMaxPasswordBytes, true, out.password, error);
    }
    if (type == "resume") {
        out.type = RequestType::Resume;
        return Text(j, "sessionToken", C::kMaxTokenBytes, true, out.sessionToken, error);
    }
    if (type == "matchmaking") {
        out.type = RequestType::Matchmaking;
        auto skill = j.find("skill");
        if (skill == j.end() || !skill->is_number() || !std::isfinite(skill->get<double>())) {
            error = "skill must be a number";
            return false;
        }
        out.skill = skill->get<double>();
        return Text(j, "shortCode", C::kMaxNameBytes, true, out.shortCode, error) &&
               Text(j, "group", C::kMaxNameBytes, false, out.group, error);
    }
    if (type == "event") {
        out.type = RequestType::Event;
        if (!Text(j, "key", C::kMaxNameBytes, true, out.key, error)) return false;
        auto attributes = j.find("attributes");
        // An event without attributes is valid and leaves the map empty.
        if (attributes == j.end()) return true;
        if (!attributes->is_object() || attributes->size() > C::kMaxAttributes) {
            error = "attributes must be an object of at most 16 numbers";
            return false;
        }
        // Amounts may be negative, and the bound is inclusive: -5 and 1e12 pass, 2e12 does not.
        // Entries before a bad one are already in the map when this returns false.
        for (const auto& [name, value] : attributes->items()) {
            if (name.empty() || name.size() > C::kMaxNameBytes || !value.is_number() ||
                !std::isfinite(value.get<double>()) || std::fabs(value.get<double>()) > 1e12) {
                error = "attributes must be named numbers";
                return false;
            }
            out.attributes[name] = value.get<double>();
        }
        return true;
    }
    if (type == "aroundMe") {
        out.type = RequestType::AroundMe;
        // All three counts are required, and 0 is accepted.
        return Text(j, "shortCode", C::kMaxNameBytes, true, out.shortCode, error) &&
               Count(j, "entryCount", out.entryCount, error) &&
               Count(j, "includeFirst", out.includeFirst, error) &&
               Count(j, "includeLast", out.includeLast, error);
    }
    error = "unknown request type";
    return false;
}

}  // namespace rs::backend
