// ByteRun1 decoding of one BODY row: runs, their failures, the read-ahead
// and the give-back that leaves the file on the next row's first byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ilbm/read/ilbm_read.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using testhost::Call;

// A page's sizes as the decoder reads them.
PageDescriptor Shape(int planes, int width, bool masked) {
    PageDescriptor d{};
    d.bitsPerPixel = planes;
    d.bytesPerPlaneRow = PlaneRowBytes(width);
    d.bodyRowBytes = (planes + (masked ? 1 : 0)) * d.bytesPerPlaneRow;
    return d;
}

class ByteRun1DecodeTest : public unittest::OpenFileTest {
protected:
    // Puts bytes into a file and opens it at `start`.
    void Open(const Bytes &bytes, int32_t start = 0) {
        file_ = unittest::PutAndOpen("body", bytes);
        ASSERT_GE(file_, 0);
        ASSERT_EQ(HostSeek(file_, start, HOST_SEEK_SET), start);
    }
    int32_t Position() { return HostSeek(file_, 0, HOST_SEEK_CUR); }
};

// One row from a stream that sits at offset 3 of the file, so that a
// give-back past the row's start would show. The page has 2 planes of 2
// bytes: count 4, read-ahead 13 bytes.
TEST_F(ByteRun1DecodeTest, Runs) {
    const Bytes lead = {0x11, 0x22, 0x33};
    struct Case {
        const char *name;
        Bytes stream;  // to the end of the file
        int32_t count;
        int32_t result;
        Bytes out;         // the bytes produced, also after a failure
        int32_t consumed;  // bytes of the stream the file has moved over
    } cases[] = {
        {"literal", {0x03, 1, 2, 3, 4, 0xEE, 0xEE}, 4, FLT_SUCCESS, {1, 2, 3, 4}, 5},
        {"replicate", {0xFD, 0x77, 0xEE}, 4, FLT_SUCCESS, {0x77, 0x77, 0x77, 0x77}, 2},
        {"literal then replicate", {0x00, 9, 0xFE, 5, 0xEE}, 4, FLT_SUCCESS, {9, 5, 5, 5}, 4},
        {"-128 does nothing", {0x80, 0xFF, 0x55, 0x80, 0x01, 9, 8, 0x80}, 4, FLT_SUCCESS,
         {0x55, 0x55, 9, 8}, 7},
        {"run across plane rows", {0x02, 1, 2, 3, 0x00, 4}, 4, FLT_SUCCESS, {1, 2, 3, 4}, 6},
        {"row ending at the end of the file", {0x01, 7, 8, 0xFF, 6}, 4, FLT_SUCCESS,
         {7, 8, 6, 6}, 5},
        {"count 0 reads nothing", {0x03, 1, 2, 3, 4}, 0, FLT_SUCCESS, {}, 0},
        {"count 0 at the end of the file", {}, 0, FLT_SUCCESS, {}, 0},
        {"literal cut by the end of the file", {0x00, 9, 0x02, 1, 2}, 4, FLT_ERR_DATA_OVERRUN,
         {9}, 2},
        {"replicate without its data byte", {0x01, 9, 8, 0xFF}, 4, FLT_ERR_DATA_OVERRUN, {9, 8}, 3},
        {"stream ends before the row", {0x00, 9}, 4, FLT_ERR_DATA_OVERRUN, {9}, 2},
        {"literal one byte too long", {0x00, 9, 0x03, 1, 2, 3, 4}, 4, FLT_ERR_FORMAT, {9}, 2},
        {"replicate one byte too long", {0xFE, 1, 0xFE, 2}, 4, FLT_ERR_FORMAT, {1, 1, 1}, 2},
        // the run is both too long and cut short: the row's bound comes first
        {"overshoot with missing input", {0x04, 1, 2}, 4, FLT_ERR_FORMAT, {}, 0},
        {"end of file", {}, 4, FLT_ERR_NO_DATA, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        Open(ilbmtest::Concat({lead, c.stream}), 3);
        const PageDescriptor d = Shape(2, 16, false);
        Bytes out(8, 0xCD);
        EXPECT_EQ(DecodeByteRun1Row(&d, file_, out.data(), c.count), c.result);
        Bytes expected = c.out;
        expected.resize(8, 0xCD);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(Position(), 3 + c.consumed);
        // One read a row; a row of no bytes needs none.
        EXPECT_EQ(testhost::Calls(Call::Read), c.count == 0 ? 0 : 1);
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

TEST_F(ByteRun1DecodeTest, HostFailures) {
    const PageDescriptor d = Shape(1, 16, false);
    Bytes out(2, 0xCD);
    struct Case {
        const char *name;
        Call call;
        int32_t result;
    } cases[] = {
        {"read fails", Call::Read, FLT_ERR_READ},
        {"no work buffer", Call::Alloc, FLT_ERR_NO_WORK_BUFFER},
        {"give-back fails", Call::Seek, FLT_ERR_SEEK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        Open({0x01, 1, 2, 0xEE});
        testhost::InjectFault(c.call, 1);
        EXPECT_EQ(DecodeByteRun1Row(&d, file_, out.data(), 2), c.result);
        EXPECT_TRUE(testhost::FaultFired());
        testhost::ClearFaults();
        if (c.call == Call::Alloc) {
            EXPECT_EQ(testhost::Calls(Call::Read), 0);
            EXPECT_EQ(Position(), 0);
        }
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// Rows stored one after another decode in turn: each call reads ahead, gives
// back what belongs to the next row and leaves the file on its first control
// byte, up to the last row, for which fewer bytes than the read-ahead are
// left.
TEST_F(ByteRun1DecodeTest, RowAfterRow) {
    std::mt19937 random(1);
    // Rows as 1-byte literals: twice the row's length, the longest form a
    // plain encoder makes.
    auto oneByteLiterals = [](const Bytes &row) {
        Bytes out;
        for (uint8_t b : row) out.insert(out.end(), {0x00, b});
        return out;
    };
    struct Case {
        const char *name;
        int planes, width;
        bool masked;
        bool literals;  // every byte its own literal run
    } cases[] = {
        {"1 plane", 1, 37, false, false},
        {"5 planes", 5, 100, false, false},
        {"8 planes with mask", 8, 64, true, false},
        {"24 planes", 24, 20, false, false},
        {"3 planes, 1-byte literals", 3, 50, false, true},
        // a mask row makes the BODY row longer than the planes alone
        {"4 planes with mask, 1-byte literals", 4, 90, true, true},
        // incompressible rows as 128-byte literal runs: more control bytes
        // than the planes' share of the read-ahead leaves for the mask row
        {"1 plane with mask, wide", 1, 4000, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        const PageDescriptor d = Shape(c.planes, c.width, c.masked);
        const int height = 4;
        std::vector<Bytes> rows;
        Bytes stream;
        std::vector<int32_t> ends;
        for (int y = 0; y < height; ++y) {
            Bytes row(size_t(d.bodyRowBytes));
            uint8_t last = 0;
            for (size_t i = 0; i < row.size(); ++i) {
                // runs in the first rows, no two equal neighbours in the others
                if (y < 2 && i % 7 < 4) {
                    row[i] = last;
                } else {
                    do row[i] = uint8_t(random()); while (i > 0 && row[i] == row[i - 1]);
                }
                last = row[i];
            }
            const Bytes packed = c.literals ? oneByteLiterals(row) : ilbmtest::PackByteRun1(row);
            stream.insert(stream.end(), packed.begin(), packed.end());
            ends.push_back(int32_t(stream.size()));
            rows.push_back(row);
        }
        Open(stream);
        for (int y = 0; y < height; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            Bytes out(size_t(d.bodyRowBytes), 0xCD);
            const int32_t result = DecodeByteRun1Row(&d, file_, out.data(), d.bodyRowBytes);
            EXPECT_EQ(result, FLT_SUCCESS);
            if (result != FLT_SUCCESS) break;
            EXPECT_EQ(out, rows[size_t(y)]);
            EXPECT_EQ(Position(), ends[size_t(y)]);
        }
        if (Position() == ends.back()) {
            EXPECT_EQ(DecodeByteRun1Row(&d, file_, rows[0].data(), d.bodyRowBytes),
                      FLT_ERR_NO_DATA);
        }
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// A row whose compressed form is longer than the read-ahead cannot be
// decoded; the read-ahead is one read of twice the longer of the planes and
// the BODY row, and 5 bytes more.
TEST_F(ByteRun1DecodeTest, ReadAheadIsOneReadOfBoundedSize) {
    const PageDescriptor d = Shape(2, 16, true);  // planes 4 bytes, BODY row 6
    const int32_t readAhead = 2 * 6 + 5;
    Bytes stream;
    for (int i = 0; i < 5; ++i) stream.insert(stream.end(), {0x80});  // no-ops
    for (int i = 0; i < 6; ++i) stream.insert(stream.end(), {0x00, uint8_t(i)});
    ASSERT_EQ(int32_t(stream.size()), readAhead);
    Bytes tooLong = stream;
    tooLong.insert(tooLong.begin(), 0x80);
    for (const auto &[bytes, result] : {std::pair{stream, int32_t(FLT_SUCCESS)},
                                        std::pair{tooLong, int32_t(FLT_ERR_DATA_OVERRUN)}}) {
        testhost::Reset();
        Open(ilbmtest::Concat({bytes, Bytes(100, 0x7F)}));
        Bytes out(6, 0xCD);
        EXPECT_EQ(DecodeByteRun1Row(&d, file_, out.data(), 6), result);
        EXPECT_EQ(testhost::Calls(Call::Read), 1);
        EXPECT_EQ(testhost::LargestAllocation(), readAhead);
        CloseFile();
    }
}

}  // namespace
