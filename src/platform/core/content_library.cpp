/*
 * Finds JSON documents by relative path, parses them on first request and keeps the outcome in
 * cache_, a missing document included. Scene and Template turn names into paths and end in
 * Document, which reads through FileFor and Parse and stores parse errors in errors_. The
 * constructor loads the project settings the same way. mutex_ covers the two maps and is not
 * recursive, so code holding it must not call Document or AddDocument.
 */
#include "platform/core/content_library.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace rs {

ContentLibrary::ContentLibrary(std::filesystem::path root) : root_(std::move(root)) {
    layers_[0] = "Default";
    layers_[1] = "TransparentFX";
    layers_[2] = "Ignore Raycast";
    layers_[4] = "Water";
    layers_[5] = "UI";
    LoadProject();
}

// Runs after the built-in layer names are set, so a project can replace single names while the
// rest stay. Without a usable project the defaults remain and the scene list is empty; a parse
// error is not reported here but stays available through Document("project", &error).
void ContentLibrary::LoadProject() {
    if (root_.empty()) return;
    const nlohmann::json* project = Document("project");
    if (!project || !project->is_object()) return;
    if (auto it = project->find("scenes"); it != project->end() && it->is_array()) {
        for (const auto& s : *it) {
            // Skipping an entry moves later scenes up: ["A", 5, "B"] gives B index 1.
            if (s.is_string()) scenes_.push_back(s.get<std::string>());
        }
    }
    if (auto it = project->find("layers"); it != project->end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            int index = -1;
            // std::stoi throws on a key that is no number or is too large; index then stays -1 and
            // the range check drops the entry.
            try {
                index = std::stoi(key);
            } catch (...) {
            }
            if (index >= 0 && index < 32 && value.is_string()) layers_[static_cast<size_t>(index)] = value;
        }
    }
}

std::optional<nlohmann::json> ContentLibrary::Parse(std::string_view text, const std::string& file,
                                                    std::string& outError) {
    struct TooDeep {};
    auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // The outermost list or record arrives with depth 0, so 512 levels (depths 0 to 511) pass
        // and the 513th throws. A separate exception type ends the parse at once and keeps this
        // case apart from the library's own errors.
        if (opens && depth >= kMaxDocumentDepth) throw TooDeep{};
        return true;
    };
    try {
        return nlohmann::json::parse(text, limitDepth);
    } catch (const nlohmann::json::exception& e) {  // syntax, or a number too large to hold (1e400)
        outError = file + ": " + e.what();
    } catch (const TooDeep&) {
        outError =
            file + ": lists and records nest deeper than " + std::to_string(kMaxDocumentDepth) + " levels";
    }
    return std::nullopt;
}

std::string ContentLibrary::FileFor(std::string_view relativePath) const {
    return (root_ / (std::string(relativePath) + ".json")).string();
}

const nlohmann::json* ContentLibrary::Document(std::string_view relativePath, std::string* outError) const {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(relativePath);
    if (it == cache_.end()) {
        std::optional<nlohmann::json> doc;
        std::string key(relativePath);
        // Names come from data; refuse anything that would leave the content folder.
        bool safe = !key.empty() && key.find("..") == std::string::npos && key.front() != '/';
        if (safe && !root_.empty()) {
            std::ifstream in(FileFor(key));
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                std::string error;
                doc = Parse(text.str(), FileFor(key), error);
                if (!doc) errors_[key] = std::move(error);
            }
        }
        // An empty optional is stored too, so a path that was not found is not tried on disk
        // again, even if the file appears later.
        it = cache_.emplace(key, std::move(doc)).first;
    }
    if (outError) {
        auto e = errors_.find(relativePath);
        *outError = e == errors_.end() ? std::string() : e->second;
    }
    // Points into a map node, which std::map does not move on insertion, so the pointer outlasts
    // later loads; AddDocument for the same path changes what it points to.
    return it->second ? &*it->second : nullptr;
}

const nlohmann::json* ContentLibrary::Scene(std::string_view name, std::string* outError) const {
    return Document("scenes/" + std::string(name), outError);
}

const nlohmann::json* ContentLibrary::Template(std::string_view nameOrPath, std::string* outError) const {
    if (nameOrPath.find('/') == std::string_view::npos) {
        if (auto* t = Document("templates/" + std::string(nameOrPath), outError)) return t;
        // With outError given, a templates file that fails to parse ends the search; going on
        // would overwrite its error with the outcome for resources.
        if (outError && !outError->empty()) return nullptr;
    }
    return Document("resources/" + std::string(nameOrPath), outError);
}

void ContentLibrary::AddDocument(std::string relativePath, nlohmann::json doc) {
    std::lock_guard lock(mutex_);
    // Replaces a remembered absence as well, so a document added after a failed lookup is found.
    cache_[relativePath] = std::move(doc);
}

int ContentLibrary::SceneIndex(std::string_view name) const {
    auto it = std::find(scenes_.begin(), scenes_.end(), name);
    return it == scenes_.end() ? -1 : static_cast<int>(it - scenes_.begin());
}

std::vector<std::string> ContentLibrary::List(std::string_view folder) const {
    std::vector<std::string> names;
    std::filesystem::path dir = root_ / folder;
    std::error_code ec;
    if (!root_.empty() && std::filesystem::is_directory(dir, ec)) {
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file() && it->path().extension() == ".json") {
                std::string rel =
                    std::filesystem::relative(it->path(), dir).replace_extension().generic_string();
                names.push_back(rel);
            }
        }
    }
    std::lock_guard lock(mutex_);
    std::string prefix = std::string(folder) + "/";
    for (const auto& [key, doc] : cache_) {
        if (doc && key.rfind(prefix, 0) == 0) names.push_back(key.substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    // std::unique drops adjacent equals, hence the sort first; a file already loaded turns up both
    // on disk and in the cache.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int ContentLibrary::NameToLayer(std::string_view name) const {
    for (size_t i = 0; i < layers_.size(); ++i) {
        // Unnamed slots are skipped, so an empty name gives -1 rather than the first free layer.
        if (!layers_[i].empty() && layers_[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::string ContentLibrary::LayerToName(int layer) const {
    if (layer < 0 || layer >= 32) return {};
    return layers_[static_cast<size_t>(layer)];
}

void ContentLibrary::SetLayerName(int layer, std::string name) {
    if (layer >= 0 && layer < 32) layers_[static_cast<size_t>(layer)] = std::move(name);
}

}  // namespace rs
