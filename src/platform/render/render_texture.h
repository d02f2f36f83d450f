// An off-screen target for a camera. After each frame the renderer copies what the camera drew into
// `pixels`, so code (and headless tests with a window) can read it back.
#pragma once

#include <cstdint>

#include "platform/device/image.h"

namespace rs {

class RenderTexture {
  public:
    RenderTexture(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    /// The last frame drawn into it; false (and `out` untouched) before any was drawn, as in headless runs.
    bool ReadPixels(Image& out) const;
    std::uint64_t renderedFrames() const { return renderedFrames_; }

    /// Used by the renderer.
    void StorePixels(Image pixels);

  private:
    int width_;
    int height_;
    Image pixels_;
    std::uint64_t renderedFrames_ = 0;
};

}  // namespace rs
