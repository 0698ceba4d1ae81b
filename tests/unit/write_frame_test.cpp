// The frame of a written page: setup from the request, the BMHD with its
// aspect, the colour map, the BODY and the sizes patched at the end, each
// handler on its own; then whole pages saved by fltSave, their layout, and
// what a save reports when the host's writes, seeks, opens or allocations
// fail or the disk fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "container_test_support.h"
#include "test_host/fault_loop.h"
#include "ilbm/write/ilbm_write.h"
#include "unit_support.h"

namespace {

using testhost::Bytes;
using testhost::Call;
using containertest::Picture;

using unittest::Be32;
using unittest::Id;

// A save request for the bitmap: the fields the write side reads, the rest 0.
SaveRequest RequestFor(HostBitmap *bitmap, int32_t bits, int32_t formatId) {
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.bitmap = bitmap;
    request.bitsPerPixel = bits;
    request.formatId = formatId;
    return request;
}

// One page that fltSave writes: the picture, its format, and the container
// it goes into for the multi-page formats (appended; none: a new one).
struct PageShape {
    int32_t width = 20;
    int32_t height = 3;
    int32_t bits = 4;
    int32_t formatId = FLT_FORMAT_ILBM;
    bool intoContainer = false;  // a container of one page is there already
    bool oddRowData = false;     // rows of 16 1-bit pixels that pack to 3 bytes
};

// The old page of the container that a page goes into.
Bytes OldMember() { return containertest::OldPages()[0]; }

Picture PictureOf(const PageShape &shape) {
    Picture p = containertest::MakePicture(shape.width, shape.height, shape.bits);
    if (shape.oddRowData) {
        // One literal run of 2 bytes in a plane row of 2: 3 bytes a row.
        for (size_t row = 0; row + 4 <= p.pixels.size(); row += 4) {
            p.pixels[row] = 0x12;
            p.pixels[row + 1] = 0x34;
            p.pixels[row + 2] = p.pixels[row + 3] = 0;
        }
    }
    return p;
}

// Saves the page as s.iff; the picture is kept for its callbacks' counts.
int32_t SavePage(const PageShape &shape, Picture *p) {
    *p = PictureOf(shape);
    if (shape.intoContainer) testhost::PutFile("s.iff", ilbmtest::Cat({OldMember()}));
    SaveRequest r = containertest::MakeRequest(p, "s.iff", shape.formatId);
    return fltSave(&r);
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

// OP_END_WRITE_ROWS after rows of 0, 3 and 4 bytes behind a FORM at offset
// 6: an odd BODY gets a zero pad byte that both sizes count, and the file is
// left just behind the FORM size field, not at the end of the page.
TEST_F(WriteFrameTest, EndWriteRowsPadsPatchesAndStopsBehindTheFormSize) {
    struct Case {
        size_t rowData;
        uint32_t bodySize, formSize;
        size_t length;
    } cases[] = {{0, 0, 40, 54}, {3, 4, 44, 58}, {4, 4, 44, 58}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rowData) + " bytes of rows");
        // 6 bytes in front, FORM, its size, ILBM and a 20-byte BMHD chunk,
        // then BODY, its size, the rows.
        Bytes file(6, 0x77);
        for (const char *id : {"FORM", "\0\0\0\0", "ILBM", "BMHD"})
            file.insert(file.end(), id, id + 4);
        file.insert(file.end(), {0, 0, 0, 20});
        file.insert(file.end(), 20, 0x42);
        file.insert(file.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 0});
        file.insert(file.end(), c.rowData, 0x99);
        WriteState state{};
        state.formOffset = 6;
        state.bodyOffset = 54;
        PageDescriptor d{};
        d.state = &state;
        testhost::PutFile("end", file);
        const HostFile handle =
            HostOpen("end", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
        ASSERT_EQ(HostSeek(handle, 0, HOST_SEEK_END), int32_t(file.size()));
        OpArgs args{};
        args.descriptor = &d;
        EXPECT_EQ(WriteDispatch(OP_END_WRITE_ROWS, handle, &args), FLT_SUCCESS);
        EXPECT_EQ(HostSeek(handle, 0, HOST_SEEK_CUR), 14);
        HostClose(handle);
        const Bytes after = testhost::GetFile("end");
        ASSERT_EQ(after.size(), c.length);
        EXPECT_EQ(Be32(after, 10), c.formSize);
        EXPECT_EQ(Be32(after, 50), c.bodySize);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 10), Bytes(file.begin(), file.begin() + 10));
        if (c.length > file.size()) {
            EXPECT_EQ(after.back(), 0);
        }
    }
}

// Whole pages as fltSave writes them: chunk order, CMAP contents, sizes
// with their pad bytes, and what stands in front of the page.
TEST_F(WriteFrameTest, PageLayout) {
    struct Case {
        const char *name;
        PageShape shape;
        size_t form;            // where the page begins
        uint32_t bodySize;      // of a raw page, or one of odd rows: the bits' own size
    } cases[] = {
        {"1 bit, 2 colours", {16, 2, 1, FLT_FORMAT_ILBM}, 0, 0},
        {"8 bits, 256 colours, raw", {9, 3, 8, FLT_FORMAT_ILBM_RAW}, 0, 8 * 2 * 3},
        {"24 bits: no colour map, new container", {5, 2, 24, FLT_FORMAT_ILBM_MULTI}, 12, 0},
        {"behind a page of a container", {20, 3, 4, FLT_FORMAT_ILBM_RAW_MULTI, true}, 0,
         4 * 4 * 3},
        {"height 0", {7, 0, 3, FLT_FORMAT_ILBM}, 0, 0},
        {"width 0", {0, 4, 2, FLT_FORMAT_ILBM_RAW}, 0, 0},
        {"odd compressed rows get a pad byte", {16, 1, 1, FLT_FORMAT_ILBM, false, true}, 0, 4},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        if (c.shape.intoContainer) c.form = 12 + OldMember().size();
        Picture p;
        ASSERT_EQ(SavePage(c.shape, &p), FLT_SUCCESS);
        const Bytes f = testhost::GetFile("s.iff");
        const size_t form = c.form;
        ASSERT_GE(f.size(), form + 48);
        if (form > 0) {
            EXPECT_EQ(Id(f, 0), "CAT ");
            EXPECT_EQ(Be32(f, 4), f.size() - 8);
            EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + long(form)),
                      c.shape.intoContainer ? OldMember() : Bytes{});
        }
        EXPECT_EQ(Id(f, form), "FORM");
        EXPECT_EQ(Be32(f, form + 4), f.size() - form - 8);
        EXPECT_EQ(Id(f, form + 8), "ILBM");
        EXPECT_EQ(Id(f, form + 12), "BMHD");

        size_t at = form + 40;
        if (c.shape.bits <= 8) {
            const size_t colours = size_t(1) << c.shape.bits;
            ASSERT_EQ(Id(f, at), "CMAP");
            ASSERT_EQ(Be32(f, at + 4), 3 * colours);
            for (size_t i = 0; i < colours; ++i) {
                const uint8_t *e = p.paletteBlock.data() + 8 + 4 * i;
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
        const bool raw = c.shape.formatId == FLT_FORMAT_ILBM_RAW ||
                         c.shape.formatId == FLT_FORMAT_ILBM_RAW_MULTI;
        if (raw || c.shape.oddRowData || c.shape.width == 0 || c.shape.height == 0) {
            EXPECT_EQ(bodySize, c.bodySize);
        }
        if (c.shape.oddRowData) {
            EXPECT_EQ(Bytes(f.begin() + long(at) + 8, f.end()), (Bytes{0x01, 0x12, 0x34, 0x00}));
        }
    }
}

// The code that a save reports when calls of this kind fail.
bool IsCodeOf(Call call, int32_t result) {
    switch (call) {
        case Call::Write: return result == FLT_ERR_WRITE;
        case Call::Seek: return result == FLT_ERR_SEEK;
        case Call::Open: return result == FLT_ERR_OPEN;
        case Call::Alloc: return result == FLT_ERR_NO_MEMORY || result == FLT_ERR_NO_WORK_BUFFER;
        default: return false;
    }
}

// The 1st, 2nd, 3rd ... write, seek, open or allocation of a single-page
// save fails, once or from then on, or a write moves fewer bytes than asked:
// the save reports that call's code, the host's end callback is called for
// its begin callback, and every block and handle of the host is given back.
TEST_F(WriteFrameTest, FailingHostCallsAreReported) {
    const PageShape pages[] = {{20, 3, 4, FLT_FORMAT_ILBM},
                               {13, 2, 24, FLT_FORMAT_ILBM_RAW},
                               {16, 1, 1, FLT_FORMAT_ILBM, false, true}};
    for (const PageShape &page : pages) {
        SCOPED_TRACE(std::to_string(page.bits) + " bits, format " + std::to_string(page.formatId));
        testhost::Reset();
        Picture p;
        ASSERT_EQ(SavePage(page, &p), FLT_SUCCESS);
        const Bytes good = testhost::GetFile("s.iff");
        testhost::FaultSweep sweep;
        sweep.calls = {Call::Alloc, Call::Open, Call::Write, Call::Seek};
        int32_t result = 0;
        testhost::EveryFailingCall(
            sweep, [] {}, [&] { return result = SavePage(page, &p); },
            [&](int32_t, const testhost::FaultRun &run) {
                EXPECT_EQ(testhost::Ledger(), "");
                EXPECT_EQ(p.endCalls, p.beginCalls);
                if (!run.fired) {
                    EXPECT_EQ(result, FLT_SUCCESS);
                    EXPECT_EQ(testhost::GetFile("s.iff"), good);
                } else {
                    EXPECT_TRUE(IsCodeOf(run.call, result)) << result;
                }
            });
    }
}

// A disk that fills up anywhere in the page: the page is complete only when
// all of it fits.
TEST_F(WriteFrameTest, FullDiskIsAWriteError) {
    const PageShape page{24, 3, 3, FLT_FORMAT_ILBM};
    Picture p;
    ASSERT_EQ(SavePage(page, &p), FLT_SUCCESS);
    const size_t length = testhost::GetFile("s.iff").size();
    for (size_t room = 0; room <= length; ++room) {
        SCOPED_TRACE(room);
        testhost::Reset();
        testhost::SetDiskLimit(int64_t(room));
        EXPECT_EQ(SavePage(page, &p), room < length ? FLT_ERR_WRITE : FLT_SUCCESS);
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

}  // namespace
