// shown_test.cpp - pictures as the Amiga showed them: extra-half-brite
// colours, the transparent colour and the pixel shape in a PNG, and files
// that carry transfer padding after the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli_test.h"
#include "files/png_file.h"
#include "files/pnm.h"
#include "process/peers.h"

namespace clitest {
namespace {

using namespace ilbmtest;

// A page of 6 or 5 planes whose colour numbers run through all 64 (or 32)
// values, with the BMHD fields a test sets.
struct Recipe {
    int planes = 6;
    std::optional<uint32_t> camg;
    int mapEntries = 32;
    uint8_t masking = 0;
    uint16_t transparent = 0;
    uint8_t xAspect = 1, yAspect = 1;
};

std::vector<Rgb> MapOf(int entries) {
    std::vector<Rgb> map;
    for (int i = 0; i < entries; ++i)
        map.push_back({uint8_t(i * 4 + 3), uint8_t(255 - i * 3), uint8_t(i < 32 ? i * 7 : 200)});
    return map;
}

Page PageOf(const Recipe &r) {
    Page page = ilbmtest::PageOf(16, 4, r.planes, 1,
                                 [&](int x, int y) { return uint32_t((y * 16 + x) % (1 << r.planes)); });
    page.cmap = MapOf(r.mapEntries);
    page.camg = r.camg;
    return page;
}

Bytes FileOf(const Recipe &r) {
    const Page page = PageOf(r);
    Bytes bmhd = BmhdData(uint16_t(page.width), uint16_t(page.height), uint8_t(r.planes), r.masking, 1);
    bmhd[12] = uint8_t(r.transparent >> 8);
    bmhd[13] = uint8_t(r.transparent);
    bmhd[14] = r.xAspect;
    bmhd[15] = r.yAspect;
    std::vector<Bytes> chunks{Chunk("BMHD", bmhd), Chunk("CMAP", CmapData(*page.cmap))};
    if (r.camg) chunks.push_back(Chunk("CAMG", CamgData(*r.camg)));
    chunks.push_back(Chunk("BODY", BodyData(page)));
    return Form("ILBM", chunks);
}

// The picture the page shows: colours 32-63 of an extra-half-brite page are
// 0-31 halved; beyond the map, black.
Image Shown(const Recipe &r, bool halfBrite) {
    const Page page = PageOf(r);
    const std::vector<Rgb> map = *page.cmap;
    Image image{page.width, page.height, {}};
    for (const uint32_t v : page.pixels) {
        Rgb c{0, 0, 0};
        if (halfBrite && v >= 32) {
            c = {uint8_t(map[v - 32].r >> 1), uint8_t(map[v - 32].g >> 1), uint8_t(map[v - 32].b >> 1)};
        } else if (v < map.size()) {
            c = map[v];
        }
        image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
    }
    return image;
}

TEST_F(CliTest, ExtraHalfBritePagesShowTheirComputedColours) {
    const struct {
        const char *name;
        Recipe recipe;
        bool rawPalette;
        bool halfBrite;  // what the picture shows
    } cases[] = {
        {"EHB, 32-entry map", {6, 0x80, 32}, false, true},
        {"EHB and sprites, 64-entry map whose upper half differs", {6, 0x4080, 64}, false, true},
        {"EHB, 40-entry map", {6, 0x11084, 40}, false, true},
        {"EHB, 32-entry map, --raw-palette", {6, 0x80, 32}, true, false},
        {"EHB, 64-entry map, --raw-palette", {6, 0x4080, 64}, true, false},
        {"6 planes without the EHB bit", {6, 0x4000, 32}, false, false},
        {"6 planes without CAMG", {6, std::nullopt, 32}, false, false},
        {"5 planes with the EHB bit", {5, 0x80, 32}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", FileOf(c.recipe));
        const Image expected = Shown(c.recipe, c.halfBrite);
        for (const std::string suffix : {".ppm", ".png"}) {
            testproc::IlbmDecode how;
            how.suffix = suffix;
            if (c.rawPalette) how.options = {"--raw-palette"};
            const testproc::DecodeOutcome got = testproc::DecodeWithIlbm(dir_, file, how);
            ASSERT_TRUE(got.image) << got.why;
            EXPECT_EQ(Difference(expected, *got.image), "") << suffix;
            // A 6-plane page's PNG has a palette of 64 entries.
            if (got.png) {
                EXPECT_EQ(got.png->palette.size(), size_t(1) << c.recipe.planes) << "PLTE";
            }
        }

        if (c.halfBrite && !c.rawPalette) {
            if (!testproc::HaveFfmpeg()) {
                testproc::ReportMissing("ffmpeg is not on PATH: its showing not compared");
                continue;
            }
            const testproc::DecodeOutcome ffmpeg = testproc::DecodeWithFfmpeg(dir_, file, 16, 4);
            ASSERT_TRUE(ffmpeg.image) << ffmpeg.why;
            EXPECT_EQ(Difference(*ffmpeg.image, expected), "") << "against ffmpeg";
        }
    }
}

struct PngMarksRead {
    int transparentEntries = 0;  // tRNS entries, 0 without tRNS
    int transparentAt = -1;      // the entry of alpha 0
    uint32_t xPerUnit = 0, yPerUnit = 0;
    int unit = -1;               // -1 without pHYs
    bool operator==(const PngMarksRead &) const = default;
};

std::ostream &operator<<(std::ostream &os, const PngMarksRead &m) {
    return os << "{tRNS " << m.transparentEntries << " at " << m.transparentAt << ", pHYs "
              << m.xPerUnit << ":" << m.yPerUnit << " unit " << m.unit << "}";
}

PngMarksRead ReadMarks(const std::string &path) {
    PngMarksRead marks;
    std::string why;
    const std::optional<PngFile> png = ReadPng(path, &why);
    if (!png) {
        ADD_FAILURE() << why;
        return marks;
    }
    marks.transparentEntries = int(png->paletteAlpha.size());
    for (size_t i = 0; i < png->paletteAlpha.size(); ++i) {
        if (png->paletteAlpha[i] == 0) marks.transparentAt = int(i);
    }
    marks.xPerUnit = png->xPerUnit;
    marks.yPerUnit = png->yPerUnit;
    marks.unit = png->unit;
    return marks;
}

// Masking 2 marks the transparent colour in the PNG (not with --opaque);
// a pixel aspect other than 1:1 becomes pHYs, the pixels per unit being the
// other side of the shape (a 10:11 pixel is narrower than tall).
TEST_F(CliTest, PngMarksTheTransparentColourAndThePixelShape) {
    const struct {
        const char *name;
        Recipe recipe;
        bool opaque;
        PngMarksRead marks;
    } cases[] = {
        {"masking 2, colour 3", {5, std::nullopt, 32, 2, 3}, false, {4, 3, 0, 0, -1}},
        {"masking 2, colour 0", {5, std::nullopt, 32, 2, 0}, false, {1, 0, 0, 0, -1}},
        {"masking 2, --opaque", {5, std::nullopt, 32, 2, 3}, true, {0, -1, 0, 0, -1}},
        {"masking 2, colour beyond the page", {5, std::nullopt, 32, 2, 40}, false, {0, -1, 0, 0, -1}},
        {"masking 3 (lasso) has no transparent colour", {5, std::nullopt, 32, 3, 3}, false, {0, -1, 0, 0, -1}},
        {"masking 0", {5, std::nullopt, 32, 0, 3}, false, {0, -1, 0, 0, -1}},
        {"aspect 10:11", {5, std::nullopt, 32, 0, 0, 10, 11}, false, {0, -1, 11, 10, 0}},
        {"aspect 20:11, interlaced", {5, 0x4, 32, 0, 0, 20, 11}, false, {0, -1, 11, 20, 0}},
        {"aspect 44:52, reduced", {5, std::nullopt, 32, 0, 0, 44, 52}, false, {0, -1, 13, 11, 0}},
        {"aspect 22:22 is square", {5, std::nullopt, 32, 0, 0, 22, 22}, false, {0, -1, 0, 0, -1}},
        {"aspect 0:0 is unknown", {5, std::nullopt, 32, 0, 0, 0, 0}, false, {0, -1, 0, 0, -1}},
        {"aspect 10:0 is unknown", {5, std::nullopt, 32, 0, 0, 10, 0}, false, {0, -1, 0, 0, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", FileOf(c.recipe));
        const std::string out = dir_.File("page.png");
        std::vector<std::string> args{"decode", file, out};
        if (c.opaque) args.push_back("--opaque");
        const RunResult r = RunIlbm(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadMarks(out), c.marks);
        // The colours stay those of the map.
        const std::optional<Image> got = ReadPicture(out);
        ASSERT_TRUE(got);
        EXPECT_EQ(Difference(Shown(c.recipe, false), *got), "");
    }
}

// Transfer padding after the outer chunk (NUL bytes, runs of ^Z) is read
// past with a warning and changes no exit status; other trailing bytes are
// refused as before. The pad byte of an odd-sized outer chunk is the chunk's
// own and is not reported.
TEST_F(CliTest, PaddingAfterThePictureIsReadPastWithAWarning) {
    const Recipe recipe{5, std::nullopt, 32};
    const Bytes page = FileOf(recipe);
    // The same page with a text chunk of one byte last, its pad byte outside
    // the FORM: an odd outer size.
    Bytes odd = page;
    for (const uint8_t b : Bytes{'A', 'N', 'N', 'O', 0, 0, 0, 1, 'x'}) odd.push_back(b);
    const uint32_t oddSize = uint32_t(odd.size() - 8);
    for (int i = 0; i < 4; ++i) odd[4 + i] = uint8_t(oddSize >> (24 - 8 * i));
    const struct {
        const char *name;
        const Bytes &picture;
        Bytes tail;
        bool read;
        int ignored;        // bytes reported as ignored
        const char *words;  // the warning's count
    } cases[] = {
        {"one NUL", page, {0}, true, 1, "1 byte"},
        {"a run of ^Z", page, Bytes(92, 0x1A), true, 92, "92 bytes"},
        {"NULs and ^Z", page, {0x1A, 0, 0x1A, 0}, true, 4, "4 bytes"},
        {"an odd chunk's pad byte", odd, {0}, true, 0, ""},
        {"an odd chunk's pad byte, then padding", odd, {0, 0x1A, 0x1A}, true, 2, "2 bytes"},
        {"a letter", page, {'x'}, false, 0, ""},
        {"padding, then a letter", page, {0, 0, 'x'}, false, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.picture;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        const std::string file = dir_.Put("padded.iff", bytes);
        const std::string out = dir_.File("padded.ppm");
        std::filesystem::remove(out);
        const std::string warning =
            c.ignored == 0 ? ""
                           : "ilbm: " + file + ": ignoring " + c.words + " after the picture\n";
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"info", file}, std::vector<std::string>{"pages", file},
              std::vector<std::string>{"decode", file, out}}) {
            SCOPED_TRACE(args[0]);
            const RunResult r = RunIlbm(args);
            if (!c.read) {
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("the outer chunk's size does not match the file's length"),
                          std::string::npos)
                    << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, warning);
        }
        if (c.read) {
            const std::optional<Image> got = ReadPicture(out);
            ASSERT_TRUE(got);
            EXPECT_EQ(Difference(Shown(recipe, false), *got), "");
            const RunResult json = RunIlbm({"info", file, "--json"});
            EXPECT_NE(json.out.find(",\"ignoredBytes\":" + std::to_string(c.ignored) + "}"),
                      std::string::npos)
                << json.out;
            // The listing names what follows the pad byte, and only that.
            char tail[64];
            std::snprintf(tail, sizeof tail, "%10zu %10d  (bytes after the outer chunk",
                          bytes.size() - size_t(c.ignored), c.ignored);
            const RunResult chunks = RunIlbm({"chunks", file});
            EXPECT_EQ(chunks.out.find(c.ignored > 0 ? tail : "(bytes after") != std::string::npos,
                      c.ignored > 0)
                << chunks.out;
        } else {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        // The file stays as it is.
        EXPECT_EQ(testproc::ReadFile(file), bytes);
    }
}

}  // namespace
}  // namespace clitest
