// The catalog of animation types a designer picks tweens from: for each of the library's animations its
// display name and the argument kinds of its basic and full lists. The project's catalog is
// content/tweens/TweenTypeCatalog.json:
//
//   {"allTypes": [{"tweenName": "Move To", "tweenType": "moveTo",
//                  "basicParams": ["target", "position", "time", "easeType"], "allParams": [...]}, ...]}
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "presentation/tween_type_record.h"

namespace rs {

class Log;
class World;

class TweenTypeCatalog {
  public:
    static constexpr const char* kDocument = "tweens/TweenTypeCatalog";

    /// One definition per animation type, in enumeration order; a type the document leaves out has its
    /// enumeration name and empty lists.
    std::array<TweenTypeDefinition, kAnimationTypeCount> allTypes;

    TweenTypeCatalog();

    /// Reads a catalog document. An entry of an unknown animation type, a type defined twice, an argument
    /// name the catalog does not know, a kind without an argument class and a second argument of the same
    /// key are logged as errors (naming `fileName`) and skipped; the rest is kept.
    static TweenTypeCatalog Parse(const nlohmann::json& doc, const std::string& fileName, Log& log);
    /// The project's catalog, read from the world's content once per world (an empty one, logged, when
    /// the document is missing or broken).
    static const TweenTypeCatalog& Of(World& world);
};

}  // namespace rs
