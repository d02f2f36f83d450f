// Fuzz target: any bytes as a scene file. Loading must either build the scene or log one error; never crash.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

// An element type for FuzzProbe::records, so that the input can also reach a list of records with
// a list inside.
struct FuzzRecord {
    int count = 0;
    std::vector<float> values;
    static void Reflect(RecordBuilder<FuzzRecord>& r) {
        r.Field("count", &FuzzRecord::count).Field("values", &FuzzRecord::values);
    }
};

// Carries a field of many different kinds, from plain numbers to references, a template and lists,
// so that one component in a scene file can exercise the conversion of each.
class FuzzProbe : public Component {
  public:
    int number = 0;
    float amount = 0;
    bool flag = false;
    std::string text;
    Vector3 offset;
    Quaternion turn;
    Color tint;
    Ref<SceneObject> target;
    Ref<Transform> holder;
    Ref<FuzzProbe> partner;
    TemplateRef spawn;
    std::vector<FuzzRecord> records;
    std::vector<Ref<Transform>> points;
    static void Reflect(TypeBuilder<FuzzProbe>& t) {
        t.Field("number", &FuzzProbe::number)
            .Field("amount", &FuzzProbe::amount)
            .Field("flag", &FuzzProbe::flag)
            .Field("text", &FuzzProbe::text)
            .Field("offset", &FuzzProbe::offset)
            .Field("turn", &FuzzProbe::turn)
            .Field("tint", &FuzzProbe::tint)
            .Field("target", &FuzzProbe::target)
            .Field("holder", &FuzzProbe::holder)
            .Field("partner", &FuzzProbe::partner)
            .Field("spawn", &FuzzProbe::spawn)
            .Field("records", &FuzzProbe::records)
            .Field("points", &FuzzProbe::points);
    }
};
RS_COMPONENT(FuzzProbe)

}  // namespace rs

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    std::optional<nlohmann::json> parsed = rs::ContentLibrary::Parse(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", error);
    // Bytes that are not JSON stop here; everything below works on a parsed document of any shape.
    if (!parsed) return 0;
    const nlohmann::json& doc = *parsed;
    auto content = std::make_shared<rs::ContentLibrary>();
    // A small template with a child that is always present, so the input has a valid name,
    // "Piece", to refer to.
    content->AddTemplate("Piece",
                         nlohmann::json::parse(R"({"name": "Piece", "children": [{"name": "Tip"}]})"));
    // The same document serves as a scene and as a template that nests itself.
    content->AddScene("Fuzz", doc);
    // Uses the first entry of a non-empty "objects" array, otherwise the whole document:
    // {"objects": [{"name": "A"}]} makes "Self" {"name": "A"}. The order of the tests matters,
    // because operator[] on a const document requires the key to exist.
    content->AddTemplate("Self", doc.is_object() && doc.contains("objects") && doc["objects"].is_array() &&
                                         !doc["objects"].empty()
                                     ? doc["objects"][0]
                                     : doc);
    rs::WorldOptions options;
    options.content = content;
    options.logToStderr = false;
    rs::World world(options);
    if (world.LoadSceneNow("Fuzz")) {
        world.Step(0.02f);
        // Copies objects of the loaded scene at run time; the second step then puts the copies
        // through a frame.
        for (rs::SceneObject* o : world.AllObjects(true))
            world.Instantiate(*o);
        world.Step(0.02f);
    }
    // Runs even when the scene was refused, so the template path is tried with documents that do
    // not load as scenes.
    world.Instantiate("Self");
    return 0;
}
