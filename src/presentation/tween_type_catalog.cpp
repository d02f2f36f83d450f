/*
 * Turns the tween type JSON document into a table with one slot per animation type and hands out
 * one such table per world. Of reaches the world's CatalogStore, whose constructor fetches the
 * document and passes it to Parse. Parse starts from the defaults that the TweenTypeCatalog
 * constructor fills in and overwrites what each usable entry supplies. Bad input is logged and
 * skipped piece by piece, so callers get a full-sized table even from a broken document.
 */
#include "presentation/tween_type_catalog.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/content_library.h"
#include "platform/core/world.h"
#include "presentation/velquist_args.h"

namespace rs {
namespace {

// The position of a name in EnumNames is cast to the enumerator, so that list must stay in
// declaration order: "moveTo" at index 17 becomes TypeOfAnimation::moveTo. The match is exact and
// case-sensitive.
template <class E>
std::optional<E> ParseName(const nlohmann::json& j) {
    if (!j.is_string()) return std::nullopt;
    auto names = EnumNames(static_cast<E*>(nullptr));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (j.get<std::string>() == names[i]) return static_cast<E>(i);
    }
    return std::nullopt;
}

/// The argument kinds of one list; what cannot go into an argument table is logged and left out.
std::vector<TypeOfArg> ParseParams(const nlohmann::json& list, const std::string& where, Log& log) {
    std::vector<TypeOfArg> kinds;
    if (!list.is_array()) {
        log.Error(where + ": expected a list of argument names");
        return kinds;
    }
    std::vector<std::string> keys;
    for (const auto& item : list) {
        std::optional<TypeOfArg> kind = ParseName<TypeOfArg>(item);
        if (!kind) {
            log.Error(where + ": unknown argument " + item.dump() + "; skipped");
            continue;
        }
        // The argument is built only to learn whether the kind has a class and which key it uses;
        // it is dropped at the end of the pass.
        std::unique_ptr<TweenArg> arg = Velquist::CreateArg(*kind);
        if (!arg) {
            log.Error(where + ": argument '" + EnumName(*kind) + "' has no argument class; skipped");
            continue;
        }
        // Different kinds can share a key: after amountF, amountVector3 is refused because both
        // use "amount".
        if (std::find(keys.begin(), keys.end(), arg->argName) != keys.end()) {
            log.Error(where + ": argument '" + EnumName(*kind) + "' repeats the key '" + arg->argName +
                      "'; skipped");
            continue;
        }
        keys.push_back(arg->argName);
        kinds.push_back(*kind);
    }
    return kinds;
}

// Holds the parsed catalog for one world; when the document cannot be had, the member keeps its
// defaults.
class CatalogStore : public WorldSystem {
  public:
    explicit CatalogStore(World& world) {
        std::string error;
        const nlohmann::json* doc = world.content().Document(TweenTypeCatalog::kDocument, &error);
        std::string file = world.content().FileFor(TweenTypeCatalog::kDocument);
        if (!doc) {
            world.log().Error(error.empty() ? file + ": no tween type catalog" : error);
            return;
        }
        catalog = TweenTypeCatalog::Parse(*doc, file, world.log());
    }
    TweenTypeCatalog catalog;
};

}  // namespace

// Slot i holds the type numbered i, which lets Parse index allTypes with the enumerator itself.
TweenTypeCatalog::TweenTypeCatalog() {
    for (int i = 0; i < kAnimationTypeCount; ++i) {
        allTypes[i].tweenType = static_cast<TypeOfAnimation>(i);
        allTypes[i].tweenName = EnumName(allTypes[i].tweenType);
    }
}

TweenTypeCatalog TweenTypeCatalog::Parse(const nlohmann::json& doc, const std::string& fileName, Log& log) {
    TweenTypeCatalog catalog;
    // The checks run in this order because indexing a const JSON object with an absent key is
    // undefined.
    if (!doc.is_object() || !doc.contains("allTypes") || !doc["allTypes"].is_array()) {
        log.Error(fileName + ": expected {\"allTypes\": [...]}");
        return catalog;
    }
    // Slots already hold default data, so a separate flag is needed to tell a defined type from an
    // untouched one.
    std::array<bool, kAnimationTypeCount> defined{};
    const nlohmann::json& types = doc["allTypes"];
    for (std::size_t i = 0; i < types.size(); ++i) {
        const nlohmann::json& item = types[i];
        std::string where = fileName + ": allTypes[" + std::to_string(i) + "]";
        std::optional<TypeOfAnimation> type = item.is_object() && item.contains("tweenType")
                                                  ? ParseName<TypeOfAnimation>(item["tweenType"])
                                                  : std::nullopt;
        if (!type) {
            log.Error(where + ": unknown animation type " +
                      (item.is_object() && item.contains("tweenType") ? item["tweenType"].dump() : "(none)") +
                      "; skipped");
            continue;
        }
        auto slot = static_cast<std::size_t>(*type);
        if (defined[slot]) {
            log.Error(where + ": '" + EnumName(*type) + "' is defined twice; skipped");
            continue;
        }
        // Set before the fields are read: the first entry claims the type even if its lists are
        // faulty.
        defined[slot] = true;
        TweenTypeDefinition& def = catalog.allTypes[slot];
        for (auto field = item.begin(); field != item.end(); ++field) {
            const std::string& key = field.key();
            if (key == "tweenName" && field->is_string()) {
                def.tweenName = field->get<std::string>();
            } else if (key == "basicParams" || key == "allParams") {
                (key == "basicParams" ? def.basicParams : def.allParams) =
                    ParseParams(*field, where + "." + key, log);
            } else if (key != "tweenType") {
                log.Error(where + ": unknown field '" + key + "'; skipped");
            }
        }
    }
    return catalog;
}

const TweenTypeCatalog& TweenTypeCatalog::Of(World& world) {
    return world.System<CatalogStore>().catalog;
}

}  // namespace rs
