#include "testing/test_world.h"

#include <cstdlib>
#include <filesystem>

namespace rs::testing {

std::shared_ptr<const ContentLibrary> ProjectContent() {
    static std::shared_ptr<const ContentLibrary> content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    return content;
}

std::unique_ptr<World> MakeWorld(std::shared_ptr<const ContentLibrary> content, std::uint64_t seed,
                                 std::string profileDir) {
    WorldOptions options;
    options.content = content ? std::move(content) : std::make_shared<ContentLibrary>();
    options.seed = seed;
    options.logToStderr = false;
    options.profileDir = std::move(profileDir);
    return std::make_unique<World>(std::move(options));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rotorstage-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace rs::testing
