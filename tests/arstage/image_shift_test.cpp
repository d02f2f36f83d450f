// Comparing camera frames at shifts: which rows and pairs are compared, which way a turn shows up, and which
// candidate wins a tie.
#include "arstage/image_shift.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace rs {
namespace {

std::vector<int> Noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<int> values(static_cast<std::size_t>(width) * height);
    for (int& v : values)
        v = static_cast<int>(random() % 2551);
    return values;
}

TEST(ImageShift, BrightnessWeightsRedGreenAndBlue) {
    Image image(2, 1);
    image.SetPixel(0, 0, 10, 20, 30);
    image.SetPixel(1, 0, 255, 255, 255);
    std::vector<int> values;
    ImageShift::Brightness(image, values);
    EXPECT_EQ(values, (std::vector<int>{3 * 10 + 6 * 20 + 30, 2550}));
}

TEST(ImageShift, ComparesEverySkippedRowInsideBothFrames) {
    // A 640 × 480 frame with a row spacing of 0.3 × 640 = 192 compares rows 0, 192 and 384 (and from row 10
    // on for a shift of -10 rows): a change in any other row goes unseen.
    struct Case {
        int changedRow;
        int dy;
        bool seen;
    };
    const Case cases[] = {{0, 0, true},    {192, 0, true},  {384, 0, true},  {100, 0, false},
                          {383, 0, false}, {479, 0, false}, {10, -10, true}, {202, -10, true},
                          {0, -10, false}, {186, 6, false}, {192, 6, true}};
    const int w = 640, h = 480;
    const std::vector<int> previous(static_cast<std::size_t>(w) * h, 100);
    for (const Case& c : cases) {
        std::vector<int> current = previous;
        for (int x = 0; x < w; ++x)
            current[static_cast<std::size_t>(c.changedRow) * w + x] = 900;
        // With a row shift the changed row of the current frame is the one compared against row y + dy.
        const std::int64_t score = ImageShift::Difference(current, previous, w, h, 0, c.dy, 192);
        EXPECT_EQ(score > 0, c.seen) << "row " << c.changedRow << " shift " << c.dy;
    }
}

TEST(ImageShift, PictureMovedLeftMatchesAtAPositiveShift) {
    // Turning right moves the picture left: the current pixel x shows what the previous frame had at x + 3.
    const int w = 64, h = 64;
    const std::vector<int> previous = Noise(w, h, 7);
    std::vector<int> current(previous.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            current[y * w + x] = previous[y * w + std::min(w - 1, x + 3)];
    EXPECT_EQ(ImageShift::Difference(current, previous, w, h, 3, 0, 1), 0);
    EXPECT_GT(ImageShift::Difference(current, previous, w, h, 0, 0, 1), 0);
    EXPECT_GT(ImageShift::Difference(current, previous, w, h, -3, 0, 1), 0);
}

TEST(ImageShift, ScoreIsTheMeanDifferenceTimesAThousandWithTheCountFromOne) {
    // One row of 3 pixels, each 2 apart: sum 6, count 1 + 3 = 4, 6000 / 4 = 1500.
    EXPECT_EQ(ImageShift::Difference(std::vector<int>{2, 2, 2}, std::vector<int>{0, 0, 0}, 3, 1, 0, 0, 1),
              1500);
    // A shift past the frame compares nothing and scores 0.
    EXPECT_EQ(ImageShift::Difference(std::vector<int>{2, 2, 2}, std::vector<int>{0, 0, 0}, 3, 1, 5, 0, 1), 0);
    // A row spacing of 0 counts as 1 (and does not loop for ever).
    EXPECT_EQ(ImageShift::Difference(std::vector<int>{2, 2}, std::vector<int>{0, 0}, 1, 2, 0, 0, 0),
              2 * 2000 / 3);
}

TEST(ImageShift, FramesOfDifferentSizesCompareAsFarAsBothReach) {
    // The previous frame holds only the first five of ten rows; they match, the rest is never read.
    const int w = 10;
    std::vector<int> current = Noise(w, 10, 3);
    std::vector<int> previous(current.begin(), current.begin() + 5 * w);
    EXPECT_EQ(ImageShift::Difference(current, previous, w, 10, 0, 0, 1), 0);
    EXPECT_EQ(ImageShift::Difference(previous, current, w, 10, 0, 0, 1), 0);
}

TEST(ImageShift, BestShiftTiesGoToTheEarlierCandidate) {
    // One bright column at 32 before, two half-way around it after: shifts -1 and +1 match equally well.
    const int w = 64, h = 64;
    std::vector<int> previous(static_cast<std::size_t>(w) * h, 0);
    std::vector<int> current = previous;
    for (int y = 0; y < h; ++y) {
        previous[y * w + 32] = 1000;
        current[y * w + 31] = 1000;
        current[y * w + 33] = 1000;
    }
    const std::array<int, 7> shifts{-3, -2, -1, 0, 1, 2, 3};
    std::vector<std::int64_t> scores;
    const ImageShift::Best best = ImageShift::BestShift(current, previous, w, h, shifts, 1, 8, scores);
    ASSERT_EQ(scores.size(), 49u);
    EXPECT_EQ(scores[2 * 7 + best.vertical], scores[4 * 7 + best.vertical]);
    EXPECT_EQ(best.horizontal, 2);
    EXPECT_EQ(best.score, scores[2 * 7 + best.vertical]);
    for (std::int64_t s : scores)
        EXPECT_GE(s, best.score);
}

TEST(ImageShift, IdenticalFramesScoreZeroAtTheZeroShift) {
    const std::vector<int> frame = Noise(64, 64, 11);
    const std::array<int, 9> shifts{-4, -3, -2, -1, 0, 1, 2, 3, 4};
    std::vector<std::int64_t> scores;
    const ImageShift::Best best = ImageShift::BestShift(frame, frame, 64, 64, shifts, 2, 16, scores);
    EXPECT_EQ(best.score, 0);
    EXPECT_EQ(best.horizontal, 4);
    EXPECT_EQ(best.vertical, 4);
}

}  // namespace
}  // namespace rs
