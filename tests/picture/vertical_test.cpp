// BMHD compression 2: VDAT chunks in a BODY, their commands running down
// the columns of a plane, and planes that end early.
#include <gtest/gtest.h>

#include <vector>

#include "files/ilbm_builder.h"
#include "process/peers.h"
#include "vertical.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// A VDAT's data: the count word, the commands, the data words.
Bytes Vdat(const Bytes &commands, const Words &data) {
    Bytes b;
    b.push_back(uint8_t((commands.size() + 2) >> 8));
    b.push_back(uint8_t(commands.size() + 2));
    for (uint8_t c : commands) b.push_back(c);
    for (uint16_t w : data) {
        b.push_back(uint8_t(w >> 8));
        b.push_back(uint8_t(w));
    }
    return b;
}

// Every row of the plane as words, and the result of each row.
std::vector<Words> Rows(const Bytes &vdat, int32_t columns, int32_t height,
                        std::vector<int32_t> *results) {
    picture::VerticalPlane plane;
    EXPECT_EQ(picture::VerticalIndexPlane(vdat.data(), int32_t(vdat.size()), columns, height, &plane),
              FLT_SUCCESS);
    std::vector<Words> rows;
    Bytes out(2 * size_t(columns));
    for (int32_t y = 0; y < height; ++y) {
        results->push_back(picture::VerticalPlaneRow(&plane, out.data()));
        Words row;
        for (int32_t c = 0; c < columns; ++c) row.push_back(uint16_t(out[2 * c] << 8 | out[2 * c + 1]));
        rows.push_back(row);
    }
    uint8_t spare[8];
    EXPECT_EQ(picture::VerticalPlaneRow(&plane, spare), FLT_ERR_RANGE);
    return rows;
}

TEST(Vertical, CommandsRunDownTheColumns) {
    const int32_t ok = FLT_SUCCESS, cut = FLT_ERR_DATA_OVERRUN;
    struct Case {
        const char *name;
        Bytes vdat;
        std::vector<Words> rows;  // 2 columns, 3 rows
        std::vector<int32_t> results;
    };
    const std::vector<Case> cases = {
        {"repeat, short literal, counted literal",
         Vdat({2, 0xFF, 0}, {0xAAAA, 0xBBBB, 3, 0xC001, 0xC002, 0xC003}),
         {{0xAAAA, 0xC001}, {0xAAAA, 0xC002}, {0xBBBB, 0xC003}}, {ok, ok, ok}},
        {"a counted repeat across a column's end",
         Vdat({1, 1}, {4, 0x1111, 2, 0x2222}),
         {{0x1111, 0x1111}, {0x1111, 0x2222}, {0x1111, 0x2222}}, {ok, ok, ok}},
        {"words beyond the plane are ignored",
         Vdat({0x7F}, {0x5555}),
         {{0x5555, 0x5555}, {0x5555, 0x5555}, {0x5555, 0x5555}}, {ok, ok, ok}},
        {"commands that end early",
         Vdat({4}, {0x7777}),
         {{0x7777, 0x7777}, {0x7777, 0}, {0x7777, 0}}, {ok, cut, cut}},
        {"literal data that ends early",
         Vdat({0x80}, {0x0101, 0x0202, 0x0303, 0x0404}),
         {{0x0101, 0x0404}, {0x0202, 0}, {0x0303, 0}}, {ok, cut, cut}},
        {"nothing at all", Vdat({}, {}), {{0, 0}, {0, 0}, {0, 0}}, {cut, cut, cut}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> results;
        EXPECT_EQ(Rows(c.vdat, 2, 3, &results), c.rows);
        EXPECT_EQ(results, c.results);
    }
}

TEST(Vertical, VdatChunksAreFoundInTheBody) {
    const Bytes body = {'V', 'D', 'A', 'T', 0, 0, 0, 3, 0, 3, 2, 0,  // odd: a pad byte
                        'X', 'X', 'X', 'X', 0, 0, 0, 2, 9, 9,
                        'V', 'D', 'A', 'T', 0, 0, 0, 2, 0, 2};
    int32_t offsets[3], sizes[3], found = 0;
    EXPECT_EQ(picture::FindVdatChunks(body.data(), int32_t(body.size()), 2, offsets, sizes, &found),
              FLT_SUCCESS);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(offsets[0], 8);
    EXPECT_EQ(sizes[0], 3);
    EXPECT_EQ(offsets[1], 30);
    EXPECT_EQ(sizes[1], 2);
    EXPECT_EQ(picture::FindVdatChunks(body.data(), int32_t(body.size()), 3, offsets, sizes, &found),
              FLT_ERR_FORMAT);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(picture::FindVdatChunks(body.data(), int32_t(body.size()) - 1, 2, offsets, sizes, &found),
              FLT_ERR_FORMAT);
    EXPECT_EQ(found, 1);
}

TEST(Vertical, MalformedPlanesAreRefusedOrDamaged) {
    picture::VerticalPlane plane;
    const Bytes good = Vdat({2, 0xFF, 0}, {0xAAAA, 0xBBBB, 3, 0xC001, 0xC002, 0xC003});
    EXPECT_EQ(picture::VerticalIndexPlane(good.data(), 1, 2, 3, &plane), FLT_ERR_FORMAT);
    const Bytes over = {0, 9, 1, 2};  // count beyond the chunk
    EXPECT_EQ(picture::VerticalIndexPlane(over.data(), int32_t(over.size()), 2, 3, &plane),
              FLT_ERR_FORMAT);
    EXPECT_EQ(picture::VerticalIndexPlane(good.data(), int32_t(good.size()), 0, 3, &plane),
              FLT_ERR_RANGE);
    EXPECT_EQ(picture::VerticalIndexPlane(good.data(), int32_t(good.size()), 2, 0, &plane),
              FLT_ERR_RANGE);
    // Every cut of a good plane is refused or damaged, never read beyond.
    for (size_t n = 2; n < good.size(); ++n) {
        const Bytes part(good.begin(), good.begin() + long(n));
        const int32_t r = picture::VerticalIndexPlane(part.data(), int32_t(n), 2, 3, &plane);
        if (r != FLT_SUCCESS) {
            EXPECT_EQ(r, FLT_ERR_FORMAT);
            continue;
        }
        EXPECT_GE(plane.damagedRow, 0) << n;
        uint8_t row[4];
        for (int y = 0; y < 3; ++y) picture::VerticalPlaneRow(&plane, row);
    }
}

// One-plane pages of two columns (32 x 3) coded with each command, read by
// ffmpeg: the bits it shows are the words we give.
TEST(Vertical, FfmpegReadsCraftedPagesAsWeDo) {
    if (!testproc::HaveFfmpeg()) return testproc::ReportMissing("ffmpeg");
    const std::vector<Bytes> planes = {
        Vdat({2, 0xFF, 0}, {0xAAAA, 0xB00B, 3, 0xC001, 0x8002, 0x0FF3}),
        Vdat({1, 1}, {4, 0x1234, 2, 0xFEDC}),
        Vdat({0xFD, 0x03}, {0x0F0F, 0xF0F0, 0x1111, 0x8421}),
    };
    testproc::ScratchDir dir("ilbm-vertical");
    for (const Bytes &vdat : planes) {
        const Bytes file = ilbmtest::Form(
            "ILBM", {ilbmtest::Chunk("BMHD", ilbmtest::BmhdData(32, 3, 1, 0, 2)),
                     ilbmtest::Chunk("CMAP", ilbmtest::CmapData({{0, 0, 0}, {255, 255, 255}})),
                     ilbmtest::Chunk("BODY", ilbmtest::Chunk("VDAT", vdat))});
        const auto peer = testproc::DecodeWithFfmpeg(dir, dir.Put("v.iff", file), 32, 3);
        ASSERT_TRUE(peer.image) << peer.why;
        std::vector<int32_t> results;
        const std::vector<Words> rows = Rows(vdat, 2, 3, &results);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool set = (rows[size_t(y)][size_t(x / 16)] >> (15 - x % 16)) & 1;
                EXPECT_EQ(peer.image->rgb[3 * size_t(y * 32 + x)], set ? 255 : 0) << x << "," << y;
            }
    }
}

}  // namespace
