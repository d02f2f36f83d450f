// 8-bit RGBA images on the CPU: the camera image, video frames, render-texture read-backs and screenshots.
// Rows run top to bottom; each pixel is four bytes (red, green, blue, alpha).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rs {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* Pixel(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* Pixel(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    void SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
    bool operator==(const Image&) const = default;
};

/// Scales `src` to `width` x `height` with bilinear filtering (pixel centres aligned, edges clamped).
/// An empty source or a size below 1 gives an empty image.
Image ResizeBilinear(const Image& src, int width, int height);

/// Reads a PNG (or any format stb_image knows) as RGBA; false with `outError` set when it cannot.
bool LoadImageFile(const std::string& path, Image& out, std::string& outError);
/// Decodes an image held in memory.
bool DecodeImage(const std::uint8_t* data, std::size_t size, Image& out, std::string& outError);
/// Writes a PNG atomically (temporary file, then rename); false with `outError` set when it cannot.
bool SavePng(const std::string& path, const Image& image, std::string& outError);

}  // namespace rs
