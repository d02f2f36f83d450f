/*
 * Brightness turns a picture into one integer per pixel, Difference scores two such arrays at one
 * shift, and BestShift tries all pairs of candidate shifts with it. A lower score is a better
 * match. The functions keep no state; the caller owns the buffers and can reuse them between
 * frames.
 */
#include "arstage/image_shift.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace rs {

void ImageShift::Brightness(const Image& image, std::vector<int>& outValues) {
    const std::size_t count = static_cast<std::size_t>(std::max(0, image.width)) * std::max(0, image.height);
    // Taking the smaller of the declared size and the pixels present keeps the loop inside the
    // byte data.
    outValues.resize(std::min(count, image.rgba.size() / 4));
    const std::uint8_t* p = image.rgba.data();
    for (int& value : outValues) {
        // The weights add up to 10: (100, 50, 20) gives 300 + 300 + 20 = 620. Alpha is skipped.
        value = 3 * p[0] + 6 * p[1] + p[2];
        p += 4;
    }
}

std::int64_t ImageShift::Difference(std::span<const int> current, std::span<const int> previous, int width,
                                    int height, int dx, int dy, int rowSkip) {
    const int step = std::max(1, rowSkip);
    std::int64_t sum = 0;
    std::int64_t count = 1;
    // For a negative shift the scan starts where the shifted column becomes 0: dx = -16 starts at
    // x = 16. Positive shifts are cut off at the far edge by the loop conditions.
    const int x0 = std::max(0, -dx);
    // Rows and columns in 64 bits: a shift of any size must not overflow the index arithmetic.
    for (std::int64_t y = std::max(0, -dy); y < height && y + dy < height; y += step) {
        for (std::int64_t x = x0; x < width && x + dx < width; ++x) {
            const std::int64_t a = y * width + x;
            const std::int64_t b = (y + dy) * width + (x + dx);
            if (a >= static_cast<std::int64_t>(current.size()) ||
                b >= static_cast<std::int64_t>(previous.size()))
                return sum * 1000 / count;
            sum += std::abs(current[static_cast<std::size_t>(a)] - previous[static_cast<std::size_t>(b)]);
            ++count;
        }
    }
    // Multiplying before the integer division keeps three decimals: two pairs differing by 30 and
    // 60 give 90 * 1000 / 3 = 30000, the 3 being two pairs plus the initial 1.
    return sum * 1000 / count;
}

ImageShift::Best ImageShift::BestShift(std::span<const int> current, std::span<const int> previous, int width,
                                       int height, std::span<const int> candidates, int step, int rowSkip,
                                       std::vector<std::int64_t>& outScores) {
    const std::size_t n = candidates.size();
    outScores.assign(n * n, 0);
    // Starting from the largest value lets the first pair win; with no candidates this value is
    // returned unchanged.
    Best best{0, 0, std::numeric_limits<std::int64_t>::max()};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t score = Difference(current, previous, width, height, candidates[i] * step,
                                                  candidates[j] * step, rowSkip);
            outScores[i * n + j] = score;
            if (score < best.score) best = {static_cast<int>(i), static_cast<int>(j), score};
        }
    }
    return best;
}

}  // namespace rs
