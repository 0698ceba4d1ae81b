// The test host's files, faults and ledger behave as a host does: the other
// tests trust it to tell a leak or a lost byte from a working module.
#include <gtest/gtest.h>

#include "files/ilbm_builder.h"
#include "test_host/test_host.h"

namespace {

using testhost::Bytes;
using testhost::Call;

class TestHostTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
    void TearDown() override { testhost::Reset(); }
};

TEST_F(TestHostTest, OpenFlags) {
    testhost::PutFile("a", Bytes{1, 2, 3});
    EXPECT_EQ(HostOpen("missing", HOST_OPEN_BINARY, HOST_PERMIT_READ), -1);
    EXPECT_FALSE(testhost::HasFile("missing"));

    HostFile ro = HostOpen("a", HOST_OPEN_BINARY, HOST_PERMIT_READ);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(HostWrite(ro, "x", 1), -1);  // read only
    HostClose(ro);

    HostFile made = HostOpen("b", 0x8302, HOST_PERMIT_WRITE);
    ASSERT_GE(made, 0);
    EXPECT_TRUE(testhost::HasFile("b"));
    HostClose(made);

    HostFile cut = HostOpen("a", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE | HOST_OPEN_TRUNCATE,
                            HOST_PERMIT_WRITE);
    ASSERT_GE(cut, 0);
    EXPECT_EQ(HostSeek(cut, 0, HOST_SEEK_END), 0);
    HostClose(cut);
    EXPECT_EQ(testhost::OpenHandles(), 0);
    EXPECT_EQ(HostClose(cut), -1);
    EXPECT_EQ(testhost::BadReleases(), 1);
}

TEST_F(TestHostTest, SeekWriteAndCut) {
    testhost::PutFile("f", Bytes{1, 2, 3, 4});
    HostFile f = HostOpen("f", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
    ASSERT_GE(f, 0);
    EXPECT_EQ(HostSeek(f, 6, HOST_SEEK_SET), 6);  // past the end
    EXPECT_EQ(HostWrite(f, "\x9", 1), 1);
    EXPECT_EQ(testhost::GetFile("f"), (Bytes{1, 2, 3, 4, 0, 0, 9}));
    EXPECT_EQ(HostSeek(f, -5, HOST_SEEK_END), 2);
    EXPECT_EQ(HostWrite(f, nullptr, 0), 0);  // cut here
    EXPECT_EQ(testhost::GetFile("f"), (Bytes{1, 2}));
    uint8_t b[4];
    EXPECT_EQ(HostSeek(f, 1, HOST_SEEK_SET), 1);
    EXPECT_EQ(HostRead(f, b, 4), 1);
    EXPECT_EQ(HostRead(f, b, 4), 0);
    EXPECT_EQ(HostSeek(f, -1, HOST_SEEK_SET), -1);
    EXPECT_EQ(HostSeek(f, INT32_MAX, HOST_SEEK_SET), INT32_MAX);
    EXPECT_EQ(HostSeek(f, 1, HOST_SEEK_CUR), -1);  // beyond a 32-bit offset
    EXPECT_EQ(HostWrite(f, "x", 1), 0);            // nothing fits after the largest offset
    HostClose(f);
}

TEST_F(TestHostTest, DiskLimitMakesWritesShort) {
    testhost::PutFile("other", Bytes(6, 0));
    HostFile f = HostOpen("f", 0x8302, HOST_PERMIT_WRITE);
    testhost::SetDiskLimit(10);
    EXPECT_EQ(HostWrite(f, "abcdef", 6), 4);
    EXPECT_EQ(HostSeek(f, 0, HOST_SEEK_SET), 0);
    EXPECT_EQ(HostWrite(f, "xy", 2), 2);  // overwriting needs no room
    HostClose(f);
    EXPECT_EQ(testhost::GetFile("f"), (Bytes{'x', 'y', 'c', 'd'}));
}

TEST_F(TestHostTest, FaultPlan) {
    testhost::PutFile("f", Bytes(100, 7));
    HostFile f = HostOpen("f", HOST_OPEN_BINARY, HOST_PERMIT_READ);
    uint8_t b[100];
    struct Case {
        bool persistent, shortTransfer;
        int32_t third, fourth;
    } cases[] = {{false, false, -1, 10}, {true, false, -1, -1}, {false, true, 5, 10}, {true, true, 5, 5}};
    for (const Case &c : cases) {
        HostSeek(f, 0, HOST_SEEK_SET);
        testhost::InjectFault(Call::Read, 3, c.persistent, c.shortTransfer);
        EXPECT_EQ(HostRead(f, b, 10), 10);
        EXPECT_EQ(HostRead(f, b, 10), 10);
        EXPECT_FALSE(testhost::FaultFired());
        EXPECT_EQ(HostRead(f, b, 10), c.third);
        EXPECT_EQ(HostRead(f, b, 10), c.fourth);
        EXPECT_TRUE(testhost::FaultFired());
        testhost::ClearFaults();
    }
    testhost::InjectFault(Call::Alloc, 1);
    EXPECT_EQ(HostAlloc(4), nullptr);
    testhost::InjectFault(Call::FixedPalette, 1);
    EXPECT_EQ(HostGetFixedPalette(4), nullptr);
    testhost::InjectFault(Call::Open, 1);
    EXPECT_EQ(HostOpen("f", HOST_OPEN_BINARY, HOST_PERMIT_READ), -1);
    testhost::ClearFaults();
    HostClose(f);
    EXPECT_EQ(testhost::Ledger(), "");
}

TEST_F(TestHostTest, LedgerAndPalettes) {
    auto *block = static_cast<uint8_t *>(HostAlloc(300));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[299], testhost::kFreshByte);
    PaletteEntry *grey = HostGetFixedPalette(2);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey[1].red, 85);
    EXPECT_EQ(grey[3].blue, 255);
    EXPECT_EQ(grey[3].zero, 0);
    EXPECT_EQ(HostGetFixedPalette(0), nullptr);
    EXPECT_EQ(HostGetFixedPalette(9), nullptr);
    EXPECT_EQ(testhost::LiveBlocks(), 1);
    EXPECT_EQ(testhost::LivePalettes(), 1);
    EXPECT_EQ(testhost::LargestAllocation(), 300);
    HostFree(grey);  // the wrong release
    EXPECT_EQ(testhost::BadReleases(), 1);
    HostFreePalette(grey);
    HostFree(block);
    HostFree(block);
    EXPECT_EQ(testhost::BadReleases(), 2);
    EXPECT_EQ(testhost::LiveBlocks() + testhost::LivePalettes(), 0);

    HostBitmap bitmap = testhost::MakeBitmap(10, 2, 4);
    EXPECT_EQ(bitmap.rowBytes, 8);
    const PaletteEntry two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    EXPECT_EQ(HostSetBitmapPalette(&bitmap, two, 2), FLT_SUCCESS);
    EXPECT_EQ(HostSetBitmapPalette(&bitmap, nullptr, 0), FLT_SUCCESS);
    EXPECT_EQ(testhost::Record(&bitmap).paletteCalls, 2);
    EXPECT_TRUE(testhost::Record(&bitmap).paletteWasNull);
    HostSetBitmapOrder(0, &bitmap, bitmap.handle, -1);
    EXPECT_EQ(bitmap.rowOrder, -1);
}

TEST(BuilderTest, PackByteRun1) {
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{}, {}},
        {{5}, {0, 5}},
        {{5, 5}, {0xFF, 5}},
        {{1, 2, 3, 3, 3, 4}, {1, 1, 2, 0xFE, 3, 0, 4}},
        {Bytes(130, 9), {0x81, 9, 0xFF, 9}},
    };
    for (const Case &c : cases) EXPECT_EQ(ilbmtest::PackByteRun1(c.in), c.out);
    Bytes noise;
    for (int i = 0; i < 200; ++i) noise.push_back(uint8_t(i));
    Bytes packed = ilbmtest::PackByteRun1(noise);
    ASSERT_EQ(packed.size(), 202u);
    EXPECT_EQ(packed[0], 127);
    EXPECT_EQ(packed[129], 71);
}

TEST(BuilderTest, BodyLayout) {
    ilbmtest::Page page;
    page.width = 3;
    page.height = 1;
    page.planes = 2;
    page.masking = 1;
    page.pixels = {1, 2, 3};
    // Plane 0: pixels 0 and 2; plane 1: pixels 1 and 2; mask: all three.
    EXPECT_EQ(ilbmtest::BodyData(page), (Bytes{0xA0, 0, 0x60, 0, 0xE0, 0}));
    page.compression = 1;
    EXPECT_EQ(ilbmtest::BodyData(page), (Bytes{1, 0xA0, 0, 1, 0x60, 0, 1, 0xE0, 0}));
    page.runsAcrossPlanes = true;
    EXPECT_EQ(ilbmtest::BodyData(page), (Bytes{5, 0xA0, 0, 0x60, 0, 0xE0, 0}));
    Bytes chunk = ilbmtest::Chunk("ODD ", Bytes(5, 1));
    EXPECT_EQ(chunk.size(), 14u);
    EXPECT_EQ(chunk[7], 5);
    EXPECT_EQ(chunk[13], 0);
}

}  // namespace
