// cycling.cpp - colour cycling ranges, their rotation and their timeline.
#include "cycling.h"

#include <algorithm>
#include <numeric>

#include "ilbm/format/format.h"
#include "picture_ids.h"

namespace picture {
namespace {

// The timeline's arithmetic is 64-bit: a value that would pass kTooBig
// stops there, and says so.
constexpr uint64_t kTooBig = uint64_t(INT64_MAX);
constexpr uint64_t kNanoseconds = 1000000000;

// a x b, or kTooBig (and *fits false) when it would exceed it.
uint64_t Times(uint64_t a, uint64_t b, bool *fits = nullptr) {
    uint64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product) && product <= kTooBig) return product;
    if (fits) *fits = false;
    return kTooBig;
}

// lcm, or kTooBig (and *fits false) when it would exceed it.
uint64_t Lcm(uint64_t a, uint64_t b, bool *fits) {
    if (a == 0 || b == 0) return 0;
    return Times(a / std::gcd(a, b), b, fits);
}

// floor(a x b / c) for c > 0, or kTooBig when it would exceed it.
uint64_t TimesOver(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return std::min(product / c, kTooBig);
    // a (q c + r) / c = a q + a r / c, with r < c; a r / c < a.
    const uint64_t whole = Times(a, b / c);
    uint64_t part = 0;
    if (__builtin_mul_overflow(a, b % c, &part))
        part = uint64_t(double(a) * double(b % c) / double(c));
    else
        part /= c;
    return std::min(whole + part, kTooBig);
}

// a / b reduced into the range's step (b > 0, a > 0).
void SetStep(CycleRange *r, uint64_t a, uint64_t b) {
    const uint64_t g = std::gcd(a, b);
    r->stepNum = a / g;
    r->stepDen = b / g;
}

void RegisterCells(CycleRange *r) {
    for (int32_t reg = r->low; reg <= r->high; ++reg)
        r->cells.push_back({false, uint8_t(reg), 0, 0, 0});
}

// CRNG and DRNG rates: 16384 = 60 steps a second, so a step lasts
// 16384 / (60 x rate) = 4096 / (15 x rate) seconds.
void SetRate(CycleRange *r, int32_t rate) {
    if (rate > 0) SetStep(r, 4096, 15 * uint64_t(rate));
}

// What moves round a range: a register's colour (by its register in the
// original palette) or a fixed colour.
struct Content {
    int16_t shown;      // -1 for a fixed colour
    IlbmColour colour;  // the fixed colour
};

}  // namespace

int32_t ParseCycleRange(uint32_t id, const uint8_t *bytes, int32_t size,
                        std::vector<CycleRange> *ranges) {
    if (size < 0 || (size > 0 && !bytes)) return FLT_ERR_FORMAT;
    CycleRange r;
    r.id = id;
    if (id == ID_CRNG) {
        if (size < 8) return FLT_ERR_FORMAT;
        const int16_t rate = int16_t(GetBigEndian16(bytes + 2));
        const uint16_t flags = GetBigEndian16(bytes + 4);
        r.low = std::min(bytes[6], bytes[7]);
        r.high = std::max(bytes[6], bytes[7]);
        r.active = (flags & 1) != 0;
        r.reverse = (flags & 2) != 0;
        SetRate(&r, rate);
        RegisterCells(&r);
    } else if (id == ID_CCRT) {
        if (size < 14) return FLT_ERR_FORMAT;
        const int16_t direction = int16_t(GetBigEndian16(bytes));
        r.low = std::min(bytes[2], bytes[3]);
        r.high = std::max(bytes[2], bytes[3]);
        const int32_t seconds = int32_t(GetBigEndian32(bytes + 4));
        const int32_t micro = int32_t(GetBigEndian32(bytes + 8));
        r.active = direction != 0;
        r.reverse = direction < 0;
        if (seconds >= 0 && micro >= 0) {
            const uint64_t us = uint64_t(seconds) * 1000000u + uint64_t(micro);
            if (us > 0) SetStep(&r, us, 1000000u);
        }
        RegisterCells(&r);
    } else if (id == ID_DRNG) {
        if (size < 8) return FLT_ERR_FORMAT;
        r.low = bytes[0];
        r.high = bytes[1];
        const int16_t rate = int16_t(GetBigEndian16(bytes + 2));
        const uint16_t flags = GetBigEndian16(bytes + 4);
        const int32_t colours = bytes[6], registers = bytes[7];
        if (size < 8 + 4 * colours + 2 * registers) return FLT_ERR_FORMAT;
        r.active = (flags & 1) != 0;
        SetRate(&r, rate);
        // Cells in cell order; a cell named twice keeps its first content,
        // cells outside min .. max are not part of the range.
        std::vector<std::pair<int32_t, CycleCell>> cells;
        const uint8_t *p = bytes + 8;
        for (int32_t i = 0; i < colours; ++i, p += 4)
            cells.push_back({p[0], {true, 0, p[1], p[2], p[3]}});
        for (int32_t i = 0; i < registers; ++i, p += 2)
            cells.push_back({p[0], {false, p[1], 0, 0, 0}});
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].first < r.low || cells[i].first > r.high) continue;
            if (i > 0 && cells[i].first == cells[i - 1].first) continue;
            r.cells.push_back(cells[i].second);
        }
    } else {
        return FLT_ERR_NOT_SUPPORTED;
    }
    if (int32_t(ranges->size()) < kMaxCycleRanges) ranges->push_back(std::move(r));
    return FLT_SUCCESS;
}

void CycleRemap(const std::vector<CycleRange> &ranges, const int64_t *turns,
                int16_t shown[256], IlbmColour *colour) {
    Content now[256];
    for (int32_t i = 0; i < 256; ++i) now[i] = {int16_t(i), {0, 0, 0, 255}};
    std::vector<Content> ring;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const CycleRange &r = ranges[i];
        if (!r.Turns()) continue;
        const int64_t n = int64_t(r.cells.size());
        int64_t t = turns[i] % n;
        if (t < 0) t += n;
        if (r.reverse) t = (n - t) % n;
        if (t == 0) continue;
        ring.clear();
        for (const CycleCell &c : r.cells)
            ring.push_back(c.isColour ? Content{-1, {c.red, c.green, c.blue, 255}} : now[c.reg]);
        // After t steps forward, cell j holds what cell j - t held.
        for (int64_t j = 0; j < n; ++j) {
            const CycleCell &c = r.cells[size_t(j)];
            if (!c.isColour) now[c.reg] = ring[size_t((j - t + n) % n)];
        }
    }
    for (int32_t i = 0; i < 256; ++i) {
        shown[i] = now[i].shown;
        if (colour) colour[i] = now[i].colour;
    }
}

void CyclePalette(const std::vector<CycleRange> &ranges, const int64_t *turns,
                  IlbmColour *palette, int32_t count) {
    count = std::clamp(count, 0, 256);
    int16_t shown[256];
    IlbmColour colour[256];
    CycleRemap(ranges, turns, shown, colour);
    IlbmColour before[256];
    std::copy(palette, palette + count, before);
    for (int32_t i = 0; i < count; ++i) {
        if (shown[i] < 0)
            palette[i] = colour[i];
        else if (shown[i] < count)
            palette[i] = before[shown[i]];
        else
            palette[i] = {0, 0, 0, 255};
        palette[i].alpha = before[i].alpha;
    }
}

std::vector<int64_t> CycleTurnsAll(const std::vector<CycleRange> &ranges, int64_t k) {
    return std::vector<int64_t>(ranges.size(), k);
}

namespace {

// How a timeline reckons: a tick lasts tickNum / tickDen seconds, range i
// steps every every[i] ticks (0: it does not turn), the whole period lasts
// period ticks; fits is false when some of it passed kTooBig.
struct Clock {
    uint64_t tickNum = 0, tickDen = 1;
    std::vector<int64_t> every;
    uint64_t period = 1;
    bool fits = true;
};

// Exact, over the common denominator L of the steps (each step s_i / L s);
// or with every step rounded down to whole nanoseconds (at least one).
Clock ClockOf(const std::vector<CycleRange> &ranges, bool nanoseconds) {
    Clock c;
    uint64_t denominators = nanoseconds ? kNanoseconds : 1;
    for (const CycleRange &r : ranges)
        if (r.Turns() && !nanoseconds) denominators = Lcm(denominators, r.stepDen, &c.fits);
    std::vector<uint64_t> steps(ranges.size(), 0);
    uint64_t common = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const CycleRange &r = ranges[i];
        if (!r.Turns()) continue;
        steps[i] = nanoseconds ? std::max<uint64_t>(1, TimesOver(kNanoseconds, r.stepNum, r.stepDen))
                               : Times(r.stepNum, denominators / r.stepDen, &c.fits);
        common = std::gcd(common, steps[i]);
    }
    // One tick = common / L seconds; range i steps every s_i / common ticks.
    const uint64_t g = std::gcd(common, denominators);
    c.tickNum = common / g;
    c.tickDen = denominators / g;
    c.every.assign(ranges.size(), 0);
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (!steps[i]) continue;
        c.every[i] = int64_t(steps[i] / common);
        c.period = Lcm(c.period, Times(uint64_t(c.every[i]), ranges[i].cells.size(), &c.fits), &c.fits);
    }
    return c;
}

}  // namespace

CycleTimeline PlanCycle(const std::vector<CycleRange> &ranges, int32_t keepOnly) {
    CycleTimeline plan;
    if (std::none_of(ranges.begin(), ranges.end(), [](const CycleRange &r) { return r.Turns(); }))
        return plan;
    // Steps whose exact reckoning passes 64 bits are taken to the
    // nanosecond; a period that still does is beyond every cap.
    Clock clock = ClockOf(ranges, false);
    if (!clock.fits) clock = ClockOf(ranges, true);
    const std::vector<int64_t> &every = clock.every;
    plan.tickNum = clock.tickNum;
    plan.tickDen = clock.tickDen;
    plan.periodTicks = int64_t(clock.period);
    // The duration cap in ticks: kMaxCycleSeconds x tickDen / tickNum.
    const uint64_t capTicks =
        std::max<uint64_t>(1, TimesOver(kMaxCycleSeconds, plan.tickDen, plan.tickNum));
    const int64_t end = int64_t(std::min(clock.period, capTicks));

    int64_t start = 0;
    while (start < end && plan.frameCount < kMaxCycleFrames) {
        // The next moment some range steps.
        int64_t next = plan.periodTicks;
        for (size_t i = 0; i < ranges.size(); ++i)
            if (every[i])
                next = std::min(next, int64_t(Times(uint64_t(start / every[i] + 1), uint64_t(every[i]))));
        if (keepOnly < 0 || keepOnly == plan.frameCount) {
            CycleFrame frame;
            frame.startTick = start;
            frame.ticks = next - start;
            frame.turns.assign(ranges.size(), 0);
            for (size_t i = 0; i < ranges.size(); ++i)
                if (every[i]) frame.turns[i] = start / every[i];
            plan.frames.push_back(std::move(frame));
        }
        ++plan.frameCount;
        start = next;
    }
    plan.complete = clock.fits && start >= plan.periodTicks;
    return plan;
}

void CycleFrameDelay(const CycleTimeline &timeline, const CycleFrame &frame, uint16_t *num,
                     uint16_t *den) {
    // ticks x tickNum / tickDen, reduced before it is multiplied out.
    uint64_t ticks = uint64_t(frame.ticks > 0 ? frame.ticks : 0);
    uint64_t tickNum = timeline.tickNum;
    uint64_t d = timeline.tickDen ? timeline.tickDen : 1;
    if (const uint64_t g = std::gcd(ticks, d); g > 1) {
        ticks /= g;
        d /= g;
    }
    if (const uint64_t g = std::gcd(tickNum, d); g > 1) {
        tickNum /= g;
        d /= g;
    }
    uint64_t n = 0;
    const bool exact = !__builtin_mul_overflow(ticks, tickNum, &n);
    if (exact && n >= 1 && n <= 65535 && d <= 65535) {
        *num = uint16_t(n);
        *den = uint16_t(d);
        return;
    }
    // Rounded to 1/10000 s, or 1/100 s for long frames.
    const double seconds = (exact ? double(n) : double(ticks) * double(tickNum)) / double(d);
    double units = seconds * 10000.0 + 0.5;
    uint32_t scale = 10000;
    if (units > 65535.0) {
        units = seconds * 100.0 + 0.5;
        scale = 100;
    }
    *num = uint16_t(std::clamp(units, 1.0, 65535.0));
    *den = uint16_t(scale);
}

}  // namespace picture
