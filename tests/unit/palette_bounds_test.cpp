// Colours beyond what a page's colour map provides: HAM set codes that name
// a colour the map does not hold, and a map cut short by the end of the file.
// Both give black, and nothing the module did not write reaches the host.
#include <gtest/gtest.h>

#include <cstring>

#include "ilbm/read/ilbm_read.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Rgb;

class PaletteBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
    void TearDown() override { EXPECT_EQ(testhost::Ledger(), ""); }
};

TEST_F(PaletteBoundsTest, HamSetCodeBeyondThePaletteIsBlack) {
    const std::vector<Rgb> four = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}};
    struct Case {
        const char *name;
        int planes;
        std::vector<uint32_t> codes;
        Bytes rgb;
    } cases[] = {
        {"HAM6", 6, {0x09, 0x2F, 0x02, 0x0F, 0x13}, {0, 0, 0, 0xF0, 0, 0, 70, 80, 90, 0, 0, 0, 0, 0, 0x30}},
        {"HAM8", 8, {0x3F, 0xBF, 0x03, 0x04}, {0, 0, 0, 0xFC, 0, 0, 1, 2, 3, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ilbmtest::Page page = ilbmtest::PageOf(int(c.codes.size()), 1, c.planes, 1);
        page.cmap = four;
        page.camg = 0x800;
        page.pixels = c.codes;
        testhost::PutFile("ham.iff", ilbmtest::PageForm(page));
        HostBitmap bitmap = testhost::MakeBitmap(page.width, 1, 24);
        unittest::RowSink sink;
        sink.keep = c.rgb.size();
        LoadRequest request = unittest::LoadInto("ham.iff", &bitmap, &sink);
        ASSERT_EQ(fltLoad(&request), FLT_SUCCESS);
        ASSERT_EQ(sink.rows.size(), 1u);
        EXPECT_EQ(sink.rows[0], c.rgb);
        EXPECT_EQ(testhost::Record(&bitmap).palette.size(), 4u);
    }
}

// The file ends inside the colour map: the colours read are kept, the rest
// are black, and no byte of the palette is left as the host handed it out.
TEST_F(PaletteBoundsTest, ColourMapCutShortGivesBlack) {
    Bytes file(8, 'x');
    const Bytes data = {200, 100, 50, 9, 8, 7, 60, 61, 62, 77};  // 3 colours and one red
    file.insert(file.end(), data.begin(), data.end());
    HostFile handle = unittest::PutAndOpen("cut.iff", file);
    ASSERT_GE(handle, 0);
    ReadState state{};
    state.bitMapHeader.nPlanes = 4;
    state.cmapOffset = 8;
    state.cmapSize = 48;
    PageDescriptor descriptor{};
    descriptor.colourKind = FLT_COLOUR_MAPPED;
    descriptor.bitsPerPixel = 4;
    descriptor.state = &state;
    ASSERT_EQ(ReadPalette(handle, &descriptor), FLT_SUCCESS);
    HostClose(handle);
    ASSERT_EQ(state.paletteCount, 16);
    ASSERT_NE(state.palette, nullptr);
    const PaletteEntry *p = state.palette;
    EXPECT_EQ(p[0].red, 200);
    EXPECT_EQ(p[0].green, 100);
    EXPECT_EQ(p[0].blue, 50);
    EXPECT_EQ(p[2].blue, 62);
    EXPECT_EQ(p[3].red, 77);
    EXPECT_EQ(p[3].green, 0);
    EXPECT_EQ(p[3].blue, 0);
    for (int i = 4; i < 16; ++i) {
        EXPECT_EQ(p[i].red | p[i].green | p[i].blue | p[i].zero, 0) << "entry " << i;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(p);
    for (int i = 0; i < 64; ++i) EXPECT_NE(bytes[i], testhost::kFreshByte) << "byte " << i;
    HostFreePalette(state.palette);
}

}  // namespace
