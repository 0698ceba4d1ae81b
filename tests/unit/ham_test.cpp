// Hold-and-modify decoding of one row of packed codes into red, green, blue
// pixels, and the fetch of one code from a packed row.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"
#include "reference/read_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes codes (one value per pixel) of `planes` bits with the given
// palette, of which the first paletteCount entries are the page's. Entries
// beyond paletteCount are there to show a read past the page's colours.
Bytes DecodeRow(int planes, const std::vector<uint32_t> &codes,
                const std::vector<PaletteEntry> &palette, int paletteCount) {
    const int width = int(codes.size());
    ReadState state{};
    state.bitMapHeader.nPlanes = uint8_t(planes);
    state.isHam = 1;
    std::vector<PaletteEntry> entries = palette;
    state.palette = entries.empty() ? nullptr : entries.data();
    state.paletteCount = paletteCount;
    PageDescriptor d{};
    d.state = &state;
    d.width = width;
    const Bytes packed = readref::PackValues(codes, planes, (width + 3) & ~3);
    Bytes row(size_t(3 * width) + 4, 0xCD);
    std::vector<uint8_t *> pixels;
    for (int x = 0; x < width; ++x) pixels.push_back(row.data() + 3 * x);
    EXPECT_EQ(DecodeHamRow(&d, packed.data(), pixels.data()), FLT_SUCCESS);
    EXPECT_EQ(Bytes(row.end() - 4, row.end()), Bytes(4, 0xCD)) << "wrote beyond the row";
    row.resize(size_t(3 * width));
    return row;
}

std::vector<PaletteEntry> Palette(int n) {
    std::vector<PaletteEntry> palette;
    for (int i = 0; i < n; ++i)
        palette.push_back(PaletteEntry{uint8_t(3 * i + 1), uint8_t(5 * i + 2), uint8_t(7 * i + 3), 0});
    return palette;
}

TEST(HamTest, Rules) {
    const std::vector<PaletteEntry> sixteen = Palette(16);
    // palette entry 5: blue 16, green 27, red 38
    std::vector<PaletteEntry> four = Palette(4);
    four.resize(64, PaletteEntry{0xEE, 0xEE, 0xEE, 0});  // not the page's colours
    struct Case {
        const char *name;
        int planes;
        std::vector<uint32_t> codes;
        std::vector<PaletteEntry> palette;
        int paletteCount;
        Bytes rgb;
    } cases[] = {
        {"HAM6 modify at x = 0 starts from black", 6, {0x2F}, sixteen, 16, {0xF0, 0, 0}},
        // red 0x37 from the palette, then red's upper bits become 0xA
        {"HAM6 red 0x37 modified by 0xA", 6, {0x01, 0x2A},
         std::vector<PaletteEntry>{{0, 0, 0, 0}, {0, 0, 0x37, 0}}, 2, {0x37, 0, 0, 0xA7, 0, 0}},
        {"HAM6 set gives the palette colour", 6, {0x05}, sixteen, 16, {38, 27, 16}},
        {"HAM6 blue and green", 6, {0x05, 0x1F, 0x33}, sixteen, 16,
         {38, 27, 16, 38, 27, 0xF0, 38, 0x3B, 0xF0}},
        // green 0x01 from the palette, then control 3 with data 0x3F
        {"HAM8 green 0x01 modified by 0x3F", 8, {0x01, 0xFF},
         std::vector<PaletteEntry>{{0, 0, 0, 0}, {0, 0x01, 0, 0}}, 2, {0, 0x01, 0, 0, 0xFD, 0}},
        {"HAM8 modify blue and red", 8, {0x03, 0x40, 0xBF}, sixteen, 16,
         {24, 17, 10, 24, 17, 0x02, 0xFC, 17, 0x02}},
        // bit 7 of a 7-bit code is always 0: control is bit 6 alone
        {"7 planes follow HAM8 rules", 7, {0x7F, 0x05}, sixteen, 16, {0, 0, 0xFC, 38, 27, 16}},
        {"set beyond the page's colours is black", 6, {0x2F, 0x09, 0x03}, four, 4,
         {0xF0, 0, 0, 0, 0, 0, 24, 17, 10}},
        {"HAM8 set beyond the page's colours is black", 8, {0x3F, 0x04}, four, 4,
         {0, 0, 0, 0, 0, 0}},
        {"no palette at all", 6, {0x00, 0x1C}, {}, 0, {0, 0, 0, 0, 0, 0xC0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeRow(c.planes, c.codes, c.palette, c.paletteCount), c.rgb);
    }
}

TEST(HamTest, WidthZeroWritesNothing) {
    ReadState state{};
    state.bitMapHeader.nPlanes = 6;
    PageDescriptor d{};
    d.state = &state;
    const uint8_t codes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(DecodeHamRow(&d, codes, nullptr), FLT_SUCCESS);
}

TEST(FetchPixelCodeTest, Codes) {
    const Bytes row = {0xB3, 0x5C, 0x0F, 0xE1};  // 10110011 01011100 00001111 11100001
    struct Case {
        int index, bits;
        uint8_t code;
    } cases[] = {
        {0, 1, 1}, {1, 1, 0}, {7, 1, 1}, {8, 1, 0},  {0, 3, 0x5},  {2, 3, 0x6},
        {1, 5, 0x0D}, {3, 5, 0x00}, {1, 6, 0x35}, {0, 8, 0xB3}, {3, 8, 0xE1}, {2, 7, 0x01},
        {5, 0, 0}, {1, -3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + ", bits " + std::to_string(c.bits));
        EXPECT_EQ(FetchPixelCode(row.data(), c.index, c.bits), c.code);
    }
    std::mt19937 random(7);
    Bytes noise(64);
    for (uint8_t &b : noise) b = uint8_t(random());
    for (int bits = 1; bits <= 8; ++bits)
        for (int index = 0; index * bits + bits <= 64 * 8; ++index)
            ASSERT_EQ(FetchPixelCode(noise.data(), index, bits),
                      readref::FetchPixelCode(noise, index, bits))
                << "index " << index << ", bits " << bits;
}

}  // namespace
