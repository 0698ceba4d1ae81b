// Row writing: what one OP_WRITE_ROW appends to the BODY, compressed or raw,
// and whole written pages read back through page loading.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "test_host/fault_loop.h"
#include "ilbm/write/ilbm_write.h"
#include "reference/write_reference.h"
#include "unit_support.h"

namespace {

using testhost::Bytes;
using testhost::Call;

using unittest::WriteDescriptor;

HostFile OpenWith(const char *name, const Bytes &bytes) {
    testhost::PutFile(name, bytes);
    return HostOpen(name, HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
}

HostFile OpenEmpty(const char *name) { return OpenWith(name, {}); }

// One OP_WRITE_ROW: the descriptor, the host's row, and a BODY row buffer
// that starts out as bodyStart (garbage that the handler must clear).
struct RowJob {
    PageDescriptor d;
    Bytes row, body;

    RowJob(const PageDescriptor &descriptor, const Bytes &hostRow, uint8_t bodyStart = 0xA5)
        : d(descriptor), row(hostRow), body(size_t(descriptor.bodyRowBytes) + 1, bodyStart) {}

    int32_t Run(HostFile file) {
        RowBuffers buffers{row.data(), body.data()};
        OpArgs args{};
        args.descriptor = &d;
        args.data = &buffers;
        args.row = 1;
        return WriteDispatch(OP_WRITE_ROW, file, &args);
    }
};

struct RowWrite {
    int32_t result;
    Bytes file;  // after the row: what it appended to an empty file
};

// One OP_WRITE_ROW into a file that holds `before`, at `position`.
RowWrite WriteOneRow(const PageDescriptor &descriptor, const Bytes &row, uint8_t bodyStart = 0xA5,
                     const Bytes &before = {}, int32_t position = 0) {
    RowJob job(descriptor, row, bodyStart);
    const HostFile file = OpenWith("row", before);
    EXPECT_EQ(HostSeek(file, position, HOST_SEEK_SET), position);
    RowWrite out;
    out.result = job.Run(file);
    HostClose(file);
    out.file = testhost::GetFile("row");
    EXPECT_EQ(testhost::LiveBlocks(), 0) << testhost::Ledger();
    return out;
}

// The plane rows of a packed row, by the plain bit walk.
Bytes PlanesOf(const PageDescriptor &d, const Bytes &row) {
    Bytes body(size_t(d.bodyRowBytes), 0);
    std::vector<uint8_t *> planes;
    for (int32_t p = 0; p < d.bitsPerPixel; ++p)
        planes.push_back(body.data() + size_t(p) * size_t(d.bytesPerPlaneRow));
    PackedToPlanesPlain(row.data(), int32_t(row.size()), d.bitsPerPixel, d.bytesPerPlaneRow,
                        planes.data());
    return body;
}

class WriteRowsTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
};

// A row of zeros: every plane row is a run of its own. Packed as one stream
// it would be a single run across all planes, which readers that expand
// plane rows one by one refuse.
TEST_F(WriteRowsTest, RunsStopAtTheEndOfEachPlaneRow) {
    const PageDescriptor d = WriteDescriptor(8, 32, 1, FLT_FORMAT_ILBM);
    const RowWrite out = WriteOneRow(d, Bytes(size_t(d.rowBytes), 0));
    ASSERT_EQ(out.result, FLT_SUCCESS);
    Bytes expected;
    for (int p = 0; p < 8; ++p) expected.insert(expected.end(), {0xFD, 0x00});
    EXPECT_EQ(out.file, expected);
}

// Random rows, mostly of equal bytes so that runs meet at the plane
// boundaries: the compressed row is one stream per plane, each expanding to
// exactly that plane's row.
TEST_F(WriteRowsTest, CompressedRowIsOneStreamPerPlane) {
    std::mt19937 random(3);
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 24}) {
        for (int32_t width : {1, 15, 16, 17, 33, 65, 200, 1000}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            const PageDescriptor d = WriteDescriptor(bits, width, 1, FLT_FORMAT_ILBM_MULTI);
            Bytes row(size_t(d.rowBytes));
            for (uint8_t &b : row) b = random() % 5 == 0 ? uint8_t(random()) : 0xFF;
            const RowWrite out = WriteOneRow(d, row);
            ASSERT_EQ(out.result, FLT_SUCCESS);
            const Bytes planes = PlanesOf(d, row);
            size_t at = 0;
            for (int32_t p = 0; p < bits; ++p) {
                const auto stream =
                    writeref::DecodeByteRun1(out.file, at, size_t(d.bytesPerPlaneRow));
                ASSERT_TRUE(stream.has_value()) << "plane " << p;
                const auto first = planes.begin() + long(p) * d.bytesPerPlaneRow;
                ASSERT_EQ(stream->bytes, Bytes(first, first + d.bytesPerPlaneRow)) << "plane " << p;
                at += stream->used;
            }
            EXPECT_EQ(at, out.file.size());
        }
    }
}

TEST_F(WriteRowsTest, RawRowIsThePlaneRows) {
    for (int32_t formatId : {FLT_FORMAT_ILBM_RAW, FLT_FORMAT_ILBM_RAW_MULTI}) {
        const PageDescriptor d = WriteDescriptor(5, 40, 1, formatId);
        Bytes row(size_t(d.rowBytes));
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 13);
        const RowWrite out = WriteOneRow(d, row);
        ASSERT_EQ(out.result, FLT_SUCCESS);
        EXPECT_EQ(out.file, PlanesOf(d, row));
    }
}

// What the BODY row buffer held before has no part in the row.
TEST_F(WriteRowsTest, BodyBufferIsClearedFirst) {
    for (int32_t formatId : {FLT_FORMAT_ILBM, FLT_FORMAT_ILBM_RAW}) {
        const PageDescriptor d = WriteDescriptor(3, 20, 1, formatId);
        const Bytes row(size_t(d.rowBytes), 0x24);
        EXPECT_EQ(WriteOneRow(d, row, 0xFF).file, WriteOneRow(d, row, 0x00).file);
    }
}

// A page of width 0 has empty rows: nothing is written, not even a write of
// 0 bytes, which would cut the file at the current position. The file holds
// bytes behind that position, which such a write would take away.
TEST_F(WriteRowsTest, EmptyRowWritesNothing) {
    const Bytes before = {'A', 'B', 'C', 'D', 'E', 'F'};
    for (int32_t formatId : {FLT_FORMAT_ILBM, FLT_FORMAT_ILBM_RAW}) {
        const RowWrite out =
            WriteOneRow(WriteDescriptor(8, 0, 1, formatId), Bytes(4, 0x11), 0xA5, before, 2);
        EXPECT_EQ(out.result, FLT_SUCCESS);
        EXPECT_EQ(out.file, before);
    }
}

// Whichever allocation or write fails (once, from then on, or moving half),
// the row is refused with that call's code: FLT_ERR_NO_WORK_BUFFER when a
// work buffer cannot be had, and then nothing reaches the file;
// FLT_ERR_WRITE when a write fails or is short. Every block is given back.
TEST_F(WriteRowsTest, FailingCallRefusesTheRow) {
    for (int32_t formatId : {FLT_FORMAT_ILBM, FLT_FORMAT_ILBM_RAW}) {
        for (int32_t bits : {1, 4, 24}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, format " + std::to_string(formatId));
            const PageDescriptor d = WriteDescriptor(bits, 40, 1, formatId);
            Bytes row(size_t(d.rowBytes));
            for (size_t i = 0; i < row.size(); ++i) row[i] = i < 6 ? 0x3C : uint8_t(i * 29);
            const Bytes good = WriteOneRow(d, row).file;
            testhost::FaultSweep sweep;
            sweep.calls = {Call::Alloc, Call::Write};
            HostFile file = -1;
            std::unique_ptr<RowJob> job;
            testhost::EveryFailingCall(
                sweep,
                [&] {
                    job = std::make_unique<RowJob>(d, row);
                    file = OpenEmpty("row");
                },
                [&] { return job->Run(file); },
                [&](int32_t result, const testhost::FaultRun &run) {
                    HostClose(file);
                    EXPECT_EQ(testhost::Ledger(), "");
                    const Bytes after = testhost::GetFile("row");
                    if (!run.fired) {
                        EXPECT_EQ(result, FLT_SUCCESS);
                        EXPECT_EQ(after, good);
                    } else if (run.call == Call::Alloc) {
                        EXPECT_EQ(result, FLT_ERR_NO_WORK_BUFFER);
                        EXPECT_TRUE(after.empty());
                    } else {
                        EXPECT_EQ(result, FLT_ERR_WRITE);
                    }
                });
        }
    }
}

// Pages written by the write side's handlers in the page saver's order, then
// loaded: the same pixels and colours come back.
TEST_F(WriteRowsTest, WrittenPagesLoadBack) {
    std::mt19937 random(5);
    struct Case {
        int32_t bits, width, height, formatId;
    } cases[] = {
        {1, 13, 4, FLT_FORMAT_ILBM},        {2, 16, 3, FLT_FORMAT_ILBM_RAW},
        {3, 17, 5, FLT_FORMAT_ILBM},        {4, 40, 6, FLT_FORMAT_ILBM_MULTI},
        {5, 3, 2, FLT_FORMAT_ILBM_RAW},     {6, 65, 3, FLT_FORMAT_ILBM},
        {7, 100, 2, FLT_FORMAT_ILBM},       {8, 321, 4, FLT_FORMAT_ILBM},
        {8, 1, 1, FLT_FORMAT_ILBM_RAW},     {24, 37, 3, FLT_FORMAT_ILBM},
        {24, 64, 2, FLT_FORMAT_ILBM_RAW},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", format " + std::to_string(c.formatId));
        testhost::Reset();
        PageDescriptor d = WriteDescriptor(c.bits, c.width, c.height, c.formatId);
        WriteState state{};
        d.state = &state;

        // Rows with runs and noise; the fill bits behind the last pixel are 0.
        std::vector<Bytes> rows;
        for (int32_t y = 0; y < c.height; ++y) {
            Bytes row(size_t(d.rowBytes), 0);
            const size_t pixelBits = size_t(c.width) * size_t(c.bits);
            const bool runs = y % 2 == 0;
            for (size_t bit = 0; bit < pixelBits; ++bit)
                if (runs ? (bit / 29) % 2 == 0 : (random() & 1) != 0)
                    row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            rows.push_back(row);
        }
        const size_t colours = c.bits <= 8 ? size_t(1) << c.bits : 0;
        Bytes palette(8 + 4 * colours, 0);
        for (size_t i = 0; i < colours; ++i) {
            palette[8 + 4 * i] = uint8_t(random());
            palette[9 + 4 * i] = uint8_t(random());
            palette[10 + 4 * i] = uint8_t(random());
        }

        const HostFile file = OpenEmpty("page.iff");
        Bytes rowBuffer(size_t(d.rowBytes)), body(size_t(d.bodyRowBytes));
        RowBuffers buffers{rowBuffer.data(), body.data()};
        OpArgs paletteArgs{};
        paletteArgs.descriptor = &d;
        paletteArgs.data = palette.data();
        OpArgs rowArgs{};
        rowArgs.descriptor = &d;
        rowArgs.data = &buffers;
        ASSERT_EQ(WriteDispatch(OP_WRITE_HEADER, file, &d), FLT_SUCCESS);
        ASSERT_EQ(WriteDispatch(OP_WRITE_PALETTE, file, &paletteArgs), FLT_SUCCESS);
        ASSERT_EQ(WriteDispatch(OP_BEGIN_WRITE_ROWS, file, &rowArgs), FLT_SUCCESS);
        for (int32_t y = 0; y < c.height; ++y) {
            rowBuffer = rows[size_t(y)];
            buffers.row = rowBuffer.data();
            rowArgs.row = y + 1;
            ASSERT_EQ(WriteDispatch(OP_WRITE_ROW, file, &rowArgs), FLT_SUCCESS);
        }
        ASSERT_EQ(WriteDispatch(OP_END_WRITE_ROWS, file, &rowArgs), FLT_SUCCESS);
        HostClose(file);

        HostBitmap bitmap = testhost::MakeBitmap(c.width, c.height, c.bits);
        unittest::RowSink loaded;
        loaded.keep = size_t(d.rowBytes);
        LoadRequest request = unittest::LoadInto("page.iff", &bitmap, &loaded);
        ASSERT_EQ(fltLoad(&request), FLT_SUCCESS);
        EXPECT_EQ(loaded.rows, rows);
        const std::vector<PaletteEntry> &got = testhost::Record(&bitmap).palette;
        if (c.bits <= 8) {
            ASSERT_EQ(got.size(), colours);
            for (size_t i = 0; i < colours; ++i) {
                EXPECT_EQ(got[i].blue, palette[8 + 4 * i]) << i;
                EXPECT_EQ(got[i].green, palette[9 + 4 * i]) << i;
                EXPECT_EQ(got[i].red, palette[10 + 4 * i]) << i;
            }
        }
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

}  // namespace
