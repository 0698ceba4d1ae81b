// Palette loading: CMAP colours as blue, green, red, 0 entries, the host's
// fixed palette for pages without a CMAP, and none for deep pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ilbm/read/ilbm_read.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using testhost::Call;

constexpr uint32_t kCmapAt = 8;

Bytes Colours(int n) {
    Bytes data;
    for (int i = 0; i < 3 * n; ++i) data.push_back(uint8_t(i * 7 + 1));
    return data;
}

// Palette entries as their bytes: blue, green, red, 0 for each.
Bytes Entries(const PaletteEntry *palette, int32_t count) {
    return unittest::PaletteBytes(palette, size_t(count));
}

class PaletteTest : public unittest::OpenFileTest {
protected:
    void TearDown() override {
        if (state_.palette) HostFreePalette(state_.palette);
        state_.palette = nullptr;
        OpenFileTest::TearDown();
    }

    // A file with the CMAP data at kCmapAt, and a page of `planes` planes
    // whose header reading found a CMAP of `cmapSize` bytes there (0: none).
    int32_t Read(int planes, int32_t colourKind, const Bytes &cmap, int32_t cmapSize) {
        file_ = unittest::PutAndOpen(
            "page.iff", ilbmtest::Concat({Bytes(kCmapAt, 'x'), cmap, ilbmtest::Chunk("BODY", {})}));
        state_.bitMapHeader.nPlanes = uint8_t(planes);
        state_.cmapOffset = cmapSize ? kCmapAt : 0;
        state_.cmapSize = cmapSize;
        d_.colourKind = colourKind;
        d_.bitsPerPixel = planes;
        d_.state = &state_;
        return ReadPalette(file_, &d_);
    }

    ReadState state_{};
    PageDescriptor d_{};
};

TEST_F(PaletteTest, TwoColoursAsBlueGreenRed) {
    ASSERT_EQ(Read(1, FLT_COLOUR_MAPPED, {10, 20, 30, 200, 150, 100}, 6), FLT_SUCCESS);
    const Bytes expected = {30, 20, 10, 0, 100, 150, 200, 0};
    EXPECT_EQ(Entries(state_.palette, state_.paletteCount), expected);
}

TEST_F(PaletteTest, CountFollowsTheColourMap) {
    struct Case {
        const char *name;
        int planes;
        int colours;     // stored in the file
        int32_t size;    // CMAP size as header reading rounded it
        int32_t count;   // entries expected
    } cases[] = {
        {"9 bytes stored as 10", 2, 3, 10, 3},
        {"4 planes, 256 colours", 4, 256, 768, 256},
        {"4 planes, 8 colours", 4, 8, 24, 8},
        {"HAM6, 16 colours", 6, 16, 48, 16},
        {"8 planes, 256 colours", 8, 256, 768, 256},
        // colour numbers of 8 planes reach 255 at most
        {"more than 256 colours", 8, 300, 900, 256},
        {"fewer than 3 bytes", 3, 0, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        state_ = ReadState{};
        Bytes data = Colours(c.colours);
        data.resize(size_t(c.size), 0);
        ASSERT_EQ(Read(c.planes, FLT_COLOUR_MAPPED, data, c.size), FLT_SUCCESS);
        ASSERT_EQ(state_.paletteCount, c.count);
        Bytes expected;
        for (size_t i = 0; i < size_t(c.count); ++i)
            expected.insert(expected.end(), {data[3 * i + 2], data[3 * i + 1], data[3 * i], 0});
        EXPECT_EQ(Entries(state_.palette, state_.paletteCount), expected);
        HostFreePalette(state_.palette);
        state_.palette = nullptr;
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// Without a CMAP: the host's fixed palette of 2^planes entries, HAM pages
// included; deep pages get none. Neither reads the file.
TEST_F(PaletteTest, FixedOrNone) {
    struct Case {
        const char *name;
        int planes;
        int32_t colourKind;
        int32_t count;
    } cases[] = {
        {"1 plane, fixed", 1, FLT_COLOUR_FIXED, 2},
        {"5 planes, fixed", 5, FLT_COLOUR_FIXED, 32},
        {"8 planes, fixed", 8, FLT_COLOUR_FIXED, 256},
        {"HAM6 without CMAP, fixed", 6, FLT_COLOUR_FIXED, 64},
        {"24 planes, none", 24, FLT_COLOUR_DIRECT, 0},
        {"12 planes, none", 12, FLT_COLOUR_MAPPED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        state_ = ReadState{};
        ASSERT_EQ(Read(c.planes, c.colourKind, {}, 0), FLT_SUCCESS);
        EXPECT_EQ(state_.paletteCount, c.count);
        EXPECT_EQ(testhost::Calls(Call::Read), 0);
        EXPECT_EQ(testhost::Calls(Call::Seek), 0);
        if (c.count == 0) {
            EXPECT_EQ(state_.palette, nullptr);
        } else {
            PaletteEntry *fixed = HostGetFixedPalette(c.planes);
            EXPECT_EQ(Entries(state_.palette, c.count), Entries(fixed, c.count));
            HostFreePalette(fixed);
            HostFreePalette(state_.palette);
            state_.palette = nullptr;
        }
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// A failed allocation gives -1, leaves no palette and keeps nothing.
TEST_F(PaletteTest, AllocationFailures) {
    struct Case {
        const char *name;
        Call call;
        int32_t colourKind;
    } cases[] = {
        {"palette memory", Call::AllocPalette, FLT_COLOUR_MAPPED},
        {"copy of the colour map", Call::Alloc, FLT_COLOUR_MAPPED},
        {"fixed palette", Call::FixedPalette, FLT_COLOUR_FIXED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        state_ = ReadState{};
        testhost::InjectFault(c.call, 1);
        EXPECT_EQ(Read(4, c.colourKind, Colours(16), 48), FLT_ERR_NO_MEMORY);
        EXPECT_TRUE(testhost::FaultFired());
        testhost::ClearFaults();
        EXPECT_EQ(state_.palette, nullptr);
        EXPECT_EQ(testhost::LivePalettes(), 0);
        EXPECT_EQ(testhost::LiveBlocks(), 0);
        EXPECT_EQ(testhost::BadReleases(), 0);
        CloseFile();
    }
}

}  // namespace
