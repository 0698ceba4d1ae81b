// crafted_test.cpp - files built from recipes (files/ilbm_builder.h): pages
// that exercise the reader's tolerances, multi-page containers, and every
// refusal of header reading. Pixels are compared with the values the recipe
// defines and, wherever ilbmtoppm reads the file, with netpbm's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "peer/peer_checks.h"

namespace peer {
namespace {

using ilbmtest::Cat;
using ilbmtest::Chunk;
using ilbmtest::Form;
using ilbmtest::Page;
using ilbmtest::PageForm;
using ilbmtest::RawChunk;
using ilbmtest::Rgb;

std::vector<Rgb> RandomPalette(int colours, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Rgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    return palette;
}

// A page of random colour numbers (every value the planes can hold).
Page RandomPage(int width, int height, int planes, uint32_t seed) {
    Page page;
    page.width = width;
    page.height = height;
    page.planes = planes;
    page.compression = 1;
    std::mt19937 rng(seed);
    const uint32_t values = planes >= 32 ? 0xFFFFFFFFu : (1u << planes) - 1u;
    for (int i = 0; i < width * height; ++i) page.pixels.push_back(rng() & values);
    if (planes <= 8) page.cmap = RandomPalette(1 << planes, seed + 1);
    return page;
}

// The image a page shows: colour numbers through its CMAP; 24 planes as red
// (planes 0-7), green (8-15), blue (16-23).
Image Expected(const Page &page) {
    Image image;
    image.width = page.width;
    image.height = page.height;
    for (uint32_t v : page.pixels) {
        if (page.planes == 24) {
            image.rgb.push_back(uint8_t(v));
            image.rgb.push_back(uint8_t(v >> 8));
            image.rgb.push_back(uint8_t(v >> 16));
        } else {
            const Rgb c = page.cmap->at(v);
            image.rgb.push_back(c.r);
            image.rgb.push_back(c.g);
            image.rgb.push_back(c.b);
        }
    }
    return image;
}

// A crafted file and what it must decode to.
struct Crafted {
    ilbmtest::Bytes file;
    std::optional<Image> expected;      // the pixels the recipe defines, when it defines them
    std::optional<ilbmtest::Bytes> twin;  // the same pixels in a form ilbmtoppm reads, when it
                                          // does not read file itself
};

struct Recipe {
    const char *name;
    std::function<Crafted()> make;
};
void PrintTo(const Recipe &recipe, std::ostream *os) { *os << recipe.name; }

// The page's BODY rebuilt with a no-op control byte (-128) before every
// plane row's runs, and one more at the end of each row, which the next row
// (or nothing) follows.
ilbmtest::Bytes BodyWithNoOps(const Page &page) {
    Page raw = page;
    raw.compression = 0;
    const ilbmtest::Bytes rows = ilbmtest::BodyData(raw);
    const size_t planeRow = size_t(((page.width + 15) >> 3) & ~1);
    ilbmtest::Bytes out;
    for (size_t at = 0; at < rows.size(); at += planeRow) {
        out.push_back(0x80);
        const ilbmtest::Bytes packed = ilbmtest::PackByteRun1(
            ilbmtest::Bytes(rows.begin() + ptrdiff_t(at), rows.begin() + ptrdiff_t(at + planeRow)));
        out.insert(out.end(), packed.begin(), packed.end());
        if ((at / planeRow + 1) % size_t(page.planes) == 0) out.push_back(0x80);
    }
    return out;
}

const Recipe kRecipes[] = {
    // Four planes and a mask plane after them in every BODY row (masking 1),
    // half of its bits clear; the mask does not change the colours shown.
    {"MaskPlaneByteRun1", [] {
         Page p = RandomPage(37, 9, 4, 101);
         p.masking = 1;
         for (int i = 0; i < p.width * p.height; ++i) p.mask.push_back(uint8_t(i * 7 % 3 == 0));
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // The same with uncompressed rows, 17 pixels wide (two words per plane row).
    {"MaskPlaneRaw", [] {
         Page p = RandomPage(17, 5, 3, 102);
         p.masking = 1;
         p.compression = 0;
         for (int i = 0; i < p.width * p.height; ++i) p.mask.push_back(uint8_t(i % 2));
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // A mask plane on an 8-plane page, where the read-ahead of a row is
    // smallest compared with the row's size.
    {"MaskPlaneEightPlanes", [] {
         Page p = RandomPage(64, 6, 8, 103);
         p.masking = 1;
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // Masking 2 (a transparent colour number): no extra plane row.
    {"TransparentColourMasking", [] {
         Page p = RandomPage(33, 7, 5, 104);
         p.masking = 2;
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // "cmap", "camg" and "body" in lower case are read as their upper-case
    // forms; ilbmtoppm is shown the upper-case twin.
    {"LowerCaseChunkNames", [] {
         Page p = RandomPage(21, 4, 4, 105);
         p.camg = 0x8000;
         Page upper = p;
         p.lowerCaseIds = true;
         return Crafted{PageForm(p), Expected(p), PageForm(upper)};
     }},
    // Chunks of odd length (with their pad bytes) before the BMHD, between
    // the BMHD and the CMAP and after the BODY are skipped.
    {"OddSizedChunksAroundThePage", [] {
         Page p = RandomPage(19, 6, 3, 106);
         p.chunksBeforeBmhd = {Chunk("ANNO", {'h', 'e', 'l', 'l', 'o'})};
         p.chunksAfterBmhd = {Chunk("DPPS", {1, 2, 3}), Chunk("CRNG", {0, 0, 10, 0, 0, 0, 1}),
                              Chunk("GRAB", {0})};
         p.chunksAfterBody = {Chunk("TEXT", {'x'})};
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // Each BODY row compressed as one stream, so that replicate runs carry on
    // from one plane's row into the next: rows of one colour each, every
    // fourth row random.
    {"RunsCrossPlaneRows", [] {
         Page p = RandomPage(48, 8, 4, 107);
         p.runsAcrossPlanes = true;
         for (int y = 0; y < p.height; ++y)
             if (y % 4 != 3)
                 for (int x = 0; x < p.width; ++x) p.pixels[size_t(y * p.width + x)] = uint32_t(y * 5 % 16);
         Page raw = p;
         raw.compression = 0;
         return Crafted{PageForm(p), Expected(p), PageForm(raw)};
     }},
    // The same for 24 planes, where a row of one colour is three long runs.
    {"RunsCrossPlaneRowsDeep", [] {
         Page p = RandomPage(35, 4, 24, 108);
         p.runsAcrossPlanes = true;
         for (int x = 0; x < p.width; ++x) p.pixels[size_t(x)] = 0x00FF00;
         Page raw = p;
         raw.compression = 0;
         return Crafted{PageForm(p), Expected(p), PageForm(raw)};
     }},
    // No-op control bytes (-128) between the runs of every plane row and at
    // the ends of rows produce nothing.
    {"NoOpControlBytes", [] {
         Page p = RandomPage(40, 5, 3, 109);
         const ilbmtest::Bytes file =
             Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(40, 5, 3, 0, 1)),
                           Chunk("CMAP", ilbmtest::CmapData(*p.cmap)), Chunk("BODY", BodyWithNoOps(p))});
         Page raw = p;
         raw.compression = 0;
         return Crafted{file, Expected(p), PageForm(raw)};
     }},
    // A compression byte of 2 is read as ByteRun1 (ilbmtoppm refuses it, so
    // it is shown the same page marked 1).
    {"CompressionByteTwoIsByteRun1", [] {
         Page p = RandomPage(23, 3, 2, 110);
         const ilbmtest::Bytes body = ilbmtest::BodyData(p);
         const ilbmtest::Bytes file =
             Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(23, 3, 2, 0, 2)),
                           Chunk("CMAP", ilbmtest::CmapData(*p.cmap)), Chunk("BODY", body)});
         return Crafted{file, Expected(p), PageForm(p)};
     }},
    // A CMAP of more colours than the planes address: the extra ones unused.
    {"ColourMapLargerThanPlanes", [] {
         Page p = RandomPage(30, 3, 2, 111);
         p.cmap = RandomPalette(256, 112);
         return Crafted{PageForm(p), Expected(p), {}};
     }},
    // Pages without a colour map, 1 to 8 planes: both show the planes as an
    // even grey ramp.
    {"NoColourMap1", [] { Page p = RandomPage(17, 3, 1, 120); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap2", [] { Page p = RandomPage(17, 3, 2, 121); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap3", [] { Page p = RandomPage(17, 3, 3, 122); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap4", [] { Page p = RandomPage(33, 3, 4, 123); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap5", [] { Page p = RandomPage(33, 3, 5, 124); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap6", [] { Page p = RandomPage(64, 3, 6, 125); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap7", [] { Page p = RandomPage(100, 3, 7, 126); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    {"NoColourMap8", [] { Page p = RandomPage(256, 3, 8, 127); p.cmap.reset(); return Crafted{PageForm(p), {}, {}}; }},
    // 24 planes of direct colour, uncompressed, with filler bits.
    {"DeepRaw", [] {
         Page p = RandomPage(15, 4, 24, 130);
         p.compression = 0;
         return Crafted{PageForm(p), Expected(p), {}};
     }},
};

class CraftedPixelsTest : public ::testing::TestWithParam<Recipe> {};

TEST_P(CraftedPixelsTest, DecodesToTheRecipesPixelsAndNetpbms) {
    const Crafted c = GetParam().make();
    ScratchDir dir;
    const std::string file = dir.File("page.iff");
    WriteFile(file, c.file);
    const DecodeOutcome ours = DecodeWithIlbm(dir, file);
    ASSERT_TRUE(ours.image) << ours.why;
    if (c.expected) {
        EXPECT_EQ(Difference(*c.expected, *ours.image), "") << "against the recipe";
    }

    if (!HaveNetpbm()) {
        return ReportMissing(c.expected ? "ilbmtoppm is not on PATH; checked the recipe's pixels only"
                                        : "ilbmtoppm is not on PATH and the recipe defines no pixels");
    }
    std::string netpbmFile = file;
    if (c.twin) {
        netpbmFile = dir.File("twin.iff");
        WriteFile(netpbmFile, *c.twin);
    }
    const DecodeOutcome theirs = DecodeWithNetpbm(dir, netpbmFile);
    ASSERT_TRUE(theirs.image) << theirs.why;
    NoteMaxval(*theirs.image, GetParam().name);
    EXPECT_EQ(Difference(*theirs.image, *ours.image), "") << "against ilbmtoppm";
}

INSTANTIATE_TEST_SUITE_P(Recipes, CraftedPixelsTest, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe> &info) { return info.param.name; });

// --- Multi-page containers ------------------------------------------------------

// Three pages of different kinds in a CAT, with members that are not pages
// between and around them: a FORM of another type, chunks of other
// identifiers, one of odd length.
struct Container {
    std::vector<Page> pages;
    ilbmtest::Bytes file;
};

Container ThreePageContainer() {
    Container c;
    Page first = RandomPage(31, 5, 4, 201);
    first.masking = 1;
    Page second = RandomPage(17, 3, 3, 202);
    second.cmap.reset();
    Page third = RandomPage(16, 4, 24, 203);
    third.compression = 0;
    c.pages = {first, second, third};
    const ilbmtest::Bytes sound = Form("8SVX", {Chunk("VHDR", ilbmtest::Bytes(20, 0)), Chunk("BODY", {1, 2, 3})});
    c.file = Cat({Chunk("ANNO", {'c', 'a', 't'}), PageForm(first), sound, Chunk("TEXT", {'o', 'd', 'd', '!', '!'}),
                  PageForm(second), Form("ANIM", {}), PageForm(third), Chunk("END ", {})});
    return c;
}

TEST(CraftedContainerTest, InfoNumbersThePagesAndClampsThePageWanted) {
    const Container c = ThreePageContainer();
    ScratchDir dir;
    const std::string file = dir.File("pages.iff");
    WriteFile(file, c.file);
    struct Ask {
        long long page;
        int described;
    };
    for (const Ask ask : {Ask{0, 0}, Ask{1, 1}, Ask{2, 2}, Ask{3, 3}, Ask{7, 0}}) {
        SCOPED_TRACE("--page " + std::to_string(ask.page));
        const InfoOutcome info = IlbmInfo(file, ask.page);
        if (ask.described == 0) {  // the command takes 1 to the page count only
            ExpectRefusal(info.run, -310);
            continue;
        }
        ASSERT_EQ(info.run.status, 0) << info.run.err;
        ASSERT_TRUE(info.parsed) << info.run.out;
        const Page &p = c.pages[size_t(ask.described - 1)];
        EXPECT_EQ(info.Number("formatId"), 112);
        EXPECT_EQ(info.Number("pageCount"), 3);
        EXPECT_EQ(info.Number("pageNumber"), ask.described);
        EXPECT_EQ(info.Number("width"), p.width);
        EXPECT_EQ(info.Number("height"), p.height);
        EXPECT_EQ(info.Number("bitsPerPixel"), p.planes);
        EXPECT_EQ(info.Number("colourKind"), p.planes == 24 ? 1 : p.cmap ? 0 : 2);
        EXPECT_EQ(info.Text("compressionName"), p.compression ? "Run Length" : "No Compression");
    }
}

TEST(CraftedContainerTest, EachPageDecodesAsItsOwnFormDoes) {
    const Container c = ThreePageContainer();
    ScratchDir dir;
    const std::string file = dir.File("pages.iff");
    WriteFile(file, c.file);
    for (size_t n = 1; n <= c.pages.size(); ++n) {
        SCOPED_TRACE("--page " + std::to_string(n));
        const Page &p = c.pages[n - 1];
        const DecodeOutcome ours = DecodeWithIlbm(dir, file, (long long)n);
        ASSERT_TRUE(ours.image) << ours.why;
        if (p.cmap || p.planes == 24) {
            EXPECT_EQ(Difference(Expected(p), *ours.image), "");
        }
        if (HaveNetpbm()) {
            const std::string single = dir.File("page" + std::to_string(n) + ".iff");
            WriteFile(single, PageForm(p));
            const DecodeOutcome theirs = DecodeWithNetpbm(dir, single);
            ASSERT_TRUE(theirs.image) << theirs.why;
            EXPECT_EQ(Difference(*theirs.image, *ours.image), "") << "against ilbmtoppm";
        }
    }
    if (!HaveNetpbm()) ReportMissing("ilbmtoppm is not on PATH; checked the recipes' pixels only");
}

// --- Refusals of header reading -------------------------------------------------

ilbmtest::Bytes SmallPage() { return PageForm(RandomPage(8, 2, 2, 300)); }

ilbmtest::Bytes WithOuterSize(ilbmtest::Bytes file, long long delta) {
    uint32_t size = uint32_t(file[4]) << 24 | uint32_t(file[5]) << 16 | uint32_t(file[6]) << 8 | file[7];
    size = uint32_t(size + delta);
    for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = uint8_t(size >> (24 - 8 * i));
    return file;
}

ilbmtest::Bytes HeaderOnly(uint16_t w, uint16_t h, uint8_t planes, std::vector<ilbmtest::Bytes> extra = {}) {
    std::vector<ilbmtest::Bytes> chunks{Chunk("BMHD", ilbmtest::BmhdData(w, h, planes, 0, 1))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(Chunk("BODY", {}));
    return Form("ILBM", chunks);
}

struct Refusal {
    const char *name;
    std::function<ilbmtest::Bytes()> make;
    int code;
    bool shown = false;  // the command shows it all the same, through the picture library
};
void PrintTo(const Refusal &refusal, std::ostream *os) { *os << refusal.name; }

const Refusal kRefusals[] = {
    {"ShorterThanTheOuterHeader", [] { return ilbmtest::Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 3, 'I', 'L', 'B'}; }, -7},
    {"EmptyFile", [] { return ilbmtest::Bytes{}; }, -7},
    {"NoBitmapHeader", [] { return Form("ILBM", {Chunk("CMAP", {1, 2, 3}), Chunk("BODY", {})}); }, -7},
    {"BitmapHeaderCutShort", [] { return Form("ILBM", {RawChunk("BMHD", 20, ilbmtest::Bytes(10, 0))}); }, -7},
    // The bytes left after the outer chunk are no padding (0x00 or 0x1A),
    // which the command would read past.
    {"OuterSizeOneShort", [] { auto f = WithOuterSize(SmallPage(), -1); f.back() = 'x'; return f; }, -9, true},
    {"OuterSizeOneLong", [] { return WithOuterSize(SmallPage(), +1); }, -9, true},
    {"TrailingBytes", [] { auto f = SmallPage(); f.push_back('x'); f.push_back('y'); return f; }, -9, true},
    {"NotAnIffFile", [] { return ilbmtest::Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, ';'}; }, -9},
    {"UnknownOuterChunk", [] { auto f = SmallPage(); f[0] = 'P'; f[1] = 'R'; f[2] = 'O'; f[3] = 'P'; return f; }, -9},
    {"FormOfAnotherType", [] { return Form("PBM ", {Chunk("BMHD", ilbmtest::BmhdData(8, 2, 8)), Chunk("BODY", ilbmtest::Bytes(16, 0))}); }, -9, true},
    {"NoBody", [] { return Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(8, 2, 2)), Chunk("CMAP", ilbmtest::Bytes(12, 0))}); }, -9},
    {"BodyInMixedCase", [] { return Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(8, 2, 1)), Chunk("Body", ilbmtest::Bytes(4, 0))}); }, -9},
    {"BodyBeforeBitmapHeader", [] { return Form("ILBM", {Chunk("BODY", ilbmtest::Bytes(4, 0)), Chunk("BMHD", ilbmtest::BmhdData(8, 2, 1))}); }, -9},
    {"HamWith24Planes", [] { return HeaderOnly(8, 2, 24, {Chunk("CAMG", ilbmtest::CamgData(0x800))}); }, -9},
    {"HamWith12Planes", [] { return HeaderOnly(8, 2, 12, {Chunk("CAMG", ilbmtest::CamgData(0x800))}); }, -9},
    {"WidthOver64000", [] { return HeaderOnly(64001, 1, 1); }, -11},
    {"HeightOver64000", [] { return HeaderOnly(1, 64001, 1); }, -11},
    {"ListFile", [] { auto f = Cat({SmallPage()}); f[0] = 'L'; f[1] = 'I'; f[2] = 'S'; f[3] = 'T'; return f; }, -16, true},
    {"ListFileWithWrongSize", [] { auto f = Cat({SmallPage()}); f[0] = 'L'; f[1] = 'I'; f[2] = 'S'; f[3] = 'T'; return WithOuterSize(f, 2); }, -9, true},
    {"SixteenPlanes", [] { return HeaderOnly(8, 2, 16); }, -16},
    {"SixteenPlanesWithColourMap", [] { return HeaderOnly(8, 2, 16, {Chunk("CMAP", ilbmtest::Bytes(6, 0))}); }, -16},
    {"ColourMapOn24Planes", [] { return HeaderOnly(8, 2, 24, {Chunk("CMAP", ilbmtest::Bytes(6, 0))}); }, -16},
    {"ColourMapOn12Planes", [] { return HeaderOnly(8, 2, 12, {Chunk("CMAP", ilbmtest::Bytes(6, 0))}); }, -16},
    {"ContainerOfOtherMembers", [] { return Cat({Chunk("ANNO", {'a'}), Form("8SVX", {Chunk("VHDR", ilbmtest::Bytes(20, 0))})}); }, -144},
    {"EmptyContainer", [] { return Cat({}); }, -144},
};

class CraftedRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(CraftedRefusalTest, InfoAndDecodeNameTheCode) {
    ScratchDir dir;
    const std::string file = dir.File("refused.iff");
    WriteFile(file, GetParam().make());
    if (GetParam().shown)
        ExpectRefusalOrLibraryDescription(IlbmInfo(file).run, GetParam().code);
    else
        ExpectRefusal(IlbmInfo(file).run, GetParam().code);
    const DecodeOutcome decoded = DecodeWithIlbm(dir, file);
    if (GetParam().shown)
        EXPECT_TRUE(decoded.image) << decoded.why << decoded.run.err;
    else
        ExpectDecodeRefusal(decoded.run, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(HeaderReading, CraftedRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return info.param.name; });

// The limits' other side: pages right at them are described.
TEST(CraftedAcceptedTest, PagesAtTheLimitsAreDescribed) {
    struct Case {
        const char *name;
        ilbmtest::Bytes file;
        int width, height, bitsPerPixel, colourKind;
    };
    const Case cases[] = {
        {"width 64000", HeaderOnly(64000, 1, 1), 64000, 1, 1, 2},
        {"height 64000", HeaderOnly(1, 64000, 1), 1, 64000, 1, 2},
        {"12 planes without a colour map", HeaderOnly(8, 2, 12), 8, 2, 12, 0},
        {"HAM bit on 4 planes", HeaderOnly(8, 2, 4, {Chunk("CAMG", ilbmtest::CamgData(0x800))}), 8, 2, 24, 2},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("limit.iff");
        WriteFile(file, c.file);
        const InfoOutcome info = IlbmInfo(file);
        ASSERT_EQ(info.run.status, 0) << info.run.err;
        ASSERT_TRUE(info.parsed) << info.run.out;
        EXPECT_EQ(info.Number("width"), c.width);
        EXPECT_EQ(info.Number("height"), c.height);
        EXPECT_EQ(info.Number("bitsPerPixel"), c.bitsPerPixel);
        EXPECT_EQ(info.Number("colourKind"), c.colourKind);
        EXPECT_EQ(info.Number("imageSize"), (((c.width * (long long)c.bitsPerPixel + 31) >> 3) & ~3LL) * c.height);
    }
}

}  // namespace
}  // namespace peer
