/*
 * Keeps the last frame handed to StorePixels; the frame count doubles as the sign that there is
 * one to read.
 */
#include "platform/render/render_texture.h"

#include <algorithm>

namespace rs {

// Sizes outside 1 to 8192 are clamped, not refused.
RenderTexture::RenderTexture(int width, int height)
    : width_(std::clamp(width, 1, 8192)), height_(std::clamp(height, 1, 8192)) {}

bool RenderTexture::ReadPixels(Image& out) const {
    if (renderedFrames_ == 0) return false;
    out = pixels_;
    return true;
}

void RenderTexture::StorePixels(Image pixels) {
    pixels_ = std::move(pixels);
    ++renderedFrames_;
}

}  // namespace rs
