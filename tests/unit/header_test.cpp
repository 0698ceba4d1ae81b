// Header reading over crafted files: the outer chunk, the walk over a
// container's members, the choice of page and the chunks of one page. Each
// case runs through the information query and through ReadHeader itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ilbm/read/ilbm_read.h"
#include "test_host/fault_loop.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Cat;
using ilbmtest::Chunk;
using ilbmtest::Concat;
using ilbmtest::Form;
using ilbmtest::Page;
using ilbmtest::PageForm;
using ilbmtest::RawChunk;
using ilbmtest::Rgb;

std::vector<Rgb> Greys(int n) {
    std::vector<Rgb> colours;
    for (int i = 0; i < n; ++i) colours.push_back(Rgb{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    return colours;
}

Page Recipe(int width, int height, int planes, uint8_t compression = 1, int colours = 0) {
    Page page = ilbmtest::PageOf(width, height, planes, compression,
                                 [&](int x, int y) { return uint32_t((y * width + x) * 7 + 1); });
    if (colours > 0) page.cmap = Greys(colours);
    return page;
}

Bytes Mapped(int width, int planes = 4) { return PageForm(Recipe(width, 2, planes, 1, 16)); }

// A page whose chunks are given whole: for headers that a recipe cannot make.
Bytes Chunks(std::vector<Bytes> chunks) { return Form("ILBM", chunks); }
Bytes Bmhd(uint16_t w, uint16_t h, uint8_t planes, uint8_t masking = 0, uint8_t compression = 1) {
    return Chunk("BMHD", ilbmtest::BmhdData(w, h, planes, masking, compression));
}
Bytes Body() { return Chunk("BODY", Bytes(4, 0)); }
Bytes Cmap(int colours) { return Chunk("CMAP", ilbmtest::CmapData(Greys(colours))); }
Bytes Camg(uint32_t mode) { return Chunk("CAMG", ilbmtest::CamgData(mode)); }

// Replaces the outer size field.
Bytes WithOuterSize(Bytes file, uint32_t size) {
    for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = uint8_t(size >> (24 - 8 * i));
    return file;
}

Bytes Outer(const std::string &id, const Bytes &inner) {
    Bytes file = Form("ILBM", {inner});
    std::memcpy(file.data(), id.data(), 4);
    return file;
}

struct Expect {
    int32_t formatId;
    int32_t width, height, bitsPerPixel, colourKind;
    uint32_t pageNumber, pageCount;
    std::string compression;
    uint32_t imageSize;
};

struct Case {
    std::string name;
    Bytes file;
    uint32_t page;
    int32_t result;
    Expect expect{};
};

// imageSize: height rows of width x bits bits, each padded to 4 bytes.
Expect Single(int32_t width, int32_t height, int32_t bits, int32_t kind, std::string name,
              uint32_t imageSize) {
    return Expect{FLT_FORMAT_ILBM, width, height, bits, kind, 1, 1, std::move(name), imageSize};
}

// A page of Mapped(width): 2 rows of 4 bits per pixel.
Expect Multi(int32_t width, uint32_t page, uint32_t count, uint32_t imageSize) {
    return Expect{FLT_FORMAT_ILBM_MULTI, width, 2, 4, FLT_COLOUR_MAPPED, page, count,
                  "Run Length", imageSize};
}

std::vector<Case> Cases() {
    const Bytes three = Cat({Mapped(11), Mapped(12), Mapped(13)});
    const Bytes mixed = Cat({Mapped(21), Form("8SVX", {Chunk("VHDR", Bytes(20, 0))}),
                             Chunk("JUNK", Bytes(7, 1)), Chunk("TINY", Bytes(2, 0)), Mapped(22)});
    const Bytes single = Mapped(10);
    Bytes trailing8 = Concat({Mapped(31), RawChunk("JUNK", 0, {})});
    Bytes cutMember = Concat({Mapped(32), Bytes{'F', 'O', 'R', 'M', 0, 0}});
    Page ham8 = Recipe(320, 200, 8, 1, 256);
    ham8.camg = 0x800;
    Page ham6 = Recipe(7, 2, 6, 0);
    ham6.camg = 0x4804;
    Page ham5 = Recipe(7, 2, 5, 1, 32);
    ham5.camg = 0x800;
    Page lower = Recipe(7, 2, 6, 1, 16);
    lower.camg = 0x800;
    lower.lowerCaseIds = true;
    Page cmapAfterBody = Recipe(9, 2, 4);
    cmapAfterBody.chunksAfterBody = {Cmap(16)};
    Page odd = Recipe(9, 2, 4, 1, 3);
    odd.chunksBeforeBmhd = {Chunk("ANNO", Bytes(5, 'a'))};
    odd.chunksAfterBmhd = {Chunk("DPPS", Bytes(3, 0)), Chunk("NAME", Bytes(1, 'n'))};

    return {
        {"single page", single, 1, FLT_SUCCESS, Single(10, 2, 4, 0, "Run Length", 16u)},
        {"single page, page 0 asked", single, 0, FLT_SUCCESS,
         Single(10, 2, 4, 0, "Run Length", 16u)},
        {"single page, page 3 asked", single, 3, FLT_SUCCESS,
         Single(10, 2, 4, 0, "Run Length", 16u)},
        {"uncompressed", PageForm(Recipe(10, 2, 4, 0, 16)), 1, FLT_SUCCESS,
         Single(10, 2, 4, 0, "No Compression", 16u)},
        {"compression byte 2 is run length", PageForm(Recipe(10, 2, 4, 2, 16)), 1, FLT_SUCCESS,
         Single(10, 2, 4, 0, "Run Length", 16u)},
        {"container, page 0", three, 0, FLT_SUCCESS, Multi(11, 1, 3, 16u)},
        {"container, page 2", three, 2, FLT_SUCCESS, Multi(12, 2, 3, 16u)},
        {"container, page 3", three, 3, FLT_SUCCESS, Multi(13, 3, 3, 16u)},
        {"container, beyond the last", three, 7, FLT_SUCCESS, Multi(13, 3, 3, 16u)},
        {"container, all ones", three, 0xFFFFFFFFu, FLT_SUCCESS, Multi(13, 3, 3, 16u)},
        {"container, top bit", three, 0x80000000u, FLT_SUCCESS, Multi(13, 3, 3, 16u)},
        {"container with other members, page 2", mixed, 2, FLT_SUCCESS, Multi(22, 2, 2, 24u)},
        {"container with other members, page 1", mixed, 1, FLT_SUCCESS, Multi(21, 1, 2, 24u)},
        {"container of one page", Cat({Mapped(14)}), 1, FLT_SUCCESS, Multi(14, 1, 1, 16u)},
        {"walk stops 8 bytes before the end", Cat({trailing8}), 1, FLT_SUCCESS,
         Multi(31, 1, 1, 32u)},
        {"member header cut short", Cat({cutMember}), 1, FLT_ERR_READ},
        {"tiny last member", Cat({Mapped(33), Chunk("ANNO", Bytes(1, 'a'))}), 1, FLT_SUCCESS,
         Multi(33, 1, 1, 40u)},
        {"tiny last member behind the wanted page",
         Cat({Mapped(34), Mapped(35), Chunk("ANNO", Bytes(2, 'a'))}), 9, FLT_SUCCESS,
         Multi(35, 2, 2, 40u)},
        {"tiny FORM as the last member", Cat({Mapped(36), RawChunk("FORM", 2, Bytes(2, 0))}), 1,
         FLT_SUCCESS, Multi(36, 1, 1, 40u)},
        {"container without pages", Cat({Form("8SVX", {}), Chunk("JUNK", Bytes(4, 0))}), 1,
         FLT_ERR_NO_PAGES},
        {"empty container", Cat({}), 1, FLT_ERR_NO_PAGES},
        {"wanted page has no body", Cat({Mapped(15), Chunks({Bmhd(16, 2, 4)})}), 2, FLT_ERR_FORMAT},
        {"a bad page that is not wanted", Cat({Mapped(15), Chunks({Bmhd(16, 2, 4)})}), 1,
         FLT_SUCCESS, Multi(15, 1, 2, 16u)},
        {"outer size length - 9", WithOuterSize(single, uint32_t(single.size() - 9)), 1,
         FLT_ERR_FORMAT},
        {"outer size length - 7", WithOuterSize(single, uint32_t(single.size() - 7)), 1,
         FLT_ERR_FORMAT},
        {"trailing bytes", Concat({single, Bytes(2, 0)}), 1, FLT_ERR_FORMAT},
        {"LIST", Outer("LIST", single), 1, FLT_ERR_NOT_SUPPORTED},
        {"LIST with a wrong size", WithOuterSize(Outer("LIST", single), 4), 1, FLT_ERR_FORMAT},
        {"other outer identifier", Outer("RIFF", single), 1, FLT_ERR_FORMAT},
        {"lower-case outer form", Outer("form", single), 1, FLT_ERR_FORMAT},
        {"FORM of another type", Form("PBM ", {Bmhd(4, 4, 8), Body()}), 1, FLT_ERR_FORMAT},
        {"shorter than a header", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 2, 'I', 'L'}, 1, FLT_ERR_READ},
        {"empty file", Bytes{}, 1, FLT_ERR_READ},
        {"width 64000", Chunks({Bmhd(64000, 1, 1), Body()}), 1, FLT_SUCCESS,
         Single(64000, 1, 1, 2, "Run Length", 8000u)},
        {"width 64001", Chunks({Bmhd(64001, 1, 1), Body()}), 1, FLT_ERR_RANGE},
        {"height 64001", Chunks({Bmhd(1, 64001, 1), Body()}), 1, FLT_ERR_RANGE},
        {"no BMHD", Chunks({Cmap(2), Body()}), 1, FLT_ERR_READ},
        {"lower-case bmhd is not a BMHD",
         Chunks({Chunk("bmhd", ilbmtest::BmhdData(4, 4, 1)), Body()}), 1, FLT_ERR_READ},
        {"BMHD cut short", Chunks({RawChunk("BMHD", 20, Bytes(10, 0))}), 1, FLT_ERR_READ},
        {"no BODY", Chunks({Bmhd(4, 4, 1), Cmap(2)}), 1, FLT_ERR_FORMAT},
        {"lower-case ids", PageForm(lower), 1, FLT_SUCCESS,
         Single(7, 2, 24, 0, "Run Length + HAM6 ", 48u)},
        {"mixed-case Body is skipped", Chunks({Bmhd(4, 4, 1), Chunk("Body", Bytes(4, 0))}), 1,
         FLT_ERR_FORMAT},
        {"mixed-case Body before BODY", Chunks({Bmhd(4, 4, 1), Chunk("Body", Bytes(4, 0)), Body()}),
         1, FLT_SUCCESS, Single(4, 4, 1, 2, "Run Length", 16u)},
        {"huge chunk after BMHD",
         Chunks({Bmhd(4, 4, 1), RawChunk("JUNK", 0xFFFFFFF8u, {}), Body()}), 1, FLT_ERR_FORMAT},
        {"huge chunk before BMHD",
         Chunks({RawChunk("JUNK", 0xFFFFFFF8u, {}), Bmhd(4, 4, 1), Body()}), 1, FLT_ERR_READ},
        {"huge odd chunk after BMHD",
         Chunks({Bmhd(4, 4, 1), RawChunk("JUNK", 0xFFFFFFFFu, {}), Body()}), 1, FLT_ERR_FORMAT},
        {"odd-sized chunks around BMHD", PageForm(odd), 1, FLT_SUCCESS,
         Single(9, 2, 4, 0, "Run Length", 16u)},
        {"0 planes", Chunks({Bmhd(5, 3, 0), Body()}), 1, FLT_SUCCESS,
         Single(5, 3, 0, 2, "Run Length", 0u)},
        {"0 planes with CMAP", Chunks({Bmhd(5, 3, 0), Cmap(2), Body()}), 1, FLT_SUCCESS,
         Single(5, 3, 0, 0, "Run Length", 0u)},
        {"12 planes", Chunks({Bmhd(5, 3, 12), Body()}), 1, FLT_SUCCESS,
         Single(5, 3, 12, 0, "Run Length", 24u)},
        {"12 planes with CMAP", Chunks({Bmhd(5, 3, 12), Cmap(2), Body()}), 1,
         FLT_ERR_NOT_SUPPORTED},
        {"16 planes", Chunks({Bmhd(5, 3, 16), Body()}), 1, FLT_ERR_NOT_SUPPORTED},
        {"16 planes with CMAP", Chunks({Bmhd(5, 3, 16), Cmap(2), Body()}), 1,
         FLT_ERR_NOT_SUPPORTED},
        {"24 planes", Chunks({Bmhd(5, 3, 24, 0, 0), Body()}), 1, FLT_SUCCESS,
         Single(5, 3, 24, 1, "No Compression", 48u)},
        {"24 planes with CMAP", Chunks({Bmhd(5, 3, 24), Cmap(2), Body()}), 1,
         FLT_ERR_NOT_SUPPORTED},
        {"24 planes with HAM", Chunks({Bmhd(5, 3, 24), Camg(0x800), Body()}), 1, FLT_ERR_FORMAT},
        {"HAM8 with CMAP", PageForm(ham8), 1, FLT_SUCCESS,
         Single(320, 200, 24, 0, "Run Length + HAM8 ", 192000u)},
        {"HAM6 without CMAP, raw", PageForm(ham6), 1, FLT_SUCCESS,
         Single(7, 2, 24, 2, "HAM6 ", 48u)},
        {"HAM bit on 5 planes", PageForm(ham5), 1, FLT_SUCCESS,
         Single(7, 2, 24, 0, "Run Length", 48u)},
        {"HAM8 raw", Chunks({Bmhd(5, 3, 8, 0, 0), Camg(0x800), Body()}), 1, FLT_SUCCESS,
         Single(5, 3, 24, 2, "HAM8 ", 48u)},
        {"CAMG without the HAM bit", Chunks({Bmhd(5, 3, 6), Camg(0xFFFFF7FFu), Body()}), 1,
         FLT_SUCCESS, Single(5, 3, 6, 2, "Run Length", 12u)},
        {"a later CAMG replaces an earlier", Chunks({Bmhd(5, 3, 6), Camg(0x800), Camg(0), Body()}),
         1, FLT_SUCCESS, Single(5, 3, 6, 2, "Run Length", 12u)},
        {"CAMG before BMHD is not seen", Chunks({Camg(0x800), Bmhd(5, 3, 6), Body()}), 1,
         FLT_SUCCESS, Single(5, 3, 6, 2, "Run Length", 12u)},
        {"4 planes without CMAP", PageForm(Recipe(9, 2, 4)), 1, FLT_SUCCESS,
         Single(9, 2, 4, 2, "Run Length", 16u)},
        {"CMAP after BODY is not seen", PageForm(cmapAfterBody), 1, FLT_SUCCESS,
         Single(9, 2, 4, 2, "Run Length", 16u)},
        {"17 pixels, 1 plane", Chunks({Bmhd(17, 1, 1), Body()}), 1, FLT_SUCCESS,
         Single(17, 1, 1, 2, "Run Length", 4u)},
        {"image size wraps at 2^32", Chunks({Bmhd(64000, 64000, 24), Body()}), 1, FLT_SUCCESS,
         Expect{FLT_FORMAT_ILBM, 64000, 64000, 24, 1, 1, 1, "Run Length", 3698065408u}},
    };
}

class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }

    HostFile Open(const Bytes &file) { return unittest::PutAndOpen("page.iff", file); }

    int32_t Info(const Bytes &file, uint32_t page, FileInfo *info) {
        HostFile handle = Open(file);
        int32_t result = unittest::QueryInfo(handle, page, info);
        HostClose(handle);
        return result;
    }

    int32_t Header(const Bytes &file, uint32_t page, PageDescriptor *d, ReadState *state) {
        HostFile handle = Open(file);
        *d = PageDescriptor{};
        *state = ReadState{};
        d->state = state;
        d->pageNumber = page <= 1 ? 1 : page;
        d->pageCount = 1;
        int32_t result = ReadHeader(handle, d);
        HostClose(handle);
        return result;
    }
};

TEST_F(HeaderTest, TableThroughInfoAndReadHeader) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        FileInfo info;
        int32_t result = Info(c.file, c.page, &info);
        EXPECT_EQ(result, c.result);
        const FileInfo untouched = unittest::UntouchedInfo();
        if (c.result != FLT_SUCCESS) {
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "FileInfo was written";
        } else {
            const Expect &e = c.expect;
            EXPECT_EQ(info.formatId, e.formatId);
            EXPECT_EQ(info.width, e.width);
            EXPECT_EQ(info.height, e.height);
            EXPECT_EQ(info.bitsPerPixel, e.bitsPerPixel);
            EXPECT_EQ(info.colourKind, e.colourKind);
            EXPECT_EQ(info.pageNumber, e.pageNumber);
            EXPECT_EQ(info.pageCount, e.pageCount);
            EXPECT_EQ(info.imageSize, e.imageSize);
            EXPECT_EQ(info.rowOrder, 1);
            EXPECT_STREQ(info.compressionName, e.compression.c_str());
        }
        EXPECT_EQ(testhost::LiveBlocks(), 0) << testhost::Ledger();

        PageDescriptor d;
        ReadState state;
        EXPECT_EQ(Header(c.file, c.page, &d, &state), c.result);
        if (c.result == FLT_SUCCESS) {
            const Expect &e = c.expect;
            EXPECT_EQ(d.formatId, e.formatId);
            EXPECT_EQ(d.width, e.width);
            EXPECT_EQ(d.bitsPerPixel, e.bitsPerPixel);
            EXPECT_EQ(d.pageNumber, e.pageNumber);
            EXPECT_EQ(d.pageCount, e.pageCount);
            EXPECT_EQ(d.imageSize, e.imageSize);
            EXPECT_STREQ(d.compressionName, e.compression.c_str());
            EXPECT_EQ(d.bodyOffset, state.bodyOffset);
            EXPECT_NE(d.bodyOffset, 0u);
        }
        EXPECT_EQ(testhost::OpenHandles(), 0);
        EXPECT_EQ(testhost::LiveBlocks(), 0);
    }
}

// The sizes of a page's rows, written out from the format's rule: a plane
// row is the width in 16-pixel words, 2 bytes each; a BODY row holds one
// plane row per plane and one more for a mask plane (masking 1), none for a
// transparent colour (masking 2); the image is height host rows of width x
// planes bits, each padded to 4 bytes.
TEST_F(HeaderTest, RowSizesOfWidthsAndDepths) {
    struct Sizes {
        uint16_t width, height;
        uint8_t planes, masking;
        int32_t planeRow, bodyRow;
        uint32_t imageSize;
    } cases[] = {
        {1, 1, 1, 0, 2, 2, 4},           {16, 3, 1, 0, 2, 2, 12},
        {17, 2, 3, 0, 4, 12, 16},        {320, 2, 5, 1, 40, 240, 400},
        {33, 1, 8, 2, 6, 48, 36},        {100, 2, 24, 0, 14, 336, 600},
        {64000, 1, 1, 0, 8000, 8000, 8000},
    };
    for (const Sizes &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " pixels, " + std::to_string(c.planes) +
                     " planes, masking " + std::to_string(c.masking));
        const Bytes file = Chunks(
            {Chunk("BMHD", ilbmtest::BmhdData(c.width, c.height, c.planes, c.masking, 1)), Body()});
        PageDescriptor d;
        ReadState state;
        ASSERT_EQ(Header(file, 1, &d, &state), FLT_SUCCESS);
        EXPECT_EQ(d.bytesPerPlaneRow, c.planeRow);
        EXPECT_EQ(d.bodyRowBytes, c.bodyRow);
        EXPECT_EQ(d.imageSize, c.imageSize);
        FileInfo info;
        ASSERT_EQ(Info(file, 1, &info), FLT_SUCCESS);
        EXPECT_EQ(info.imageSize, c.imageSize);
    }
}

// Page loading reports every refusal of the header reader as a format
// error, and it also refuses a page without planes, which has no pixels.
TEST_F(HeaderTest, LoadReportsEveryRefusalAsFormatError) {
    auto load = [&](const Bytes &file, int32_t page) {
        testhost::PutFile("page.iff", file);
        HostBitmap bitmap = testhost::MakeBitmap(1, 1, 8);
        unittest::RowSink sink;
        LoadRequest request = unittest::LoadInto("page.iff", &bitmap, &sink);
        request.pageNumber = page;
        return fltLoad(&request);
    };
    for (const Case &c : Cases()) {
        if (c.result == FLT_SUCCESS) continue;
        EXPECT_EQ(load(c.file, int32_t(c.page)), FLT_ERR_FORMAT) << c.name;
        EXPECT_EQ(testhost::Ledger(), "") << c.name;
    }
    // Pages whose rows would come from no input: no planes, or HAM pages
    // with fewer planes than the two control bits and one data bit (the HAM
    // bit makes them 24 bits per pixel whatever their planes). They are
    // described, but not loaded.
    const Bytes noPlanes = Chunks({Bmhd(5, 3, 0), Body()});
    const Bytes noPlanesMap = Chunks({Bmhd(5, 3, 0), Cmap(2), Body()});
    const Bytes ham0 = Chunks({Bmhd(64000, 64000, 0), Cmap(2), Camg(0x800), Body()});
    const Bytes ham1 = Chunks({Bmhd(5, 3, 1), Cmap(2), Camg(0x800), Body()});
    const Bytes ham2 = Chunks({Bmhd(5, 3, 2), Camg(0x800), Body()});
    for (const Bytes &file : {noPlanes, noPlanesMap, ham0, ham1, ham2}) {
        FileInfo info;
        EXPECT_EQ(Info(file, 1, &info), FLT_SUCCESS);
        EXPECT_EQ(load(file, 1), FLT_ERR_FORMAT);
        EXPECT_EQ(testhost::Ledger(), "");
    }
    EXPECT_EQ(load(PageForm(Recipe(5, 3, 3, 1, 8)), 1), FLT_SUCCESS);
    Page ham3 = Recipe(5, 3, 3, 1, 8);
    ham3.camg = 0x800;
    EXPECT_EQ(load(PageForm(ham3), 1), FLT_SUCCESS);
    EXPECT_EQ(testhost::Ledger(), "");
}

// A display mode read that brings 2 of its 4 bytes must fail like any other
// short header read. Here the 2 bytes not read and the 6 behind them spell a
// BODY header, so taking the short read as the whole chunk would describe a
// page that the full read shows has no BODY.
TEST_F(HeaderTest, ShortDisplayModeReadFails) {
    const Bytes file = Chunks({Bmhd(4, 2, 1), RawChunk("CAMG", 4, Bytes{0, 0, 'B', 'O'}),
                               RawChunk(std::string("DY\0\0", 4), 0, {})});
    FileInfo info;
    ASSERT_EQ(Info(file, 1, &info), FLT_ERR_FORMAT);
    testhost::FaultSweep sweep;
    sweep.calls = {testhost::Call::Read};
    sweep.modes = {testhost::FaultMode::Short, testhost::FaultMode::ShortFromThenOn};
    HostFile handle = -1;
    testhost::EveryFailingCall(
        sweep, [&] { handle = unittest::PutAndOpen("short.iff", file); },
        [&] { return unittest::QueryInfo(handle, 1, &info); },
        [&](int32_t result, const testhost::FaultRun &) {
            HostClose(handle);
            EXPECT_NE(result, FLT_SUCCESS);
        });
}

TEST_F(HeaderTest, ContainerWithoutPagesCountsNone) {
    PageDescriptor d;
    ReadState state;
    EXPECT_EQ(Header(Cat({Chunk("JUNK", Bytes(6, 0))}), 1, &d, &state), FLT_ERR_NO_PAGES);
    EXPECT_EQ(d.pageCount, 0u);
    EXPECT_EQ(d.formatId, FLT_FORMAT_ILBM_MULTI);
}

// Positions and sizes that the later operations seek and read by.
TEST_F(HeaderTest, RecordsWhereTheChunksLie) {
    Page page = Recipe(320, 3, 8, 1, 3);  // CMAP of 9 bytes and a pad byte
    page.masking = 1;
    page.chunksAfterBmhd = {Chunk("DPPS", Bytes(5, 0))};
    page.camg = 0x4000;
    Bytes file = PageForm(page);
    PageDescriptor d;
    ReadState state;
    ASSERT_EQ(Header(file, 1, &d, &state), FLT_SUCCESS);
    EXPECT_EQ(d.bytesPerPlaneRow, 40);
    EXPECT_EQ(d.bodyRowBytes, 9 * 40);
    EXPECT_EQ(state.cmapSize, 10);
    EXPECT_EQ(state.isHam, 0);
    EXPECT_EQ(std::memcmp(&file[state.cmapOffset - 8], "CMAP", 4), 0);
    EXPECT_EQ(std::memcmp(&file[state.bodyOffset - 8], "BODY", 4), 0);
    EXPECT_EQ(uint32_t(state.bodySize), uint32_t(file.size()) - state.bodyOffset);
    EXPECT_EQ(state.bitMapHeader.nPlanes, 8);
    EXPECT_EQ(state.bitMapHeader.masking, 1);
    EXPECT_EQ(state.bitMapHeader.w[0] * 256 + state.bitMapHeader.w[1], 320);

    // Masking 2 adds no mask plane row; a later CMAP replaces an earlier one.
    Bytes second = Chunks({Bmhd(320, 3, 4, 2), Cmap(2), Cmap(16), Body()});
    ASSERT_EQ(Header(second, 1, &d, &state), FLT_SUCCESS);
    EXPECT_EQ(d.bodyRowBytes, 4 * 40);
    EXPECT_EQ(state.cmapSize, 48);
    EXPECT_EQ(std::memcmp(&second[state.cmapOffset - 8], "CMAP", 4), 0);
    EXPECT_EQ(second[state.cmapOffset - 1], 48);
}

// The n-th page of a container is the n-th FORM of type ILBM, found by the
// position of its BODY in the file.
TEST_F(HeaderTest, PageBodiesInContainer) {
    Bytes a = Mapped(11), b = Mapped(12);
    Bytes file = Cat({a, Chunk("JUNK", Bytes(3, 0)), b});
    PageDescriptor d;
    ReadState state;
    ASSERT_EQ(Header(file, 2, &d, &state), FLT_SUCCESS);
    uint32_t secondStart = uint32_t(12 + a.size() + 12);
    EXPECT_GT(d.bodyOffset, secondStart);
    EXPECT_LT(d.bodyOffset, secondStart + b.size());
}

}  // namespace
