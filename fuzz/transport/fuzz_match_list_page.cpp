// Fuzz target: any bytes as a directory match list page. Nothing may crash; every entry holds the seven
// fields of one line (no line feed inside a field, no "%" outside the extra information) and parsed numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transport/direct_connection_match_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto page = rs::DirectConnectionMatchmaking::ParseMatchListPage(body);
    if (!page.valid && (!page.entries.empty() || page.skippedLines != 0)) std::abort();
    for (const auto& e : page.entries) {
        for (const std::string_view field : {std::string_view(e.name), std::string_view(e.publicIpAddress),
                                             std::string_view(e.localIpAddress)}) {
            if (field.find('\n') != std::string_view::npos || field.find('%') != std::string_view::npos)
                std::abort();
        }
        if (e.extraInfo.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
