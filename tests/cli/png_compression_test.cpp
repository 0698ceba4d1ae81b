// png_compression_test.cpp - large pictures, whose rows the command
// compresses itself and whose compression it chooses again as the picture
// goes on: the PNG holds the pixels of the PPM, and comes out hardly larger
// than with libpng's usual settings (--png-level 6), also where the top of
// the picture is plain and the rest is not.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_test.h"
#include "files/png_file.h"
#include "files/pnm.h"

namespace clitest {
namespace {

using namespace ilbmtest;

uint32_t Noise(int x, int y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

// Rows 0 to plainRows - 1 are all colour 0; below them bands, a gradient
// and noise side by side, each third of the width.
uint32_t Varied(int x, int y, int width, int plainRows, uint32_t bits) {
    if (y < plainRows) return 0;
    const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1u;
    if (x < width / 3) return uint32_t((x / 24 + y / 32) * 37) * 0x010101u & mask;
    if (x < 2 * width / 3) return uint32_t(x + y / 2) * 0x000103u & mask;
    return Noise(x, y) & mask;
}

struct LargeCase {
    const char *name;
    Page page;
};

std::vector<LargeCase> LargeCases() {
    std::vector<LargeCase> cases;
    // Each is at least 4 MiB of output rows, so that the command compresses
    // the rows itself.
    const auto add = [&](const char *name, int width, int height, int planes, int plainRows,
                         uint32_t bits) {
        Page page = PageOf(width, height, planes, 1, [=](int x, int y) {
            return Varied(x, y, width, plainRows, bits);
        });
        cases.push_back({name, std::move(page)});
    };
    add("24 planes", 1024, 1500, 24, 0, 24);
    add("24 planes, plain top", 1024, 1500, 24, 600, 24);
    add("8 planes, plain top", 1024, 4200, 8, 1500, 8);
    add("HAM6, plain top", 1024, 1500, 6, 600, 6);
    for (LargeCase &c : cases) {
        Page &page = c.page;
        if (page.planes == 8) {
            std::vector<Rgb> cmap;
            for (int i = 0; i < 256; ++i)
                cmap.push_back({uint8_t(Noise(i, 1)), uint8_t(Noise(i, 2)), uint8_t(Noise(i, 3))});
            page.cmap = cmap;
        } else if (page.planes == 6) {
            page.camg = 0x800;
            page.cmap = std::vector<Rgb>(16, Rgb{0, 0, 0});
        }
    }
    return cases;
}

TEST_F(CliTest, LargePngHoldsThePixelsAndIsHardlyLargerThanWithTheUsualSettings) {
    for (const LargeCase &c : LargeCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", PageForm(c.page));
        const std::string png = dir_.File("page.png"), usual = dir_.File("usual.png"),
                          ppm = dir_.File("page.ppm");
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"decode", file, png},
              std::vector<std::string>{"decode", file, usual, "--png-level", "6"},
              std::vector<std::string>{"decode", file, ppm}}) {
            const RunResult r = RunIlbm(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        std::string why;
        const std::optional<Image> shown = ReadPnm(ppm, &why);
        ASSERT_TRUE(shown) << why;
        const std::optional<PngFile> read = ReadPng(png, &why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(Difference(*shown, read->picture), "") << "the PNG's pixels are not the PPM's";
        const auto bytes = testproc::ReadFile(png).size();
        const auto usualBytes = testproc::ReadFile(usual).size();
        EXPECT_LE(bytes, usualBytes + usualBytes / 20)
            << bytes << " bytes against " << usualBytes << " with the usual settings";
    }
}

}  // namespace
}  // namespace clitest
