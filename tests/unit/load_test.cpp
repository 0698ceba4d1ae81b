// Page loading end to end on the test host: what the row callback receives,
// what the bitmap is given, where a load stops, and that every path gives
// back what it took.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference/read_reference.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Page;
using ilbmtest::Rgb;
using testhost::Call;
using unittest::PaletteBytes;
using unittest::PaletteOf;

std::vector<Rgb> Colours(int n) {
    std::vector<Rgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(Rgb{uint8_t(11 * i + 5), uint8_t(3 * i + 100), uint8_t(200 - 7 * i)});
    return colours;
}

Page Recipe(int width, int height, int planes, uint8_t compression, uint32_t seed) {
    return unittest::RunsAndNoise(width, height, planes, compression, seed, 6, 3);
}

// One call of the row callback, as the host saw it.
struct Delivery {
    FltHostValue callbackInfo;
    const HostBitmap *bitmap;
    uint32_t flags;
    int32_t row;
    int32_t lines;
    Bytes bytes;  // the meaningful bytes of the row
    int32_t rowOrder, colourKind;  // the bitmap's fields at that time
    int livePalettes;
    int reads;  // host reads so far
};

struct Sink {
    size_t keep = 0;
    int stopAt = -1;  // row for which the callback returns stopWith
    int32_t stopWith = 0;
    std::vector<Delivery> rows;
};

int32_t FLTAPI TakeRow(FltHostValue callbackInfo, HostBitmap *bitmap, const uint8_t *row,
                       uint32_t flags, int32_t rowIndex, int32_t lines, FltHostValue userData) {
    auto *sink = reinterpret_cast<Sink *>(userData);
    sink->rows.push_back(Delivery{callbackInfo, bitmap, flags, rowIndex, lines,
                                  Bytes(row, row + sink->keep), bitmap->rowOrder,
                                  bitmap->colourKind, testhost::LivePalettes(),
                                  testhost::Calls(Call::Read)});
    return rowIndex == sink->stopAt ? sink->stopWith : int32_t(FLT_SUCCESS);
}

constexpr FltHostValue kCallbackInfo = 0x1234;

struct Load {
    int32_t result = 0;
    Sink sink;
    HostBitmap bitmap{};
    testhost::BitmapRecord record;
};

// Loads page.iff (put there as `file`) into a bitmap whose order fields hold
// values the load must replace.
Load RunLoad(const Bytes &file, size_t keep, int stopAt = -1, int32_t stopWith = 0,
             const char *name = "page.iff") {
    testhost::PutFile("page.iff", file);
    Load load;
    load.bitmap = testhost::MakeBitmap(1, 1, 8);
    load.bitmap.rowOrder = 77;
    load.bitmap.colourKind = 77;
    load.sink.keep = keep;
    load.sink.stopAt = stopAt;
    load.sink.stopWith = stopWith;
    LoadRequest request{};
    request.fileName = name;
    request.bitmap = &load.bitmap;
    request.rowCallback = TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&load.sink);
    request.callbackInfo = kCallbackInfo;
    load.result = fltLoad(&request);
    load.record = testhost::Record(&load.bitmap);
    return load;
}

std::vector<uint32_t> RowValues(const Page &page, int y) {
    return {page.pixels.begin() + y * page.width, page.pixels.begin() + (y + 1) * page.width};
}

std::vector<PaletteEntry> Fixed(int planes) {
    PaletteEntry *fixed = HostGetFixedPalette(planes);
    std::vector<PaletteEntry> palette(fixed, fixed + (1 << planes));
    HostFreePalette(fixed);
    return palette;
}

class LoadTest : public unittest::CleanHostTest {};

TEST_F(LoadTest, RowCallbackArguments) {
    struct Case {
        int height;
        std::vector<uint32_t> flags;
    } cases[] = {
        {1, {15}},
        {3, {7, 3, 11}},
        {5, {7, 3, 3, 3, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        testhost::Reset();
        Load load = RunLoad(ilbmtest::PageForm(Recipe(8, c.height, 1, 1, 1)), 1);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.sink.rows.size(), c.flags.size());
        for (size_t y = 0; y < c.flags.size(); ++y) {
            const Delivery &row = load.sink.rows[y];
            EXPECT_EQ(row.flags, c.flags[y]) << "row " << y;
            EXPECT_EQ(row.row, int32_t(y));
            EXPECT_EQ(row.lines, 1);
            EXPECT_EQ(row.callbackInfo, kCallbackInfo);
            EXPECT_EQ(row.bitmap, &load.bitmap);
        }
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// What the bitmap receives and the rows it is sent, for each kind of page.
// A HAM page keeps its palette for decoding while its rows are read; other
// pages give theirs back once the bitmap has it.
TEST_F(LoadTest, PagesOfEachKind) {
    enum Rows { Packed, Ham };
    struct Case {
        const char *name;
        Page page;
        int32_t colourKind;
        std::vector<PaletteEntry> palette;
        bool noPalette;
        Rows rows;
        int livePalettes;  // while rows are delivered
    };
    std::vector<Case> cases;
    {
        Page p = Recipe(19, 4, 4, 1, 2);
        p.cmap = Colours(16);
        cases.push_back({"colour-mapped", p, FLT_COLOUR_MAPPED, PaletteOf(*p.cmap), false, Packed, 0});
    }
    {
        Page p = Recipe(12, 3, 24, 1, 3);
        cases.push_back({"24 planes", p, FLT_COLOUR_DIRECT, {}, true, Packed, 0});
    }
    {
        Page p = Recipe(10, 2, 3, 0, 4);
        cases.push_back({"no colour map", p, FLT_COLOUR_FIXED, Fixed(3), false, Packed, 0});
    }
    {
        Page p = Recipe(15, 3, 6, 1, 5);
        p.cmap = Colours(16);
        p.camg = 0x800;
        cases.push_back({"HAM6", p, FLT_COLOUR_MAPPED, PaletteOf(*p.cmap), false, Ham, 1});
    }
    {
        Page p = Recipe(9, 2, 8, 0, 6);
        p.camg = 0x800;
        cases.push_back({"HAM8 without colour map", p, FLT_COLOUR_FIXED, Fixed(8), false, Ham, 1});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        const Page &page = c.page;
        const size_t keep = c.rows == Ham ? size_t(3 * page.width)
                                          : PackedRowBytes(uint32_t(page.width), uint32_t(page.planes));
        Load load = RunLoad(ilbmtest::PageForm(page), keep);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        EXPECT_EQ(load.bitmap.rowOrder, 1);
        EXPECT_EQ(load.bitmap.colourKind, c.colourKind);
        EXPECT_EQ(load.record.paletteCalls, 1);
        EXPECT_EQ(load.record.paletteWasNull, c.noPalette);
        EXPECT_EQ(PaletteBytes(load.record.palette), PaletteBytes(c.palette));
        ASSERT_EQ(load.sink.rows.size(), size_t(page.height));
        for (int y = 0; y < page.height; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            const Delivery &row = load.sink.rows[size_t(y)];
            EXPECT_EQ(row.rowOrder, 1);
            EXPECT_EQ(row.colourKind, c.colourKind);
            EXPECT_EQ(row.livePalettes, c.livePalettes);
            const std::vector<uint32_t> values = RowValues(page, y);
            if (c.rows == Ham) {
                EXPECT_EQ(row.bytes, readref::DecodeHam(page.planes,
                                                        readref::PackValues(values, page.planes, page.width),
                                                        page.width, c.palette));
            } else {
                EXPECT_EQ(row.bytes, readref::PackValues(values, page.planes, int(keep)));
            }
        }
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// A callback result other than 1 ends the load with that result at once:
// no further row is read, and everything is given back.
TEST_F(LoadTest, CallbackEndsTheLoad) {
    struct Case {
        int stopAt;
        int32_t stopWith;
    } cases[] = {{5, 0}, {0, -77}, {7, 2}};
    const Page page = Recipe(16, 8, 2, 0, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.stopAt));
        testhost::Reset();
        Load load = RunLoad(ilbmtest::PageForm(page), 4, c.stopAt, c.stopWith);
        EXPECT_EQ(load.result, c.stopWith);
        ASSERT_EQ(load.sink.rows.size(), size_t(c.stopAt + 1));
        EXPECT_EQ(testhost::Calls(Call::Read), load.sink.rows.back().reads);
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

TEST_F(LoadTest, PageWithoutRows) {
    Page page = Recipe(8, 0, 2, 1, 8);
    page.cmap = Colours(4);
    Load load = RunLoad(ilbmtest::PageForm(page), 0);
    EXPECT_EQ(load.result, FLT_SUCCESS);
    EXPECT_TRUE(load.sink.rows.empty());
    EXPECT_EQ(PaletteBytes(load.record.palette), PaletteBytes(PaletteOf(*page.cmap)));
}

// A page without columns has rows of no bytes: they are delivered without
// reading, also when nothing follows the page's empty BODY (as fltSave
// writes such a page).
TEST_F(LoadTest, PageWithoutColumns) {
    for (const uint8_t compression : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(compression != 0 ? "ByteRun1" : "raw");
        Page page = Recipe(0, 3, 2, compression, 8);
        page.cmap = Colours(4);
        const Bytes file = ilbmtest::PageForm(page);
        ASSERT_EQ(std::string(file.end() - 8, file.end() - 4), "BODY");  // nothing behind it
        Load load = RunLoad(file, 0);
        EXPECT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.sink.rows.size(), 3u);
        EXPECT_EQ(load.sink.rows.back().flags, uint32_t(FLT_ROW_ALWAYS | FLT_ROW_LAST));
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

TEST_F(LoadTest, NoFile) {
    LoadRequest request{};
    request.rowCallback = TakeRow;
    EXPECT_EQ(fltLoad(&request), FLT_ERR_NO_FILE_NAME);
    EXPECT_EQ(testhost::Calls(Call::Alloc), 0);
    EXPECT_EQ(testhost::Calls(Call::Open), 0);

    Load load = RunLoad(ilbmtest::PageForm(Recipe(8, 1, 1, 0, 9)), 1, -1, 0, "missing.iff");
    EXPECT_EQ(load.result, FLT_ERR_OPEN_READ);
    EXPECT_TRUE(load.sink.rows.empty());
    EXPECT_EQ(load.record.paletteCalls, 0);
}

// Every failure of the header, the palette or a row ends the load with -9;
// a row buffer that cannot be allocated with -1. Rows before a failing row
// have been delivered.
TEST_F(LoadTest, Failures) {
    // 24 planes, raw: allocations are the state, the row buffer, the BODY
    // row buffer and the plane table.
    const Page direct = Recipe(6, 3, 24, 0, 10);
    Page mapped = Recipe(6, 3, 4, 1, 11);
    mapped.cmap = Colours(16);
    Page planeless = direct;
    planeless.planes = 0;
    planeless.pixels.assign(planeless.pixels.size(), 0);

    Bytes cutRow = ilbmtest::BodyData(mapped);
    const uint32_t bodySize = uint32_t(cutRow.size());
    cutRow.pop_back();
    const Bytes cutFile = ilbmtest::Form(
        "ILBM", {ilbmtest::Chunk("BMHD", ilbmtest::BmhdData(6, 3, 4, 0, 1)),
                 ilbmtest::Chunk("CMAP", ilbmtest::CmapData(Colours(16))),
                 ilbmtest::RawChunk("BODY", bodySize, cutRow)});
    Bytes shortRaw = ilbmtest::BodyData(direct);
    shortRaw.erase(shortRaw.end() - 5, shortRaw.end());  // 5 bytes short
    const Bytes shortFile = ilbmtest::Form(
        "ILBM", {ilbmtest::Chunk("BMHD", ilbmtest::BmhdData(6, 3, 24, 0, 0)),
                 ilbmtest::RawChunk("BODY", uint32_t(ilbmtest::BodyData(direct).size()), shortRaw)});

    // The read of the second row fails.
    const int readsBeforeRow2 = RunLoad(ilbmtest::PageForm(mapped), 1).sink.rows.at(0).reads;

    struct Case {
        const char *name;
        Bytes file;
        Call call;  // the fault, when nth is not 0
        int nth;
        int32_t result;
        size_t rows;  // delivered
    } cases[] = {
        {"not an ILBM page", ilbmtest::Form("ACBM", {ilbmtest::Chunk("BMHD", Bytes(20, 0))}),
         Call::Alloc, 0, FLT_ERR_FORMAT, 0},
        {"page without planes", ilbmtest::PageForm(planeless), Call::Alloc, 0, FLT_ERR_FORMAT, 0},
        {"palette memory", ilbmtest::PageForm(mapped), Call::AllocPalette, 1, FLT_ERR_FORMAT, 0},
        {"row buffer", ilbmtest::PageForm(direct), Call::Alloc, 2, FLT_ERR_NO_MEMORY, 0},
        {"BODY row buffer", ilbmtest::PageForm(direct), Call::Alloc, 3, FLT_ERR_NO_MEMORY, 0},
        {"plane table", ilbmtest::PageForm(direct), Call::Alloc, 4, FLT_ERR_FORMAT, 0},
        {"compressed row cut short", cutFile, Call::Alloc, 0, FLT_ERR_FORMAT, 2},
        {"raw row cut short", shortFile, Call::Alloc, 0, FLT_ERR_FORMAT, 2},
        {"row read fails", ilbmtest::PageForm(mapped), Call::Read, readsBeforeRow2 + 1,
         FLT_ERR_FORMAT, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        if (c.nth) testhost::InjectFault(c.call, c.nth);
        Load load = RunLoad(c.file, 1);
        testhost::ClearFaults();
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(load.sink.rows.size(), c.rows);
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

}  // namespace
