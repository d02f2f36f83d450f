// Bilinear resize and PNG files.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/image.h"
#include "testing/test_world.h"

namespace rs {
namespace {

// Checks bilinear resizing and PNG saving and loading on images small enough to work out by hand.
// Empty images and zero sizes give an empty result, while file failures return false and describe
// the problem in the error string.
TEST(Image, ResizeKeepsFlatImagesFlatAndBlendsEdges) {
    Image flat(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            flat.SetPixel(x, y, 40, 80, 120);
    Image big = ResizeBilinear(flat, 64, 64);
    ASSERT_EQ(big.width, 64);
    for (int y = 0; y < 64; y += 9)
        for (int x = 0; x < 64; x += 7)
            EXPECT_EQ(big.Pixel(x, y)[1], 80);

    // A black-to-white pair of columns: doubling keeps the outer columns and blends the inner ones.
    Image pair(2, 1);
    pair.SetPixel(0, 0, 0, 0, 0);
    pair.SetPixel(1, 0, 255, 255, 255);
    // Pixel centres are mapped: output column 1 reads source position 1.5 / 2 - 0.5 = 0.25, giving
    // 255 * 0.25 = 63.75, rounded to 64. Column 2 reads 0.75 and gives 191. Columns 0 and 3 fall
    // outside the centres and clamp to the edge.
    Image wide = ResizeBilinear(pair, 4, 1);
    EXPECT_EQ(wide.Pixel(0, 0)[0], 0);
    EXPECT_EQ(wide.Pixel(1, 0)[0], 64);
    EXPECT_EQ(wide.Pixel(2, 0)[0], 191);
    EXPECT_EQ(wide.Pixel(3, 0)[0], 255);
    EXPECT_TRUE(ResizeBilinear(Image{}, 4, 4).empty());
    EXPECT_TRUE(ResizeBilinear(pair, 0, 4).empty());
}

TEST(Image, PngRoundTripAndUnreadableFiles) {
    testing::TempDir dir;
    Image img(3, 2);
    img.SetPixel(0, 0, 255, 0, 0);
    // An alpha other than 255 makes the round trip cover the fourth channel too.
    img.SetPixel(2, 1, 1, 2, 3, 128);
    std::string error;
    std::string path = dir.path() + "/shot.png";
    ASSERT_TRUE(SavePng(path, img, error)) << error;
    Image back;
    ASSERT_TRUE(LoadImageFile(path, back, error)) << error;
    EXPECT_EQ(back, img);

    std::ofstream(dir.path() + "/bad.png") << "not a picture";
    EXPECT_FALSE(LoadImageFile(dir.path() + "/bad.png", back, error));
    EXPECT_NE(error.find("bad.png"), std::string::npos);
    EXPECT_FALSE(LoadImageFile(dir.path() + "/missing.png", back, error));
    EXPECT_FALSE(SavePng(dir.path() + "/empty.png", Image{}, error));
    EXPECT_FALSE(SavePng(dir.path() + "/no/such/folder/x.png", img, error));
}

}  // namespace
}  // namespace rs
