// The layout functions: word swapping of chunk headers, padded sizes, row
// sizes and the forward skip that never wraps.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/frame.h"
#include "test_host/fault_loop.h"
#include "test_host/test_host.h"
#include "ilbm/format/format.h"

namespace {

using testhost::Bytes;

TEST(SwapLongsTest, ReversesWholeWordsOnly) {
    struct Case {
        Bytes in;
        Bytes out;
    } cases[] = {
        {{'F', 'O', 'R', 'M', 0, 0, 1, 0, 'I', 'L', 'B', 'M'},
         {'M', 'R', 'O', 'F', 0, 1, 0, 0, 'M', 'B', 'L', 'I'}},
        {{1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},
        {{1, 2, 3}, {1, 2, 3}},
        {{}, {}},
        {{1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 5, 6, 7}},
    };
    for (Case &c : cases) {
        Bytes buffer = c.in;
        SwapLongs(buffer.data(), int32_t(buffer.size()));
        EXPECT_EQ(buffer, c.out);
    }
}

TEST(SwapLongsTest, HeaderReadsAsHostWords) {
    const uint8_t bytes[12] = {'F', 'O', 'R', 'M', 0, 0, 1, 0, 'I', 'L', 'B', 'M'};
    ChunkWords words = DecodeChunkHeader(bytes, 12);
    EXPECT_EQ(words.id, ID_FORM);
    EXPECT_EQ(words.id, 0x464F524Du);
    EXPECT_EQ(words.size, 256u);
    EXPECT_EQ(words.type, ID_ILBM);
    // An 8-byte header has no type; nothing beyond it is read.
    words = DecodeChunkHeader(bytes, 8);
    EXPECT_EQ(words.size, 256u);
    EXPECT_EQ(words.type, 0u);
    EXPECT_EQ(ID_CAT, ChunkId('C', 'A', 'T', ' '));
}

TEST(FormatSizesTest, PaddingAndRows) {
    EXPECT_EQ(PaddedSize(5), 6);
    EXPECT_EQ(PaddedSize(6), 6);
    EXPECT_EQ(PaddedSize(0xFFFFFFFFu), int64_t(1) << 32);
    struct Row {
        int32_t width;
        int32_t planeRow;
    } rows[] = {{0, 0}, {1, 2}, {16, 2}, {17, 4}, {320, 40}, {64000, 8000}};
    for (const Row &r : rows) EXPECT_EQ(PlaneRowBytes(r.width), r.planeRow) << r.width;
    EXPECT_EQ(PackedRowBytes(17, 1), 4u);
    EXPECT_EQ(PackedRowBytes(10, 1), 4u);
    EXPECT_EQ(PackedRowBytes(320, 24), 960u);
    EXPECT_EQ(PackedRowBytes(5, 5), 4u);
    // Taken in 32 bits, as the image size is.
    EXPECT_EQ(PackedRowBytes(0x80000000u, 2), 0u);
}

TEST(FormatSizesTest, BigEndianFields) {
    uint8_t b[4];
    PutBigEndian32(b, 0x01020304u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(GetBigEndian32(b), 0x01020304u);
    PutBigEndian16(b, 0xFA00u);
    EXPECT_EQ(GetBigEndian16(b), 0xFA00u);
}

class SkipBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::Reset();
        testhost::PutFile("f", Bytes(100, 0));
        file = HostOpen("f", HOST_OPEN_BINARY, HOST_PERMIT_READ);
        ASSERT_GE(file, 0);
        ASSERT_EQ(HostSeek(file, 40, HOST_SEEK_SET), 40);
    }
    void TearDown() override { HostClose(file); }
    HostFile file = -1;
};

TEST_F(SkipBytesTest, MovesWithoutWrapping) {
    struct Case {
        int64_t skip;
        int32_t position;
    } cases[] = {
        {0, 40},
        {10, 50},
        {-4, 36},
        {-40, 0},
        {-41, -1},                                  // before the start
        {200, 240},                                 // past the end is allowed
        {0xFFFFFFF8ll, 100},                        // beyond 32-bit offsets: the end
        {int64_t(INT32_MAX) - 39, 100},             // one beyond the largest offset
        {int64_t(INT32_MAX) - 40, INT32_MAX},       // exactly the largest offset
        {-(int64_t(1) << 33), -1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(HostSeek(file, 40, HOST_SEEK_SET), 40);
        EXPECT_EQ(SkipBytes(file, c.skip), c.position) << c.skip;
    }
}

// Whichever seek fails, once or from then on, the skip reports -1: within
// 32-bit offsets and beyond them (which go to the end).
TEST(SkipBytes, FailedSeekIsReported) {
    for (int64_t skip : {int64_t(4), int64_t(0xFFFFFFF8ll)}) {
        SCOPED_TRACE(skip);
        testhost::FaultSweep sweep;
        sweep.calls = {testhost::Call::Seek};
        sweep.modes = {testhost::FaultMode::Once, testhost::FaultMode::FromThenOn};
        HostFile file = -1;
        int32_t position = 0;
        testhost::EveryFailingCall(
            sweep,
            [&] {
                testhost::PutFile("f", Bytes(100, 0));
                file = HostOpen("f", HOST_OPEN_BINARY, HOST_PERMIT_READ);
                ASSERT_EQ(HostSeek(file, 40, HOST_SEEK_SET), 40);
            },
            [&] { return position = SkipBytes(file, skip); },
            [&](int32_t, const testhost::FaultRun &run) {
                HostClose(file);
                EXPECT_EQ(position, run.fired ? -1 : (skip == 4 ? 44 : 100));
            });
    }
}

}  // namespace
