// What a mesh looks like: shader kind, colour, main and normal textures with their offset and scale, and
// named float properties ("_ZWrite", "_Glossiness"). Each renderer owns its material (changing one renderer's
// colour changes no other).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector2.h"
#include "platform/device/image.h"

namespace rs {

/// Standard: lit by the lights; Unlit: colour times texture; Transparent: lit, blended by alpha, drawn after
/// the opaque ones, far to near.
enum class ShaderKind { Standard, Unlit, Transparent };
std::span<const char* const> EnumNames(ShaderKind*);

struct MaterialFloat {
    std::string name;
    float value = 0.0f;
    static void Reflect(RecordBuilder<MaterialFloat>& r);
};

struct Material {
    ShaderKind shader = ShaderKind::Standard;
    Color color = Color::white();
    /// A content image ("textures/wood.png") or a built-in one ("builtin/checker", "builtin/grid",
    /// "builtin/noise", "builtin/white"); empty for none.
    std::string mainTexture;
    Vector2 mainTextureOffset{0.0f, 0.0f};
    Vector2 mainTextureScale{1.0f, 1.0f};
    std::string normalTexture;
    Vector2 normalTextureOffset{0.0f, 0.0f};
    Vector2 normalTextureScale{1.0f, 1.0f};
    std::vector<MaterialFloat> floats;

    /// Pixels set by code (a video frame, the camera image); shown instead of mainTexture while set.
    /// Bump `liveRevision` after changing them so the renderer uploads them again.
    std::shared_ptr<const Image> liveTexture;
    std::uint64_t liveRevision = 0;

    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name, float fallback = 0.0f) const;
    bool HasFloat(std::string_view name) const;
    void SetColor(std::string_view name, Color c);
    /// "_MainTex" or "_BumpMap"; other names are ignored.
    void SetTextureOffset(std::string_view name, Vector2 offset);
    void SetTextureScale(std::string_view name, Vector2 scale);
    Vector2 GetTextureOffset(std::string_view name) const;
    Vector2 GetTextureScale(std::string_view name) const;
    /// Writes depth: "_ZWrite" when set (non-zero), else true for opaque shaders and false for transparent.
    bool ZWrite() const;

    static void Reflect(RecordBuilder<Material>& r);
};

}  // namespace rs
