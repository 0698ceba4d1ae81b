// Colour cycling: CRNG, CCRT and DRNG ranges, their rotation, and the
// timeline of one whole period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycling.h"
#include "picture_ids.h"

namespace {

using picture::CycleRange;
using Bytes = std::vector<uint8_t>;

Bytes Crng(int16_t rate, uint16_t flags, uint8_t low, uint8_t high) {
    return {0, 0, uint8_t(uint16_t(rate) >> 8), uint8_t(rate), uint8_t(flags >> 8), uint8_t(flags),
            low, high};
}

Bytes Ccrt(int16_t direction, uint8_t start, uint8_t end, int32_t seconds, int32_t micro) {
    auto b32 = [](int32_t v) {
        const uint32_t u = uint32_t(v);
        return Bytes{uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    };
    Bytes b{uint8_t(uint16_t(direction) >> 8), uint8_t(direction), start, end};
    for (const Bytes &p : {b32(seconds), b32(micro)}) b.insert(b.end(), p.begin(), p.end());
    b.push_back(0);
    b.push_back(0);
    return b;
}

std::vector<CycleRange> Ranges(const std::vector<std::pair<uint32_t, Bytes>> &chunks) {
    std::vector<CycleRange> ranges;
    for (const auto &[id, data] : chunks)
        EXPECT_EQ(picture::ParseCycleRange(id, data.data(), int32_t(data.size()), &ranges), FLT_SUCCESS);
    return ranges;
}

// Distinct colours: register i is (i, 255 - i, i / 2).
std::vector<IlbmColour> Palette() {
    std::vector<IlbmColour> p;
    for (int i = 0; i < 256; ++i) p.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255});
    return p;
}

// The register whose colour register r shows, as letters, low to high.
std::string Shown(const std::vector<IlbmColour> &palette, int low, int high) {
    std::string s;
    for (int r = low; r <= high; ++r) s += char('a' + palette[size_t(r)].red - low);
    return s;
}

TEST(Cycling, RangesParseWithTheirRatesAndDirections) {
    const auto ranges = Ranges({{picture::ID_CRNG, Crng(16384, 1, 4, 7)},
                                {picture::ID_CRNG, Crng(8192, 3, 9, 2)},
                                {picture::ID_CRNG, Crng(16384, 0, 0, 3)},
                                {picture::ID_CRNG, Crng(0, 1, 0, 3)},
                                {picture::ID_CCRT, Ccrt(-1, 1, 5, 0, 250000)},
                                {picture::ID_CCRT, Ccrt(0, 1, 5, 1, 0)}});
    ASSERT_EQ(ranges.size(), 6u);
    EXPECT_DOUBLE_EQ(ranges[0].StepsPerSecond(), 60.0);
    EXPECT_TRUE(ranges[0].Turns());
    EXPECT_FALSE(ranges[0].reverse);
    EXPECT_DOUBLE_EQ(ranges[1].StepsPerSecond(), 30.0);
    EXPECT_TRUE(ranges[1].reverse);
    EXPECT_EQ(ranges[1].low, 2);  // low and high given the other way round
    EXPECT_EQ(ranges[1].high, 9);
    EXPECT_FALSE(ranges[2].Turns());  // not active
    EXPECT_FALSE(ranges[3].Turns());  // no rate
    EXPECT_DOUBLE_EQ(ranges[4].StepsPerSecond(), 4.0);
    EXPECT_TRUE(ranges[4].reverse);
    EXPECT_FALSE(ranges[5].Turns());  // direction 0
}

TEST(Cycling, ForwardMovesEachColourUpAndReverseDown) {
    struct Case {
        uint16_t flags;
        int64_t turns;
        const char *shown;  // registers 2..5, which showed "abcd"
    };
    const std::vector<Case> cases = {
        {1, 0, "abcd"}, {1, 1, "dabc"}, {1, 2, "cdab"}, {1, 4, "abcd"}, {1, 5, "dabc"},
        {3, 1, "bcda"}, {3, 3, "dabc"}, {0, 1, "abcd"},
    };
    for (const Case &c : cases) {
        const auto ranges = Ranges({{picture::ID_CRNG, Crng(16384, c.flags, 2, 5)}});
        auto palette = Palette();
        const int64_t turns[] = {c.turns};
        picture::CyclePalette(ranges, turns, palette.data(), 256);
        EXPECT_EQ(Shown(palette, 2, 5), c.shown) << "flags " << c.flags << " turns " << c.turns;
        EXPECT_EQ(palette[1].red, 1);
        EXPECT_EQ(palette[6].red, 6);
    }
}

TEST(Cycling, LaterRangesTurnThePaletteTheEarlierOnesLeft) {
    // 0..3 forward one step, then 2..4 forward one step.
    const auto ranges = Ranges({{picture::ID_CRNG, Crng(16384, 1, 0, 3)},
                                {picture::ID_CRNG, Crng(16384, 1, 2, 4)}});
    auto palette = Palette();
    const auto turns = picture::CycleTurnsAll(ranges, 1);
    picture::CyclePalette(ranges, turns.data(), palette.data(), 256);
    // after the first: d a b c e; after the second on c e at 2..4 -> [b c e] -> [e b c]
    EXPECT_EQ(Shown(palette, 0, 4), "daebc");
    int16_t shown[256];
    picture::CycleRemap(ranges, turns.data(), shown, nullptr);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(shown[r], palette[size_t(r)].red);
}

// The example of DPaint IV's description of DRNG: cells
// [reg 1] [orange] [blue] [reg 2] [green] [yellow].
TEST(Cycling, DrngMovesColoursAndRegistersThroughItsCells) {
    const Bytes drng = {0,  5, 0x40, 0x00, 0, 1, 4, 2,       // min 0, max 5, 60 steps/s, active
                        1,  255, 128, 0,                        // orange
                        2,  0, 0, 255,                          // blue
                        4,  0, 255, 0,                          // green
                        5,  255, 255, 0,                        // yellow
                        0,  1,                                  // cell 0: register 1
                        3,  2};                                 // cell 3: register 2
    const auto ranges = Ranges({{picture::ID_DRNG, drng}});
    ASSERT_EQ(ranges[0].cells.size(), 6u);
    const IlbmColour orange{255, 128, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255},
        yellow{255, 255, 0, 255};
    const auto base = Palette();
    struct Case {
        int64_t t;
        IlbmColour reg1, reg2;
    };
    const std::vector<Case> cases = {{0, base[1], base[2]}, {1, yellow, blue},
                                     {2, green, orange},   {3, base[2], base[1]},
                                     {4, blue, yellow},    {5, orange, green},
                                     {6, base[1], base[2]}};
    for (const Case &c : cases) {
        auto palette = base;
        picture::CyclePalette(ranges, &c.t, palette.data(), 256);
        for (auto [got, want] : {std::pair{palette[1], c.reg1}, std::pair{palette[2], c.reg2}}) {
            EXPECT_EQ(got.red, want.red) << "t " << c.t;
            EXPECT_EQ(got.green, want.green) << "t " << c.t;
            EXPECT_EQ(got.blue, want.blue) << "t " << c.t;
        }
    }
}

TEST(Cycling, TimelineCoversOneWholePeriodOfEveryRange) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, Bytes>> chunks;
        int64_t periodTicks;
        uint64_t tickNum, tickDen;
        // turns of each range in each frame
        std::vector<std::vector<int64_t>> turns;
    };
    const std::vector<Case> cases = {
        {"one rate: lcm of 2 and 3 cells",
         {{picture::ID_CRNG, Crng(16384, 1, 0, 1)}, {picture::ID_CRNG, Crng(16384, 1, 4, 6)}},
         6, 1, 60,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"60 and 30 steps a second",
         {{picture::ID_CRNG, Crng(16384, 1, 0, 1)}, {picture::ID_CRNG, Crng(8192, 1, 4, 6)}},
         6, 1, 60,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"a still range in between",
         {{picture::ID_CRNG, Crng(16384, 1, 0, 2)}, {picture::ID_CRNG, Crng(16384, 0, 4, 6)}},
         3, 1, 60,
         {{0, 0}, {1, 0}, {2, 0}}},
        {"CCRT of a quarter second beside 2 steps a second",
         {{picture::ID_CCRT, Ccrt(1, 0, 1, 0, 250000)}, {picture::ID_CCRT, Ccrt(1, 2, 3, 0, 500000)}},
         4, 1, 4,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ranges = Ranges(c.chunks);
        const auto plan = picture::PlanCycle(ranges);
        EXPECT_TRUE(plan.complete);
        EXPECT_EQ(plan.periodTicks, c.periodTicks);
        EXPECT_EQ(plan.tickNum, c.tickNum);
        EXPECT_EQ(plan.tickDen, c.tickDen);
        ASSERT_EQ(plan.frames.size(), c.turns.size());
        EXPECT_EQ(plan.frameCount, int32_t(c.turns.size()));
        int64_t at = 0;
        for (size_t k = 0; k < plan.frames.size(); ++k) {
            EXPECT_EQ(plan.frames[k].startTick, at);
            EXPECT_EQ(plan.frames[k].turns, c.turns[k]) << "frame " << k;
            at += plan.frames[k].ticks;
            // Frame k planned alone is the same frame of the same timeline.
            const auto alone = picture::PlanCycle(ranges, int32_t(k));
            EXPECT_EQ(alone.frameCount, plan.frameCount);
            ASSERT_EQ(alone.frames.size(), 1u);
            EXPECT_EQ(alone.frames[0].startTick, plan.frames[k].startTick);
            EXPECT_EQ(alone.frames[0].ticks, plan.frames[k].ticks);
            EXPECT_EQ(alone.frames[0].turns, plan.frames[k].turns);
        }
        EXPECT_EQ(at, c.periodTicks);
        EXPECT_TRUE(picture::PlanCycle(ranges, plan.frameCount).frames.empty());
    }
}

TEST(Cycling, TimelinesStopAtTheirCaps) {
    // Nothing turns: no frames.
    EXPECT_TRUE(picture::PlanCycle(Ranges({{picture::ID_CRNG, Crng(16384, 0, 0, 9)}})).frames.empty());
    // 251 and 241 cells at different rates: a period far beyond the caps.
    const auto frames = picture::PlanCycle(Ranges({{picture::ID_CRNG, Crng(16384, 1, 0, 250)},
                                                   {picture::ID_CRNG, Crng(10000, 1, 0, 240)}}));
    EXPECT_FALSE(frames.complete);
    EXPECT_EQ(int32_t(frames.frames.size()), picture::kMaxCycleFrames);
    // One step of an hour: a single frame, cut at the duration cap.
    const auto slow = picture::PlanCycle(Ranges({{picture::ID_CCRT, Ccrt(1, 0, 3, 3600, 0)}}));
    EXPECT_FALSE(slow.complete);
    EXPECT_EQ(slow.frames.size(), 1u);
    // Rates of distinct primes beside the longest CCRT step: a common
    // denominator and a period past 64 bits, which stop at their limit; the
    // timeline still moves on and ends at a cap.
    std::vector<std::pair<uint32_t, Bytes>> chunks;
    for (const int16_t prime : {32749, 32719, 32717, 32713, 32707, 32693, 32687, 32653})
        chunks.push_back({picture::ID_CRNG, Crng(prime, 1, 0, 250)});
    chunks.push_back({picture::ID_CCRT, Ccrt(1, 0, 255, INT32_MAX, 999999)});
    const auto huge = picture::PlanCycle(Ranges(chunks));
    EXPECT_FALSE(huge.complete);
    ASSERT_FALSE(huge.frames.empty());
    EXPECT_LE(huge.frameCount, picture::kMaxCycleFrames);
    for (size_t k = 0; k < huge.frames.size(); ++k) {
        ASSERT_GE(huge.frames[k].ticks, 1) << "frame " << k;
        if (k > 0) {
            EXPECT_EQ(huge.frames[k].startTick, huge.frames[k - 1].startTick + huge.frames[k - 1].ticks);
        }
        uint16_t num = 0, den = 0;
        picture::CycleFrameDelay(huge, huge.frames[k], &num, &den);
        EXPECT_GE(num, 1);
        EXPECT_GE(den, 1);
    }
}

TEST(Cycling, FrameDelaysFitSixteenBits) {
    struct Case {
        std::pair<uint32_t, Bytes> chunk;
        uint16_t num, den;
    };
    const std::vector<Case> cases = {
        {{picture::ID_CRNG, Crng(16384, 1, 0, 1)}, 1, 60},
        {{picture::ID_CRNG, Crng(8000, 1, 0, 1)}, 64, 1875},      // 4096 / 120000 s exactly
        {{picture::ID_CRNG, Crng(7, 1, 0, 1)}, 4096, 105},        // 39 s and a bit, exactly
        {{picture::ID_CRNG, Crng(32767, 1, 0, 1)}, 83, 10000},    // 4096 / 491505 s: rounded
        {{picture::ID_CCRT, Ccrt(1, 0, 1, 0, 123457)}, 1235, 10000},
        {{picture::ID_CCRT, Ccrt(1, 0, 1, 39, 1)}, 3900, 100},    // long: to 1/100 s
    };
    for (const Case &c : cases) {
        const auto plan = picture::PlanCycle(Ranges({c.chunk}));
        ASSERT_FALSE(plan.frames.empty());
        uint16_t num = 0, den = 0;
        picture::CycleFrameDelay(plan, plan.frames[0], &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

TEST(Cycling, ShortChunksAreRefused) {
    std::vector<CycleRange> ranges;
    const Bytes drng = {0, 5, 0x40, 0, 0, 1, 2, 1, 1, 2, 3, 4};  // says 2 colours, 1 register
    struct Case {
        uint32_t id;
        Bytes data;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {picture::ID_CRNG, Bytes(7, 0), FLT_ERR_FORMAT},
        {picture::ID_CCRT, Bytes(13, 0), FLT_ERR_FORMAT},
        {picture::ID_DRNG, Bytes(7, 0), FLT_ERR_FORMAT},
        {picture::ID_DRNG, drng, FLT_ERR_FORMAT},
        {picture::ID_SHAM, Bytes(8, 0), FLT_ERR_NOT_SUPPORTED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(picture::ParseCycleRange(c.id, c.data.data(), int32_t(c.data.size()), &ranges),
                  c.result);
    EXPECT_TRUE(ranges.empty());
}

}  // namespace
