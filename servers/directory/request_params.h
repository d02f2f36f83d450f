// The query of one request, read key by key: every key must be given once, texts are bounded and stay one
// field of one line, numbers are plain decimals in range. The first problem becomes the request's refusal.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace rs::directory {

/// A refusal with its HTTP status; the text is what the requester reads.
struct Refusal {
    int status;
    std::string text;
};

class RequestParams {
  public:
    explicit RequestParams(const std::multimap<std::string, std::string>& params) : params_(params) {}

    /// The value of a key given once; a missing or repeated key, an over-long value, "%" or a control
    /// character is a refusal.
    std::optional<std::string> Text(const char* key, std::size_t maxBytes, bool mayBeEmpty);
    /// 32 lower-case hexadecimal digits.
    std::optional<std::string> Digest(const char* key);
    std::optional<long long> Number(const char* key, long long low, long long high);
    std::optional<unsigned long long> Id(const char* key);
    bool Has(const char* key) const { return params_.count(key) > 0; }

    std::optional<Refusal> refusal;

  private:
    std::nullopt_t Refuse(std::string why);
    const std::multimap<std::string, std::string>& params_;
};

/// Compares without stopping at the first difference, so that the time does not tell how much matched.
bool SameText(const std::string& a, const std::string& b);
bool IsHexDigest(const std::string& s);
/// Text that stays one field of one line of an answer: no "%" and no control characters (tabs included).
bool IsFieldText(const std::string& s);

}  // namespace rs::directory
