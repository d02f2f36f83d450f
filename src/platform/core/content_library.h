// Designer data under content/: the project settings (scene list with build indices, layer names),
// scenes, templates by name, resource templates by path and other JSON documents. Files are read on first
// use and kept; a library can also be filled in memory (tests). Thread-safe for reading.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

class ContentLibrary {
  public:
    /// A library over a content folder (may be empty: then only documents added in memory exist).
    explicit ContentLibrary(std::filesystem::path root = {});

    /// Lists and records nested deeper than this in one document are refused: everything that walks a
    /// document (copies, comparisons, printing) recurses.
    static constexpr int kMaxDocumentDepth = 512;
    /// Parses a document's text; a syntax error or too deep a nesting is reported in `outError`, naming
    /// `file`.
    static std::optional<nlohmann::json> Parse(std::string_view text, const std::string& file,
                                               std::string& outError);

    const std::filesystem::path& root() const { return root_; }

    /// Parsed document by path relative to the root without ".json" ("scenes/Menu"); null if absent.
    /// `outError` receives a parse error naming the file.
    const nlohmann::json* Document(std::string_view relativePath, std::string* outError = nullptr) const;
    const nlohmann::json* Scene(std::string_view name, std::string* outError = nullptr) const;
    /// A template by name (templates/NAME.json) or by resource path (resources/PATH.json).
    const nlohmann::json* Template(std::string_view nameOrPath, std::string* outError = nullptr) const;
    bool HasTemplate(std::string_view nameOrPath) const { return Template(nameOrPath) != nullptr; }
    /// File name used in error messages for a document.
    std::string FileFor(std::string_view relativePath) const;

    void AddDocument(std::string relativePath, nlohmann::json doc);
    void AddScene(const std::string& name, nlohmann::json doc) {
        AddDocument("scenes/" + name, std::move(doc));
    }
    void AddTemplate(const std::string& name, nlohmann::json doc) {
        AddDocument("templates/" + name, std::move(doc));
    }
    void SetSceneList(std::vector<std::string> scenes) { scenes_ = std::move(scenes); }

    /// Scenes in build order (index 0 first).
    const std::vector<std::string>& SceneList() const { return scenes_; }
    int SceneIndex(std::string_view name) const;
    /// Names of all documents in a folder ("templates"), without ".json", sorted.
    std::vector<std::string> List(std::string_view folder) const;

    int NameToLayer(std::string_view name) const;
    std::string LayerToName(int layer) const;
    void SetLayerName(int layer, std::string name);

  private:
    void LoadProject();

    std::filesystem::path root_;
    std::vector<std::string> scenes_;
    std::array<std::string, 32> layers_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::optional<nlohmann::json>, std::less<>> cache_;
    mutable std::map<std::string, std::string, std::less<>> errors_;
};

}  // namespace rs
