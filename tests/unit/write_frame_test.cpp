// The frame of a written page: setup from the request, the BMHD with its
// aspect, the colour map, the BODY, the sizes patched at the end, and what
// the handlers report when the host's writes, seeks or allocations fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "test_host/test_host.h"
#include "ilbm/write/ilbm_write.h"
#include "unit_support.h"

namespace {

using testhost::Bytes;
using testhost::Call;

using unittest::Be32;
using unittest::Id;

// One page to write: the bitmap, the request and what the file held before.
struct PageShape {
    int32_t width = 20;
    int32_t height = 3;
    int32_t bits = 4;
    int32_t formatId = FLT_FORMAT_ILBM;
    size_t prefix = 0;  // bytes in the file in front of the page
};

// Palette block as the host hands it: 8 bytes, then blue, green, red, 0.
Bytes PaletteBlock(int32_t bits) {
    const size_t entries = bits <= 8 ? size_t(1) << bits : 0;
    Bytes block(8 + 4 * entries, 0xEE);
    for (size_t i = 0; i < entries; ++i) {
        block[8 + 4 * i] = uint8_t(i);           // blue
        block[9 + 4 * i] = uint8_t(3 * i + 1);   // green
        block[10 + 4 * i] = uint8_t(255 - i);    // red
        block[11 + 4 * i] = 0;
    }
    return block;
}

// Packed row y of the page: two different bytes, a run, then bytes without
// runs.
Bytes RowOf(const PageDescriptor &d, int32_t y) {
    Bytes row(size_t(d.rowBytes));
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = i < 2 ? uint8_t(i + y) : i < 10 ? uint8_t(y) : uint8_t(i * 37 + y * 11);
    return row;
}

struct Outcome {
    int32_t result = FLT_SUCCESS;
    bool faultFired = false;
    int32_t positionAfter = -1;  // after OP_END_WRITE_ROWS, when everything succeeded
    Bytes file;
};

// A save request for the bitmap: the fields the write side reads, the rest 0.
SaveRequest RequestFor(HostBitmap *bitmap, int32_t bits, int32_t formatId) {
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.bitmap = bitmap;
    request.bitsPerPixel = bits;
    request.formatId = formatId;
    return request;
}

// Writes the page through the write dispatcher in the page saver's order,
// stopping at the first result other than 1. rowData replaces RowOf; arm
// runs just before the first operation that touches the file.
Outcome WritePage(const PageShape &shape, const Bytes *rowData = nullptr,
                  const std::function<void()> &arm = [] {}) {
    testhost::PutFile("page.iff", Bytes(shape.prefix, 0x77));
    HostBitmap bitmap = testhost::MakeBitmap(shape.width, shape.height, shape.bits);
    SaveRequest request = RequestFor(&bitmap, shape.bits, shape.formatId);

    PageDescriptor d{};
    WriteState state{};
    d.state = &state;
    OpArgs setup{};
    setup.descriptor = &d;
    setup.data = &request;
    Outcome out;
    out.result = WriteDispatch(OP_SETUP_WRITE, 0, &setup);
    if (out.result != FLT_SUCCESS) return out;
    d.rowBytes = int32_t(PackedRowBytes(uint32_t(d.width), uint32_t(d.bitsPerPixel)));

    const HostFile file =
        HostOpen("page.iff", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
    EXPECT_GE(file, 0);
    EXPECT_EQ(HostSeek(file, 0, HOST_SEEK_END), int32_t(shape.prefix));

    Bytes palette = PaletteBlock(shape.bits);
    Bytes row(size_t(d.rowBytes) + 1), body(size_t(d.bodyRowBytes) + 1);
    RowBuffers buffers{row.data(), body.data()};
    OpArgs paletteArgs{};
    paletteArgs.descriptor = &d;
    paletteArgs.data = palette.data();
    OpArgs rowArgs{};
    rowArgs.descriptor = &d;
    rowArgs.data = &buffers;

    arm();
    int32_t r = WriteDispatch(OP_WRITE_HEADER, file, &d);
    if (r == FLT_SUCCESS) r = WriteDispatch(OP_WRITE_PALETTE, file, &paletteArgs);
    if (r == FLT_SUCCESS) r = WriteDispatch(OP_BEGIN_WRITE_ROWS, file, &rowArgs);
    for (int32_t y = 0; r == FLT_SUCCESS && y < d.height; ++y) {
        const Bytes data = rowData ? *rowData : RowOf(d, y);
        std::copy(data.begin(), data.begin() + d.rowBytes, row.begin());
        rowArgs.row = y + 1;
        r = WriteDispatch(OP_WRITE_ROW, file, &rowArgs);
    }
    if (r == FLT_SUCCESS) r = WriteDispatch(OP_END_WRITE_ROWS, file, &rowArgs);
    out.result = r;
    out.faultFired = testhost::FaultFired();
    testhost::ClearFaults();
    testhost::SetDiskLimit(-1);
    if (r == FLT_SUCCESS) out.positionAfter = HostSeek(file, 0, HOST_SEEK_CUR);
    HostClose(file);
    out.file = testhost::GetFile("page.iff");
    return out;
}

class WriteFrameTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
};

TEST_F(WriteFrameTest, SetupFillsTheDescriptor) {
    struct Case {
        const char *name;
        int32_t width, height, bitmapBits, bits, formatId;
        uint32_t flags;
        int32_t colourKind;
        uint32_t saveFlags;
        int32_t planeBytes;
    } cases[] = {
        {"8 bits", 17, 5, 8, 8, FLT_FORMAT_ILBM, 0x4, 0, 0x4, 4},
        {"24 bits", 16, 2, 24, 24, FLT_FORMAT_ILBM_RAW_MULTI, 0x1, 1, 0x1001, 2},
        {"24-bit bitmap saved with 8 bits", 1, 1, 24, 8, FLT_FORMAT_ILBM_MULTI, 0, 1, 0, 2},
        {"width 0", 0, 0, 1, 1, FLT_FORMAT_ILBM_RAW, 0, 0, 0, 0},
        {"widest", 65535, 1, 32, 32, FLT_FORMAT_ILBM, 0, 0, 0, 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostBitmap bitmap = testhost::MakeBitmap(c.width, c.height, c.bitmapBits);
        SaveRequest request = RequestFor(&bitmap, c.bits, c.formatId);
        request.flags = c.flags;
        PageDescriptor d{};
        d.pageNumber = 9;  // not the write side's to touch
        ASSERT_EQ(SetupWrite(&request, &d), FLT_SUCCESS);
        EXPECT_EQ(d.colourKind, c.colourKind);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.formatId, c.formatId);
        EXPECT_EQ(d.saveFlags, c.saveFlags);
        EXPECT_EQ(d.bitsPerPixel, c.bits);
        EXPECT_EQ(d.bytesPerPlaneRow, c.planeBytes);
        EXPECT_EQ(d.rowOrder, 1);
        EXPECT_EQ(d.bodyRowBytes, c.bits * c.planeBytes);
        EXPECT_EQ(d.pageNumber, 9u);
    }
}

// Bit depths that cannot be planes of a packed row are refused before
// anything is computed from them.
TEST_F(WriteFrameTest, SetupRefusesBitDepthsOutsideOneTo32) {
    HostBitmap bitmap = testhost::MakeBitmap(10, 10, 8);
    for (int32_t bits : {0, -1, 33, 64, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(bits);
        SaveRequest request = RequestFor(&bitmap, bits, FLT_FORMAT_ILBM);
        PageDescriptor d{};
        OpArgs args{};
        args.descriptor = &d;
        args.data = &request;
        EXPECT_EQ(WriteDispatch(OP_SETUP_WRITE, 0, &args), FLT_ERR_BITS_PER_PIXEL);
        const PageDescriptor zero{};
        EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
    }
}

TEST_F(WriteFrameTest, ReduceRatio) {
    struct Case {
        int32_t a, b, wantA, wantB;
    } cases[] = {
        {640, 480, 4, 3}, {320, 200, 8, 5}, {4, 6, 2, 3}, {6, 4, 3, 2},  {0, 5, 0, 1},
        {5, 0, 5, 0},     {1, 7, 1, 7},     {7, 1, 7, 1}, {9, 9, 1, 1},  {1000, 667, 1000, 667},
        {65535, 65535, 1, 1}, {65534, 2, 32767, 1},
    };
    for (const Case &c : cases) {
        int32_t a = c.a, b = c.b;
        ReduceRatio(a, b);
        EXPECT_EQ(a, c.wantA) << c.a << ":" << c.b;
        EXPECT_EQ(b, c.wantB) << c.a << ":" << c.b;
    }
}

// The BitMapHeader as written, byte for byte: square pixels (aspect 1 : 1)
// whatever the page's own proportions.
TEST_F(WriteFrameTest, BitMapHeader) {
    struct Case {
        int32_t width, height, bits, formatId;
        uint8_t xAspect, yAspect, compression;
    } cases[] = {
        {640, 480, 8, FLT_FORMAT_ILBM, 1, 1, 1},
        {320, 200, 4, FLT_FORMAT_ILBM_MULTI, 1, 1, 1},
        {300, 1, 1, FLT_FORMAT_ILBM_RAW, 1, 1, 0},
        {1000, 667, 24, FLT_FORMAT_ILBM_RAW_MULTI, 1, 1, 0},
        {321, 200, 2, FLT_FORMAT_ILBM, 1, 1, 1},
        {5, 0, 3, FLT_FORMAT_ILBM, 1, 1, 1},
        {65535, 65534, 32, FLT_FORMAT_ILBM, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        HostBitmap bitmap = testhost::MakeBitmap(c.width, c.height, c.bits);
        SaveRequest request = RequestFor(&bitmap, c.bits, c.formatId);
        PageDescriptor d{};
        WriteState state{};
        d.state = &state;
        ASSERT_EQ(SetupWrite(&request, &d), FLT_SUCCESS);
        testhost::PutFile("header", {});
        const HostFile file = HostOpen("header", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, 0x80);
        ASSERT_EQ(WriteHeader(file, &d), FLT_SUCCESS);
        HostClose(file);
        const Bytes f = testhost::GetFile("header");
        const Bytes expected = {uint8_t(c.width >> 8), uint8_t(c.width), uint8_t(c.height >> 8),
                                uint8_t(c.height), 0, 0, 0, 0, uint8_t(c.bits), 0, c.compression, 0,
                                0, 0, c.xAspect, c.yAspect, uint8_t(c.width >> 8),
                                uint8_t(c.width), uint8_t(c.height >> 8), uint8_t(c.height)};
        ASSERT_EQ(f.size(), 40u);
        EXPECT_EQ(Id(f, 0), "FORM");
        EXPECT_EQ(Id(f, 8), "ILBM");
        EXPECT_EQ(Id(f, 12), "BMHD");
        EXPECT_EQ(Be32(f, 16), 20u);
        EXPECT_EQ(Bytes(f.begin() + 20, f.end()), expected);
    }
}

// Whole pages: chunk order, CMAP contents, sizes with their pad bytes, and
// the file position the last operation leaves.
TEST_F(WriteFrameTest, PageLayout) {
    struct Case {
        const char *name;
        PageShape shape;
        bool oddRowData;  // the rows of this page compress to an odd length
    } cases[] = {
        {"1 bit, 2 colours", {16, 2, 1, FLT_FORMAT_ILBM, 0}, false},
        {"8 bits, 256 colours, raw", {9, 3, 8, FLT_FORMAT_ILBM_RAW, 0}, false},
        {"24 bits: no colour map", {5, 2, 24, FLT_FORMAT_ILBM_MULTI, 0}, false},
        {"behind 12 bytes of a container", {20, 3, 4, FLT_FORMAT_ILBM_MULTI, 12}, false},
        {"height 0", {7, 0, 3, FLT_FORMAT_ILBM, 0}, false},
        {"width 0", {0, 4, 2, FLT_FORMAT_ILBM_RAW, 0}, false},
        {"odd compressed rows get a pad byte", {16, 1, 1, FLT_FORMAT_ILBM, 6}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes oddRow = {0x12, 0x34, 0, 0};  // one literal run of 2: 3 bytes
        const Outcome out = WritePage(c.shape, c.oddRowData ? &oddRow : nullptr);
        ASSERT_EQ(out.result, FLT_SUCCESS);
        const Bytes &f = out.file;
        const size_t form = c.shape.prefix;
        ASSERT_GE(f.size(), form + 48);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + long(form)), Bytes(form, 0x77));
        EXPECT_EQ(Id(f, form), "FORM");
        EXPECT_EQ(Be32(f, form + 4), f.size() - form - 8);
        EXPECT_EQ(Id(f, form + 8), "ILBM");
        EXPECT_EQ(out.positionAfter, int32_t(form + 8));

        size_t at = form + 40;
        if (c.shape.bits <= 8) {
            const size_t colours = size_t(1) << c.shape.bits;
            ASSERT_EQ(Id(f, at), "CMAP");
            ASSERT_EQ(Be32(f, at + 4), 3 * colours);
            const Bytes block = PaletteBlock(c.shape.bits);
            for (size_t i = 0; i < colours; ++i) {
                const uint8_t *e = block.data() + 8 + 4 * i;
                ASSERT_EQ(f[at + 8 + 3 * i], e[2]) << "red of " << i;
                ASSERT_EQ(f[at + 9 + 3 * i], e[1]) << "green of " << i;
                ASSERT_EQ(f[at + 10 + 3 * i], e[0]) << "blue of " << i;
            }
            at += 8 + 3 * colours;
        }
        ASSERT_EQ(Id(f, at), "BODY");
        const uint32_t bodySize = Be32(f, at + 4);
        EXPECT_EQ(bodySize % 2, 0u);
        EXPECT_EQ(at + 8 + bodySize, f.size());
        if (c.shape.formatId == FLT_FORMAT_ILBM_RAW ||
            c.shape.formatId == FLT_FORMAT_ILBM_RAW_MULTI) {
            EXPECT_EQ(bodySize,
                      uint32_t(c.shape.bits * PlaneRowBytes(c.shape.width) * c.shape.height));
        }
        if (c.shape.height == 0 || c.shape.width == 0) {
            EXPECT_EQ(bodySize, 0u);
        }
        if (c.oddRowData) {
            EXPECT_EQ(bodySize, 4u);
            EXPECT_EQ(Bytes(f.begin() + long(at) + 8, f.end()), (Bytes{0x01, 0x12, 0x34, 0x00}));
        }
    }
}

TEST_F(WriteFrameTest, PaletteEntryOrderAndPlanesWithoutColourMap) {
    PageDescriptor d{};
    d.bitsPerPixel = 1;
    Bytes block = {1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x20, 0x30, 0, 0xAA, 0xBB, 0xCC, 0};
    testhost::PutFile("cmap", {});
    const HostFile file = HostOpen("cmap", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, 0x80);
    ASSERT_EQ(WritePalette(file, &d, block.data()), FLT_SUCCESS);
    for (int32_t bits : {9, 12, 24, 32}) {
        d.bitsPerPixel = bits;
        EXPECT_EQ(WritePalette(file, &d, nullptr), FLT_SUCCESS) << bits;
    }
    HostClose(file);
    EXPECT_EQ(testhost::GetFile("cmap"),
              (Bytes{'C', 'M', 'A', 'P', 0, 0, 0, 6, 0x30, 0x20, 0x10, 0xCC, 0xBB, 0xAA}));
}

// The 1st, 2nd, 3rd ... write, seek or allocation fails, once or from then
// on, or a write moves fewer bytes than asked: the handler at which it
// happens reports it, and every block of the host is given back.
TEST_F(WriteFrameTest, FailingHostCallsAreReported) {
    struct Mode {
        const char *name;
        Call call;
        bool persistent, shortTransfer;
        int32_t code;
    } modes[] = {
        {"write fails", Call::Write, false, false, FLT_ERR_WRITE},
        {"writes fail", Call::Write, true, false, FLT_ERR_WRITE},
        {"write is short", Call::Write, false, true, FLT_ERR_WRITE},
        {"seek fails", Call::Seek, false, false, FLT_ERR_SEEK},
        {"seeks fail", Call::Seek, true, false, FLT_ERR_SEEK},
        {"allocation fails", Call::Alloc, false, false, FLT_ERR_NO_WORK_BUFFER},
    };
    const PageShape pages[] = {{20, 3, 4, FLT_FORMAT_ILBM, 0}, {13, 2, 24, FLT_FORMAT_ILBM_RAW, 0},
                              {16, 1, 1, FLT_FORMAT_ILBM, 0}};  // rows of 3 bytes: a pad
    for (const PageShape &page : pages) {
        testhost::Reset();
        const Bytes good = WritePage(page).file;
        for (const Mode &m : modes) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(m.name) + ", call " + std::to_string(nth) + ", " +
                             std::to_string(page.bits) + " bits");
                testhost::Reset();
                const Outcome out = WritePage(page, nullptr, [&] {
                    testhost::InjectFault(m.call, nth, m.persistent, m.shortTransfer);
                });
                EXPECT_EQ(testhost::LiveBlocks(), 0) << testhost::Ledger();
                EXPECT_EQ(testhost::OpenHandles(), 0);
                if (!out.faultFired) {
                    EXPECT_EQ(out.result, FLT_SUCCESS);
                    EXPECT_EQ(out.file, good);
                    break;
                }
                EXPECT_EQ(out.result, m.code);
                ASSERT_LT(nth, 100);
            }
        }
    }
}

// A disk that fills up anywhere in the page: the page is complete only when
// all of it fits.
TEST_F(WriteFrameTest, FullDiskIsAWriteError) {
    const PageShape page{24, 3, 3, FLT_FORMAT_ILBM, 0};
    const Bytes good = WritePage(page).file;
    for (size_t room = 0; room <= good.size(); ++room) {
        SCOPED_TRACE(room);
        testhost::Reset();
        const Outcome out =
            WritePage(page, nullptr, [&] { testhost::SetDiskLimit(int64_t(room)); });
        EXPECT_EQ(out.result, room < good.size() ? FLT_ERR_WRITE : FLT_SUCCESS);
    }
}

}  // namespace
