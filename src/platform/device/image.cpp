/*
 * Moves images between encoded files and the four-byte pixel buffers of Image by way of stb_image,
 * and scales such buffers. Loading a file reads it whole into memory and hands the bytes to the
 * in-memory decoder, so both ways in share one set of checks. Failures come back as false with a
 * text in outError.
 */
#include "platform/device/image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace rs {

void Image::SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::uint8_t* p = Pixel(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

Image ResizeBilinear(const Image& src, int width, int height) {
    if (src.empty() || width < 1 || height < 1) return {};
    Image out(width, height);
    const float sx = static_cast<float>(src.width) / static_cast<float>(width);
    const float sy = static_cast<float>(src.height) / static_cast<float>(height);
    for (int y = 0; y < height; ++y) {
        // Maps the centre of an output row into the source. Shrinking 4 rows to 2 gives sy = 2, so
        // y = 0 lands on 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1. Enlarging makes
        // the first value negative, hence the clamp to 0.
        float fy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * sy - 0.5f);
        int y0 = std::min(static_cast<int>(fy), src.height - 1);
        int y1 = std::min(y0 + 1, src.height - 1);
        float ty = fy - static_cast<float>(y0);
        for (int x = 0; x < width; ++x) {
            float fx = std::max(0.0f, (static_cast<float>(x) + 0.5f) * sx - 0.5f);
            int x0 = std::min(static_cast<int>(fx), src.width - 1);
            int x1 = std::min(x0 + 1, src.width - 1);
            float tx = fx - static_cast<float>(x0);
            const std::uint8_t* a = src.Pixel(x0, y0);
            const std::uint8_t* b = src.Pixel(x1, y0);
            const std::uint8_t* c = src.Pixel(x0, y1);
            const std::uint8_t* d = src.Pixel(x1, y1);
            std::uint8_t* o = out.Pixel(x, y);
            for (int k = 0; k < 4; ++k) {
                float top = a[k] + (b[k] - a[k]) * tx;
                float bottom = c[k] + (d[k] - c[k]) * tx;
                // Both weights stay within 0 to 1, so the blend cannot leave 0..255 and the cast
                // fits.
                o[k] = static_cast<std::uint8_t>(std::lround(top + (bottom - top) * ty));
            }
        }
    }
    return out;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, Image& out, std::string& outError) {
    // stb_image takes the length as an int, so a larger buffer is refused before the cast below.
    if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        outError = "no image data";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels whatever the file holds, which the copy of w * h * 4
    // bytes relies on.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
    if (!pixels) {
        outError = std::string("not a readable image (") + stbi_failure_reason() + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

bool LoadImageFile(const std::string& path, Image& out, std::string& outError) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        outError = "cannot open '" + path + "'";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // An empty file arrives here as zero bytes and is refused by DecodeImage; the path is then put
    // in front of its message.
    if (!DecodeImage(bytes.data(), bytes.size(), out, outError)) {
        outError = "'" + path + "': " + outError;
        return false;
    }
    return true;
}

bool SavePng(const std::string& path, const Image& image, std::string& outError) {
    // The size must match too, because the writer reads width * height * 4 bytes.
    if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        outError = "cannot write an empty image to '" + path + "'";
        return false;
    }
    // The temporary file sits beside the target, so a failed write leaves an existing file at
    // `path` untouched.
    std::string temp = path + ".tmp";
    if (!stbi_write_png(temp.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        outError = "cannot write '" + temp + "'";
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        outError = "cannot rename '" + temp + "' to '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace rs
