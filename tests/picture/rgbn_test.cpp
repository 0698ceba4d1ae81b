// RGB8 and RGBN runs (compression 4): runs across rows, extended counts,
// genlock, and feeding the BODY in pieces of any size.
#include <gtest/gtest.h>

#include <vector>

#include "rgbn.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba &) const = default;
};

// Expands the whole page, feeding `piece` bytes at a time (0: all at once).
// Returns the result of the last row call and the rows given.
int32_t Expand(bool rgb8, int32_t width, int32_t height, const Bytes &body, size_t piece,
               std::vector<std::vector<Rgba>> *rows) {
    picture::RgbnExpander e;
    EXPECT_EQ(picture::RgbnStart(&e, rgb8, width, height), FLT_SUCCESS);
    size_t at = 0;
    int32_t r = FLT_SUCCESS;
    std::vector<Rgba> row(static_cast<size_t>(width));
    while (int32_t(rows->size()) < height) {
        const size_t n = piece ? std::min(piece, body.size() - at) : body.size() - at;
        int32_t used = 0;
        r = picture::RgbnExpandRow(&e, body.data() + at, int32_t(n), &used,
                                   reinterpret_cast<uint8_t *>(row.data()));
        at += size_t(used);
        if (r == FLT_SUCCESS) {
            rows->push_back(row);
        } else if (r != FLT_ERR_DATA_OVERRUN || at >= body.size()) {
            break;
        }
    }
    return r;
}

TEST(Rgbn, RunsFillRowsAndCarryOnIntoTheNext) {
    const Rgba red{200, 10, 20, 255}, see{1, 2, 3, 0}, grey{9, 9, 9, 255}, blue{0, 0, 250, 255};
    struct Case {
        const char *name;
        bool rgb8;
        int32_t width, height;
        Bytes body;
        std::vector<std::vector<Rgba>> rows;
    };
    const std::vector<Case> cases = {
        {"RGB8: a run of 5 over rows of 3, then a genlock pixel", true, 3, 2,
         {200, 10, 20, 5, 1, 2, 3, 0x81},
         {{red, red, red}, {red, red, see}}},
        {"RGB8: count in the next byte, then in the next word", true, 2, 3,
         {200, 10, 20, 0, 3, 9, 9, 9, 0, 0, 0, 3},
         {{red, red}, {red, grey}, {grey, grey}}},
        {"RGB8: an extended count of 0 gives nothing", true, 2, 1,
         {0, 0, 250, 0, 0, 0, 0, 0, 0, 0, 2},
         {{Rgba{0, 0, 0, 255}, Rgba{0, 0, 0, 255}}}},
        {"RGB8: runs past the last row are ignored", true, 1, 1, {0, 0, 250, 0x7F, 0xFF}, {{blue}}},
        {"RGBN: 4-bit colour times 17, 3-bit counts", false, 2, 2,
         {0xF0, 0x13, 0x12, 0x3A},
         {{Rgba{255, 0, 17, 255}, Rgba{255, 0, 17, 255}}, {Rgba{255, 0, 17, 255}, Rgba{17, 34, 51, 0}}}},
        {"RGBN: extended counts", false, 3, 2, {0xF0, 0x10, 4, 0x00, 0x00, 0, 0, 2},
         {{Rgba{255, 0, 17, 255}, Rgba{255, 0, 17, 255}, Rgba{255, 0, 17, 255}},
          {Rgba{255, 0, 17, 255}, Rgba{0, 0, 0, 255}, Rgba{0, 0, 0, 255}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t piece : {size_t(0), size_t(1), size_t(3)}) {
            std::vector<std::vector<Rgba>> rows;
            EXPECT_EQ(Expand(c.rgb8, c.width, c.height, c.body, piece, &rows), FLT_SUCCESS);
            EXPECT_EQ(rows, c.rows) << "pieces of " << piece;
        }
    }
}

TEST(Rgbn, ShortDataAndExtraCallsAreReported) {
    picture::RgbnExpander e;
    EXPECT_EQ(picture::RgbnStart(&e, true, 0, 1), FLT_ERR_RANGE);
    EXPECT_EQ(picture::RgbnStart(&e, true, 1, 70000), FLT_ERR_RANGE);
    // Every cut of a two-row body runs out; nothing beyond it is read.
    const Bytes body = {200, 10, 20, 0, 0, 0, 4};
    for (size_t n = 0; n < body.size(); ++n) {
        std::vector<std::vector<Rgba>> rows;
        EXPECT_EQ(Expand(true, 2, 2, Bytes(body.begin(), body.begin() + long(n)), 0, &rows),
                  FLT_ERR_DATA_OVERRUN)
            << n;
    }
    ASSERT_EQ(picture::RgbnStart(&e, false, 1, 1), FLT_SUCCESS);
    uint8_t row[4];
    int32_t used = 0;
    const uint8_t word[] = {0xFF, 0xF1};
    EXPECT_EQ(picture::RgbnExpandRow(&e, word, 2, &used, row), FLT_SUCCESS);
    EXPECT_EQ(picture::RgbnExpandRow(&e, word, 2, &used, row), FLT_ERR_RANGE);
    EXPECT_EQ(used, 0);
}

}  // namespace
