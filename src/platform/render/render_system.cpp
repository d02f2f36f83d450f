/*
 * Keeps per-world caches of profiles, meshes and images, each filled on the first request for a
 * name and answered from the map afterwards. Failures are cached as well, as a profile without
 * settings or a null pointer, so a bad name costs one load and one logged error. Profiles go
 * through the JSON readers below, which check ranges; meshes and images come from built-in
 * generators or from files under the content root. The screen size isn't stored here but passed
 * through to the UiSystem.
 */
#include "platform/render/render_system.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/content_library.h"
#include "platform/ui/ui_system.h"

namespace rs {

Vector2 RenderSystem::screenSize() const {
    return world_.System<UiSystem>().screenSize();
}

// Each axis is held to at least 1, so {0, 720} is stored as {1, 720} and the size can be divided
// by.
void RenderSystem::SetScreenSize(Vector2 pixels) {
    world_.System<UiSystem>().SetScreenSize({std::max(1.0f, pixels.x), std::max(1.0f, pixels.y)});
}

namespace {

// Reads an optional number: a missing key succeeds and leaves `out` at the default the caller put
// there. Both limits are inclusive.
bool ReadNumber(const nlohmann::json& obj, const char* key, float lo, float hi, float& out,
                std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    // Written as "not inside the range" so that a NaN, which fails both comparisons, is refused
    // too.
    if (!it->is_number() || !(it->get<float>() >= lo && it->get<float>() <= hi)) {
        error = std::string("'") + key + "' must be a number from " + std::to_string(lo) + " to " +
                std::to_string(hi);
        return false;
    }
    out = it->get<float>();
    return true;
}

bool ReadFlag(const nlohmann::json& obj, const char* key, bool& out, std::string& error) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_boolean()) {
        error = std::string("'") + key + "' must be true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

// Checks the top-level keys first, so a misspelt section is reported instead of silently ignored,
// then reads the two known sections. On false, `p` may already hold the first section, so the
// caller must discard it.
bool ReadProfile(const nlohmann::json& doc, PostProcessProfile& p, std::string& error) {
    if (!doc.is_object()) {
        error = "a profile is an object";
        return false;
    }
    for (const auto& [key, value] : doc.items()) {
        if (key == "comment") continue;
        if (!value.is_object() || (key != "colorGrading" && key != "ambientOcclusion")) {
            error = "unknown setting '" + key + "' (colorGrading, ambientOcclusion)";
            return false;
        }
    }
    // A section's presence alone sets the optional: an empty object yields the struct's defaults,
    // while leaving the section out keeps the optional unset.
    if (auto it = doc.find("colorGrading"); it != doc.end()) {
        ColorGradingSettings c;
        if (!ReadFlag(*it, "enabled", c.enabled, error) ||
            !ReadNumber(*it, "postExposure", -10, 10, c.postExposure, error) ||
            !ReadNumber(*it, "contrast", -100, 100, c.contrast, error))
            return false;
        p.colorGrading = c;
    }
    if (auto it = doc.find("ambientOcclusion"); it != doc.end()) {
        AmbientOcclusionSettings a;
        if (!ReadFlag(*it, "enabled", a.enabled, error) ||
            !ReadNumber(*it, "intensity", 0, 4, a.intensity, error) ||
            !ReadNumber(*it, "radius", 0.01f, 10, a.radius, error))
            return false;
        p.ambientOcclusion = a;
    }
    return true;
}

}  // namespace

// The returned reference stays valid while the system lives, since entries are held by pointer and
// not removed here. Callers share the one object, so a change through the reference shows for
// everyone using that name.
PostProcessProfile& RenderSystem::Profile(const std::string& name) {
    if (auto it = profiles_.find(name); it != profiles_.end()) return *it->second;
    auto profile = std::make_unique<PostProcessProfile>();
    profile->name = name;
    std::string path = "postprocessing/" + name;
    std::string error;
    const nlohmann::json* doc = world_.content().Document(path, &error);
    if (!doc) {
        // An empty `error` means that the document wasn't found; otherwise it tells why it could
        // not be read.
        world_.log().Error("post-processing profile '" + name + "': " +
                           (error.empty() ? world_.content().FileFor(path) + " does not exist" : error));
    } else {
        // Read into a separate profile, so that a document with a good colorGrading and a bad
        // ambientOcclusion leaves neither behind.
        PostProcessProfile read;
        read.name = name;
        if (ReadProfile(*doc, read, error)) {
            *profile = std::move(read);
        } else {
            world_.log().Error(world_.content().FileFor(path) + ": " + error);
        }
    }
    return *profiles_.emplace(name, std::move(profile)).first->second;
}

// Tries the primitive names first, then treats the name as a file below the content root.
std::shared_ptr<const Mesh> RenderSystem::GetMesh(const std::string& name) {
    if (auto it = meshes_.find(name); it != meshes_.end()) return it->second;
    std::shared_ptr<const Mesh> mesh;
    // The null pointer is there just to select the overload by its type.
    auto names = EnumNames(static_cast<PrimitiveType*>(nullptr));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The position in the name list is cast straight to the enum, so the names must stay in
        // the enumerators' order: index 1 is "Sphere" and PrimitiveType::Sphere.
        if (name == names[i]) mesh = std::make_shared<Mesh>(MakePrimitive(static_cast<PrimitiveType>(i)));
    }
    if (!mesh) {
        // Content paths only: no absolute paths and no way out of the content folder.
        bool safe = !name.empty() && name.front() != '/' && name.find("..") == std::string::npos;
        Mesh loaded;
        std::string error;
        if (!safe) {
            world_.log().Error("mesh '" + name + "' is neither a primitive nor a content path");
        } else if (!LoadObjMesh((world_.content().root() / name).string(), loaded, error)) {
            world_.log().Error(error);
        } else {
            mesh = std::make_shared<Mesh>(std::move(loaded));
        }
    }
    // Stored even when null; without that, a renderer asking each frame would reload and log each
    // frame.
    meshes_.emplace(name, mesh);
    return mesh;
}

// The "builtin/" prefix is tested first, so such names never reach the disk. As with meshes, a
// null result is remembered.
std::shared_ptr<const Image> RenderSystem::GetImage(const std::string& name) {
    if (auto it = images_.find(name); it != images_.end()) return it->second;
    std::shared_ptr<const Image> image;
    if (name.starts_with("builtin/")) {
        Image b = BuiltinImage(name);
        if (b.empty()) {
            world_.log().Error("unknown built-in image '" + name + "'");
        } else {
            image = std::make_shared<Image>(std::move(b));
        }
    } else if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) {
        world_.log().Error("image '" + name + "' is not a content path");
    } else {
        Image loaded;
        std::string error;
        if (LoadImageFile((world_.content().root() / name).string(), loaded, error)) {
            image = std::make_shared<Image>(std::move(loaded));
        } else {
            world_.log().Error(error);
        }
    }
    images_.emplace(name, image);
    return image;
}

// Paints a 64 x 64 grey image from a formula per pixel. The checker and grid repeat without a seam
// because their periods, 16 pixels each, divide 64.
Image BuiltinImage(std::string_view name) {
    const int n = 64;
    Image img(n, n);
    // Mixes the coordinates into a repeatable value from 0 to 1. Unsigned arithmetic is used
    // because its overflow wraps by definition, so the pattern is the same on each run.
    auto hash = [](int x, int y) {
        unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xffu) / 255.0f;
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            float v;
            if (name == "builtin/white") {
                v = 1.0f;
            } else if (name == "builtin/checker") {
                // Squares of 8 pixels: (9, 0) gives 1 + 0, odd, so white; (9, 9) gives 1 + 1,
                // even, so 0.55, stored as 140.
                v = ((x / 8 + y / 8) % 2) ? 1.0f : 0.55f;
            } else if (name == "builtin/grid") {
                v = (x % 16 == 0 || y % 16 == 0) ? 0.5f : 1.0f;
            } else if (name == "builtin/noise") {
                v = 0.75f + 0.25f * hash(x, y);
            } else if (name == "builtin/wood") {
                // Bands run along x, bent by a slower sine of y; the hash adds grain in blocks 2
                // wide and 8 high. The sum stays between 0.66 and 1.
                v = 0.78f +
                    0.12f * std::sin(static_cast<float>(x) * 0.35f +
                                     std::sin(static_cast<float>(y) * 0.2f) * 2.0f) +
                    0.1f * hash(x / 2, y / 8);
            } else {
                // An unknown name ends at the first pixel with an empty image, which GetImage
                // turns into its error.
                return {};
            }
            // Adding 0.5 before the cast rounds to the nearest step instead of down.
            auto b = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            img.SetPixel(x, y, b, b, b);
        }
    }
    return img;
}

}  // namespace rs
