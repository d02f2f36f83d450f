// Comparing two camera frames at a shift: the camera-image yaw estimators turn the view towards the shift
// whose brightness images match best.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/device/image.h"

namespace rs {

struct ImageShift {
    /// Brightness 3 × red + 6 × green + blue (0 … 2550) of every pixel, rows top first, into `outValues`.
    static void Brightness(const Image& image, std::vector<int>& outValues);

    /// Score of `current` against `previous` moved by (dx, dy), both `width` × `height`: the mean absolute
    /// brightness difference × 1000 over every `rowSkip`-th row (from the first row inside both), counting
    /// only pairs whose shifted pixel lies inside the frame. The count starts at 1, so a shift that compares
    /// nothing scores 0. A pair past the end of either frame ends the comparison (frames of different sizes
    /// compare as far as both reach). A `rowSkip` below 1 counts as 1.
    static std::int64_t Difference(std::span<const int> current, std::span<const int> previous, int width,
                                   int height, int dx, int dy, int rowSkip);

    struct Best {
        int horizontal = 0;  // index into the candidates
        int vertical = 0;
        std::int64_t score = 0;
    };
    /// Scores every pair of candidate shifts (`candidates` × `step` pixels, horizontal outer, vertical inner)
    /// into `outScores` [horizontal × n + vertical] and returns the first pair whose score is strictly lower
    /// than every earlier one (ties go to the earlier pair).
    static Best BestShift(std::span<const int> current, std::span<const int> previous, int width, int height,
                          std::span<const int> candidates, int step, int rowSkip,
                          std::vector<std::int64_t>& outScores);
};

}  // namespace rs
