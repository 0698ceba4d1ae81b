// decode_test.cpp - `ilbm decode`: the pixels and layout of the PNG and PPM
// files it writes, pages it refuses, and what becomes of OUT on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brontal.h"
#include "cli_test.h"
#include "files/pnm.h"
#include "process/peers.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

// The picture, or nothing and a test failure when it does not read.
Picture PictureOf(const std::optional<Image> &image, const std::string &why) {
    if (!image) {
        ADD_FAILURE() << why;
        return {};
    }
    Picture picture{image->width, image->height, {}};
    for (size_t i = 0; i + 2 < image->rgb.size(); i += 3)
        picture.pixels.push_back({image->rgb[i], image->rgb[i + 1], image->rgb[i + 2]});
    return picture;
}

// A PPM as the command writes it: a header of three lines (P6, the size,
// maxval 255), then the samples and nothing after them.
Picture ReadPpm(const std::string &path) {
    std::string why;
    const std::optional<Image> image = ReadStrictPpm(path, &why);
    return PictureOf(image, why);
}

// IHDR's bit depth and colour type, and the number of PLTE entries.
struct PngLayout {
    int bitDepth, colourType, paletteEntries;
    bool operator==(const PngLayout &) const = default;
};

std::ostream &operator<<(std::ostream &os, const PngLayout &l) {
    return os << "{depth " << l.bitDepth << ", type " << l.colourType << ", PLTE "
              << l.paletteEntries << "}";
}

Page MappedPage(int width, int height, int planes, int colours, bool withCmap = true) {
    // Every colour number occurs, in an order that differs from row to row.
    Page page = PageOf(width, height, planes, 1,
                       [&](int x, int y) { return uint32_t((x * 5 + y * 3) % (1 << planes)); });
    if (withCmap) {
        std::vector<Rgb> cmap;
        for (int i = 0; i < colours; ++i)
            cmap.push_back({uint8_t(i * 7 + 1), uint8_t(255 - i), uint8_t(i * 13 + 5)});
        page.cmap = cmap;
    }
    return page;
}

// The colours a colour-mapped page shows: its CMAP (or, without one, the
// kernel's grey ramp), black beyond the end of the map.
Picture ExpectedMapped(const Page &page) {
    std::vector<Rgb> colours;
    if (page.cmap) {
        colours = *page.cmap;
    } else {
        PaletteEntry *ramp = HostGetFixedPalette(page.planes);
        for (int i = 0; i < (1 << page.planes); ++i)
            colours.push_back({ramp[i].red, ramp[i].green, ramp[i].blue});
        HostFreePalette(ramp);
    }
    Picture picture{page.width, page.height, {}};
    for (uint32_t v : page.pixels)
        picture.pixels.push_back(v < colours.size() ? colours[v] : Rgb{0, 0, 0});
    return picture;
}

void ExpectPixels(const Picture &got, const Picture &want, const std::string &what) {
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        const Rgb &g = got.pixels[i], &w = want.pixels[i];
        ASSERT_TRUE(g == w) << what << ": pixel " << i % size_t(want.width) << ","
                            << i / size_t(want.width) << " is " << int(g.r) << "," << int(g.g)
                            << "," << int(g.b) << ", not " << int(w.r) << "," << int(w.g) << ","
                            << int(w.b);
    }
}

struct DecodeCase {
    std::string name;
    Page page;
    Picture expected;
    PngLayout png;  // colour type 3 palette, 2 RGB
};

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    const auto mapped = [&](const std::string &name, Page page, PngLayout png) {
        Picture expected = ExpectedMapped(page);
        cases.push_back({name, std::move(page), std::move(expected), png});
    };
    // Widths that end inside a byte, plane counts that need repacking for
    // PNG (3 -> 4 bits, 5 -> 8 bits) and pixels that straddle bytes.
    mapped("1 plane, 13 wide", MappedPage(13, 3, 1, 2), {1, 3, 2});
    mapped("2 planes, 7 wide", MappedPage(7, 3, 2, 4), {2, 3, 4});
    mapped("3 planes, 11 wide", MappedPage(11, 4, 3, 8), {4, 3, 8});
    mapped("4 planes, 5-colour map", MappedPage(9, 4, 4, 5), {4, 3, 16});
    mapped("5 planes, 9 wide", MappedPage(9, 5, 5, 32), {8, 3, 32});
    mapped("7 planes, 6 wide", MappedPage(6, 3, 7, 128), {8, 3, 128});
    mapped("8 planes, 300-pixel rows", MappedPage(300, 2, 8, 256), {8, 3, 256});
    mapped("4 planes, no colour map", MappedPage(10, 2, 4, 0, false), {4, 3, 16});

    Page direct = PageOf(3, 2, 24, 1);
    Picture directColours{3, 2, {}};
    for (int i = 0; i < 6; ++i) {
        const Rgb c{uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i)};
        direct.pixels.push_back(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16);
        directColours.pixels.push_back(c);
    }
    cases.push_back({"24 planes", direct, directColours, {8, 2, 0}});

    // HAM6 codes: modify red from black, set colour 5, modify blue, modify
    // green, each building on the pixel to its left.
    Page ham = PageOf(4, 1, 6, 0);
    ham.camg = 0x800;
    std::vector<Rgb> base(16, Rgb{0, 0, 0});
    base[5] = {10, 20, 30};
    ham.cmap = base;
    ham.pixels = {0x2F, 0x05, 0x1A, 0x3C};
    cases.push_back(
        {"HAM6", ham, Picture{4, 1, {{0xF0, 0, 0}, {10, 20, 30}, {10, 20, 0xAE}, {10, 0xC4, 0xAE}}},
         {8, 2, 0}});
    return cases;
}

TEST_F(CliTest, DecodedPixelsAreThePagesColoursInPngAndPpm) {
    for (const DecodeCase &c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", PageForm(c.page));
        testproc::IlbmDecode asPng;
        asPng.suffix = ".png";
        const testproc::DecodeOutcome ppm = testproc::DecodeWithIlbm(dir_, file);
        const testproc::DecodeOutcome png = testproc::DecodeWithIlbm(dir_, file, asPng);
        for (const testproc::DecodeOutcome *d : {&ppm, &png}) {
            EXPECT_EQ(d->run.out, "");
            EXPECT_EQ(d->run.err, "");
        }
        ExpectPixels(PictureOf(ppm.image, ppm.why), c.expected, "PPM");
        ExpectPixels(PictureOf(png.image, png.why), c.expected, "PNG");
        ASSERT_TRUE(png.png);
        EXPECT_EQ((PngLayout{png.png->bitDepth, png.png->colourType,
                             int(png.png->palette.size())}),
                  c.png);
    }
}

TEST_F(CliTest, OutputFormatFollowsTheExtension) {
    const std::string file = dir_.Put("page.iff", PageForm(MappedPage(4, 2, 1, 2)));
    const struct {
        std::string out;
        int status;
        std::string magic;
    } cases[] = {
        {"a.png", 0, "\x89PNG"}, {"b.PNG", 0, "\x89PNG"}, {"c.ppm", 0, "P6\n4"},
        {"d.Ppm", 0, "P6\n4"},   {"e.pgm", 2, ""},        {"f", 2, ""},
        {"g.png.txt", 2, ""},    {".png.", 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const RunResult r = RunIlbm({"decode", file, dir_.File(c.out)});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadText(dir_.File(c.out)).substr(0, c.magic.size()), c.magic);
        } else {
            EXPECT_NE(r.err.find(".png or .ppm"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(dir_.File(c.out)));
        }
    }
}

// Pages that the module reads but neither output format can hold.
TEST_F(CliTest, PagesThatNeitherFormatCanShowAreRefused) {
    const auto page = [](int width, int height, int planes) {
        return PageForm(PageOf(width, height, planes, 0, [](int, int) { return 0u; }));
    };
    const struct {
        std::string name;
        Bytes bytes;
        std::string sentence;
    } cases[] = {
        {"12 planes", page(4, 2, 12),
         "page 1 has 12 bits per pixel, which neither PNG nor PPM output can show (1 to 8 planes "
         "with a palette, 24 planes and HAM pages can) (FLT_ERR_BITS_PER_PIXEL, -27)"},
        {"32 planes", page(4, 2, 32), "page 1 has 32 bits per pixel"},
        {"no planes", page(4, 2, 0), "page 1 has 0 bits per pixel"},
        {"no columns", page(0, 4, 1),
         "page 1 is 0 x 4 pixels, and neither PNG nor PPM can hold an empty picture "
         "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"no rows", page(4, 0, 8), "page 1 is 4 x 0 pixels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put("page.iff", c.bytes);
        EXPECT_EQ(RunIlbm({"info", file}).status, 0);
        const std::string out = dir_.File("page.png");
        const RunResult r = RunIlbm({"decode", file, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("ilbm: " + file + ": " + c.sentence, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A page whose pixel data ends after 5 of its 40 rows: rows are written as
// they come, to a file beside OUT that goes again when the load fails; an
// existing OUT is left as it was, and no other file stays behind.
TEST_F(CliTest, DamagedPixelDataLeavesOutAsItWas) {
    Page page = MappedPage(64, 40, 8, 256);
    page.compression = 0;
    const Bytes body = BodyData(page);
    const Bytes cut(body.begin(), body.begin() + ptrdiff_t(body.size() / 8));
    const std::string file =
        dir_.Put("cut.iff", Form("ILBM", {Chunk("BMHD", BmhdData(64, 40, 8)),
                                     Chunk("CMAP", CmapData(*page.cmap)), Chunk("BODY", cut)}));
    for (const std::string name : {"out.png", "out.ppm"}) {
        SCOPED_TRACE(name);
        const std::string out = dir_.Put(name, Bytes{'o', 'l', 'd'});
        const RunResult r = RunIlbm({"decode", file, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ilbm: " + file +
                             ": the pixel data of page 1 is damaged or cannot be decoded "
                             "(FLT_ERR_FORMAT, -9)\n");
        EXPECT_EQ(ReadText(out), "old");
        fs::remove(out);
        EXPECT_EQ(RunIlbm({"decode", file, out}).status, 1);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
            << "only cut.iff stays";
    }
}

// Nothing is written before the first row has been decoded: an OUT that
// exists is left as it was when the load fails before that.
TEST_F(CliTest, FailureBeforeTheFirstRowLeavesOutAlone) {
    const Bytes bmhd = Chunk("BMHD", BmhdData(8, 2, 1));
    const Bytes cases[] = {
        Form("ILBM", {bmhd, Chunk("BODY", {})}),  // no rows at all
        Form("ILBM", {bmhd}),                     // no BODY
    };
    for (const Bytes &bytes : cases) {
        const std::string file = dir_.Put("page.iff", bytes);
        const std::string out = dir_.Put("out.ppm", Bytes{'o', 'l', 'd'});
        EXPECT_EQ(RunIlbm({"decode", file, out}).status, 1);
        EXPECT_EQ(ReadText(out), "old");
    }
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailureNamingOut) {
    const std::string small = dir_.Put("small.iff", PageForm(MappedPage(4, 2, 1, 2)));
    const std::string large = dir_.Put("large.iff", PageForm(MappedPage(600, 400, 8, 256)));

    const std::string nowhere = dir_.File("no/such/folder/out.png");
    RunResult r = RunIlbm({"decode", small, nowhere});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ilbm: " + nowhere +
                         ": the file could not be opened or created for writing: No such file "
                         "or directory (FLT_ERR_OPEN, -14)\n");

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    // A full disk, found at the end (small picture, held in the stream's
    // buffer) or in the middle of the rows (large picture).
    for (const std::string &file : {small, large}) {
        for (const std::string name : {"full.png", "full.ppm"}) {
            SCOPED_TRACE(file + " -> " + name);
            const std::string out = dir_.File(name);
            fs::create_symlink("/dev/full", out);
            r = RunIlbm({"decode", file, out});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ilbm: " + out +
                                 ": the file could not be written (the disk may be full): No "
                                 "space left on device (FLT_ERR_WRITE, -5)\n");
            fs::remove(out);
        }
    }
}

// OUT is replaced by renaming a complete file over it: a symbolic link OUT
// stays a link and its target gets the picture, with the target's
// permissions.
TEST_F(CliTest, DecodingThroughASymbolicLinkKeepsTheLink) {
    const std::string file = dir_.Put("page.iff", PageForm(MappedPage(4, 2, 1, 2)));
    const std::string target = dir_.Put("target.ppm", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = dir_.File("link.ppm");
    fs::create_symlink(target, link);
    const RunResult r = RunIlbm({"decode", file, link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    ExpectPixels(ReadPpm(target), ExpectedMapped(MappedPage(4, 2, 1, 2)), "through the link");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CliTest, DecodingOntoTheFileBeingDecodedIsRefused) {
    const Bytes bytes = PageForm(MappedPage(4, 2, 1, 2));
    const std::string file = dir_.Put("page.png", bytes);
    const RunResult r = RunIlbm({"decode", file, file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(FLT_ERR_OPEN, -14)"), std::string::npos) << r.err;
    const std::string now = ReadText(file);
    EXPECT_EQ(Bytes(now.begin(), now.end()), bytes);
}

}  // namespace
}  // namespace clitest
