// png_compression_test.cpp - large pictures, whose rows the command
// compresses itself and whose compression it chooses again as the picture
// goes on: the PNG holds the pixels of the PPM, and comes out hardly larger
// than with libpng's usual settings (--png-level 6), also where the top of
// the picture is plain and the rest is not; and pictures of every shape
// around the stripes the rows are compressed in, from one pixel to several
// stripes whose last holds one row, whose PNG holds the pixels of the PPM.
#include <gtest/gtest.h>

#include <sched.h>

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

// The command run on the first `count` of the processors this test may
// use (the command starts as many threads as it may use processors).
RunResult RunOnCpus(const std::vector<std::string> &args, int count) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return RunIlbm(args);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++kept;
        }
    }
    sched_setaffinity(0, sizeof some, &some);
    const RunResult r = RunIlbm(args);
    sched_setaffinity(0, sizeof all, &all);
    return r;
}

// How the rows are compressed is chosen again as the picture goes on, by
// threads that run at once: what each stripe takes must not depend on which
// of them came first. (The stripes are shorter the more processors there
// are, so only runs on as many are alike.)
TEST_F(CliTest, LargePngIsTheSameFileEveryTime) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    const int cpus = CPU_COUNT(&usable);
    if (cpus < 2) GTEST_SKIP() << "one processor: the rows are compressed on one thread";
    for (const LargeCase &c : LargeCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", PageForm(c.page));
        for (const int count : {2, cpus}) {
            SCOPED_TRACE(std::to_string(count) + " processors");
            std::vector<uint8_t> first;
            for (int run = 0; run < 3; ++run) {
                const std::string png = dir_.File("page.png");
                const RunResult r = RunOnCpus({"decode", file, png}, count);
                ASSERT_EQ(r.status, 0) << r.err;
                const std::vector<uint8_t> bytes = testproc::ReadFile(png);
                if (first.empty()) first = bytes;
                EXPECT_TRUE(bytes == first) << bytes.size() << " bytes against " << first.size();
            }
            if (count == cpus) break;
        }
    }
}

// The rows are compressed in stripes of 128 to 512 KiB and at least 16
// rows, more of them the more processors there are, each but the first
// starting from the bytes of the stripe before: pictures of one stripe,
// compressed without threads, and of several whose last holds a row or a
// few, a single column, and pictures too small to choose a compression for.
TEST_F(CliTest, PngOfEveryShapeAroundItsStripesHoldsThePixels) {
    struct Shape {
        int width, height, planes;
    };
    for (const Shape &shape : {Shape{1, 1, 1}, Shape{3, 2, 24}, Shape{1024, 171, 24},
                               Shape{1024, 172, 24}, Shape{1024, 342, 24}, Shape{64, 8193, 8},
                               Shape{1, 20000, 4}, Shape{333, 2000, 5}}) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", " +
                     std::to_string(shape.planes) + " planes");
        const Page page = PageOf(shape.width, shape.height, shape.planes, 1, [&](int x, int y) {
            return Varied(x, y, shape.width, shape.height / 3, uint32_t(shape.planes));
        });
        const std::string file = dir_.Put("page.iff", PageForm(page));
        const std::string png = dir_.File("page.png"), ppm = dir_.File("page.ppm");
        for (const std::string &out : {png, ppm}) {
            const RunResult r = RunIlbm({"decode", file, out});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        std::string why;
        const std::optional<Image> shown = ParsePnm(testproc::ReadFile(ppm), &why);
        ASSERT_TRUE(shown) << why;
        EXPECT_TRUE(ReadPngRgb(png) == shown->rgb) << "the PNG's pixels are not the PPM's";
    }
}

}  // namespace
}  // namespace clitest
