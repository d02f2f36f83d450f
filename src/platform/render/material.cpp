/*
 * Gives a material its stored form and its access to properties by name. "_Color", "_MainTex" and
 * "_BumpMap" lead to fixed fields, while named floats live in a short list searched from the
 * front. Whether depth is written follows from that list first and the shader kind second.
 */
#include "platform/render/material.h"
#include "platform/core/type_builder.h"

namespace rs {

std::span<const char* const> EnumNames(ShaderKind*) {
    static constexpr const char* names[] = {"Standard", "Unlit", "Transparent"};
    return names;
}

void MaterialFloat::Reflect(RecordBuilder<MaterialFloat>& r) {
    r.Field("name", &MaterialFloat::name).Field("value", &MaterialFloat::value);
}

// The live texture and its revision are left out, so pixels set by code are not part of the
// reflected data.
void Material::Reflect(RecordBuilder<Material>& r) {
    r.Field("shader", &Material::shader)
        .Field("color", &Material::color)
        .Field("mainTexture", &Material::mainTexture)
        .Field("mainTextureOffset", &Material::mainTextureOffset)
        .Field("mainTextureScale", &Material::mainTextureScale)
        .Field("normalTexture", &Material::normalTexture)
        .Field("normalTextureOffset", &Material::normalTextureOffset)
        .Field("normalTextureScale", &Material::normalTextureScale)
        .Field("floats", &Material::floats);
}

void Material::SetFloat(std::string_view name, float value) {
    for (auto& f : floats) {
        if (f.name == name) {
            f.value = value;
            return;
        }
    }
    // Reached only when no entry has the name, so setting a float twice keeps one entry.
    floats.push_back({std::string(name), value});
}

float Material::GetFloat(std::string_view name, float fallback) const {
    for (const auto& f : floats) {
        if (f.name == name) return f.value;
    }
    return fallback;
}

bool Material::HasFloat(std::string_view name) const {
    for (const auto& f : floats) {
        if (f.name == name) return true;
    }
    return false;
}

void Material::SetColor(std::string_view name, Color c) {
    // Any other name is ignored without an error.
    if (name == "_Color") color = c;
}

void Material::SetTextureOffset(std::string_view name, Vector2 offset) {
    if (name == "_MainTex") mainTextureOffset = offset;
    if (name == "_BumpMap") normalTextureOffset = offset;
}

void Material::SetTextureScale(std::string_view name, Vector2 scale) {
    if (name == "_MainTex") mainTextureScale = scale;
    if (name == "_BumpMap") normalTextureScale = scale;
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
    // Every name but "_BumpMap" reads the main texture's value, even names the setter ignores.
    return name == "_BumpMap" ? normalTextureOffset : mainTextureOffset;
}

Vector2 Material::GetTextureScale(std::string_view name) const {
    return name == "_BumpMap" ? normalTextureScale : mainTextureScale;
}

bool Material::ZWrite() const {
    // Asks for presence first, because GetFloat alone would return 0 both for a missing entry and
    // for one set to 0.
    if (HasFloat("_ZWrite")) return GetFloat("_ZWrite") != 0.0f;
    return shader != ShaderKind::Transparent;
}

}  // namespace rs
