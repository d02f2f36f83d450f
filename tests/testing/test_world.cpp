/*
 * Gives tests their quiet worlds, finished shell commands, file texts and temporary folders, each
 * helper usable without the others.
 */
#include "testing/test_world.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rs::testing {

std::shared_ptr<const ContentLibrary> ProjectContent() {
    static std::shared_ptr<const ContentLibrary> content = std::make_shared<ContentLibrary>(RS_CONTENT_DIR);
    return content;
}

std::unique_ptr<World> MakeWorld(std::shared_ptr<const ContentLibrary> content, std::uint64_t seed,
                                 std::string profileDir) {
    WorldOptions options;
    // Without given content the world gets an empty library, not a null one.
    options.content = content ? std::move(content) : std::make_shared<ContentLibrary>();
    options.seed = seed;
    options.logToStderr = false;
    options.profileDir = std::move(profileDir);
    return std::make_unique<World>(std::move(options));
}

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    // Reads to the end of the output before pclose, so a command that prints more than the pipe
    // holds is not blocked.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    const int status = pclose(p);
    // A command that exits with 3 gives 3; one killed by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rotorstage-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself.
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace rs::testing
