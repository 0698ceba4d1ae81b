// png_level_test.cpp - the compression of the PNG files `ilbm decode` writes:
// with the settings it chooses for speed and with every --png-level, a PNG
// holds exactly the pixels of the PPM it writes of the same page, for palette,
// 24-plane and HAM pages, pictures wide enough that the rows the compression
// is chosen on are followed by more; and --png-level takes 0 to 9 for PNG
// output only.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "files/png_file.h"
#include "write_support.h"

namespace writetest {
namespace {

using ilbmtest::PngFile;
using ilbmtest::ReadPng;

// A 24-plane or 8-plane page made by the command from these pixels.
std::string Encoded(const ScratchDir &dir, const std::string &name, const Image &picture,
                    const std::string &bits) {
    const std::string in = dir.Put(name + ".ppm", PnmBytes(picture));
    const std::string out = dir.File(name + ".iff");
    const RunResult run = RunIlbm({"encode", in, out, "--bits", bits});
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
}

Image Smooth(int width, int height) {
    Image picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.rgb.insert(picture.rgb.end(),
                               {uint8_t(x / 24), uint8_t(y * 12), uint8_t((x + y) / 32)});
    return picture;
}

// 256 colours in diagonal bands.
Image Bands(int width, int height) {
    Image picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto i = uint8_t((x / 3 + y) % 256);
            picture.rgb.insert(picture.rgb.end(), {i, uint8_t(255 - i), uint8_t(i * 7)});
        }
    return picture;
}

// Seven random colours over and over along every row: long repeats that
// only a compression which looks back further than one pixel finds.
Image Repeating(int width, int height) {
    const Image seven = NoisePicture(7, 1, 5);
    Image picture{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) picture.rgb.push_back(seven.rgb[size_t((x + y) % 7 * 3 + c)]);
    return picture;
}

// A HAM6 page: colour numbers, then each of the three components modified
// in turn.
std::string Ham(const ScratchDir &dir, int width, int height) {
    ilbmtest::Page page = ilbmtest::PageOf(width, height, 6, 1, [](int x, int y) {
        return uint32_t(x % 5 == 0 ? (x + y) % 16 : 16 * (1 + x % 3) + (x * 7 + y) % 16);
    });
    std::vector<ilbmtest::Rgb> colours;
    for (int i = 0; i < 16; ++i) colours.push_back({uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i)});
    page.cmap = colours;
    page.camg = 0x800;
    return dir.Put("ham.iff", ilbmtest::PageForm(page));
}

TEST(PngLevel, EverySettingGivesThePixelsOfThePpm) {
    ScratchDir dir;
    // 6000 pixels of 3 bytes: the compression is chosen on 16 rows of 20.
    const struct {
        std::string name;
        std::string file;
    } pages[] = {
        {"24 planes, smooth", Encoded(dir, "smooth", Smooth(6000, 20), "24")},
        {"24 planes, repeating", Encoded(dir, "repeating", Repeating(6000, 20), "24")},
        {"8 planes", Encoded(dir, "mapped", Bands(700, 30), "8")},
        {"HAM6", Ham(dir, 6000, 20)},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        const DecodeOutcome expected = DecodeWithIlbm(dir, page.file);
        ASSERT_TRUE(expected.image) << expected.why;
        std::optional<uintmax_t> stored, smallest;
        for (const std::string level : {"", "0", "1", "6", "9"}) {
            SCOPED_TRACE("--png-level " + level);
            const std::string png = dir.File("page" + level + ".png");
            std::vector<std::string> args = {"decode", page.file, png};
            if (!level.empty()) args.insert(args.end(), {"--png-level", level});
            const RunResult run = RunIlbm(args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::string why;
            const std::optional<PngFile> got = ReadPng(png, &why);
            ASSERT_TRUE(got) << why;
            EXPECT_EQ(Difference(*expected.image, got->picture), "");
            if (level == "0") stored = std::filesystem::file_size(png);
            if (level == "9") smallest = std::filesystem::file_size(png);
        }
        ASSERT_TRUE(stored && smallest);
        EXPECT_LT(*smallest, *stored) << "level 9 compresses, level 0 stores";
    }
}

TEST(PngLevel, TakesZeroToNineForPngOutputOnly) {
    ScratchDir dir;
    const std::string file = Encoded(dir, "page", RandomPicture(5, 3, 4, 1), "2");
    const std::string png = dir.File("out.png"), ppm = dir.File("out.ppm");
    const struct {
        std::vector<std::string> args;
        std::string reason;  // "" for a decode that works
    } cases[] = {
        {{png, "--png-level", "0"}, ""},
        {{png, "--png-level=9"}, ""},
        {{png, "--png-level", "10"}, "--png-level takes a zlib level from 0 to 9, not '10'"},
        {{png, "--png-level=-1"}, "--png-level takes a zlib level from 0 to 9, not '-1'"},
        {{png, "--png-level", "fast"}, "--png-level takes a zlib level from 0 to 9, not 'fast'"},
        {{png, "--png-level"}, "--png-level needs a value"},
        {{ppm, "--png-level", "9"}, "--png-level is for PNG output, and OUT is a PPM picture"},
        {{"-", "--format", "ppm", "--png-level", "9"},
         "--png-level is for PNG output, and OUT is a PPM picture"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"decode", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::filesystem::remove(png);
        std::filesystem::remove(ppm);
        const RunResult run = RunIlbm(args);
        if (c.reason.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(ReadPng(png));
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ilbm: " + c.reason + "\nsee 'ilbm --help'\n");
        EXPECT_FALSE(Exists(png) || Exists(ppm));
    }
}

}  // namespace
}  // namespace writetest
