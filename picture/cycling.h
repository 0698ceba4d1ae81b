// cycling.h - colour cycling: ranges of colour registers whose colours turn.
//
// About
// -----
// Paint programs animated a picture by rotating the colours of a range of
// registers at a steady rate. Three chunks describe ranges:
//
//   CRNG  pad (16), rate (16), flags (16), low, high (8 each): 8 bytes.
//         rate: 16384 = 60 steps a second (steps/s = 60 x rate / 16384);
//         flags bit 0 active, bit 1 reverse.
//   CCRT  direction (16: 0 still, 1 forward, -1 reverse), start, end (8),
//         seconds, microseconds (32 each) a step, pad (16): 14 bytes.
//   DRNG  min, max (8), rate (16, as CRNG), flags (16, bit 0 active), ntrue,
//         nregs (8), then ntrue cells {cell, red, green, blue} and nregs
//         cells {cell, register}. The cells are the range's positions in
//         cell order; a register cell shows whatever has moved into it, a
//         colour cell holds a fixed colour on its way round.
//
// One step forward moves the content of each cell (register) of a range to
// the next one up, the last one's to the first:
//
//   before   low  [a][b][c][d]  high        forward: [d][a][b][c]
//                                           reverse: [b][c][d][a]
//
// A range turns only when it is active, has a positive rate (for CCRT a
// positive time a step) and at least two cells; its period is its cell count
// in steps. Ranges are applied in the order of the file, each on the
// palette the ones before it left.
//
// Time: every range's step lasts a rational number of seconds (CRNG and
// DRNG 4096 / (15 x rate), CCRT seconds + microseconds / 10^6). The whole
// period is the least common multiple of the turning ranges' periods (cell
// count x step). A timeline cuts it into frames at every moment some range
// steps, at most kMaxCycleFrames frames and kMaxCycleSeconds seconds: past
// either cap the timeline ends there and says it is incomplete. It is
// reckoned exactly in 64-bit numbers; ranges whose exact reckoning would
// pass them (many ranges of unrelated rates) are reckoned with their steps
// rounded down to the nanosecond, and a period longer than 64 bits of
// ticks counts as beyond the caps.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_picture.h"

namespace picture {

// Caps of a timeline: 3600 frames (a minute at 60 steps a second) and five
// minutes, whichever comes first.
constexpr int32_t kMaxCycleFrames = ILBM_PICTURE_MAX_CYCLE_FRAMES;
constexpr int32_t kMaxCycleSeconds = ILBM_PICTURE_MAX_CYCLE_SECONDS;

// Most ranges kept from one page; further ones are ignored.
constexpr int32_t kMaxCycleRanges = 64;

// What a cell of a range holds at the start.
struct CycleCell {
    bool isColour;        // a fixed colour (DRNG colour cell), else a register
    uint8_t reg;          // the register (register cells)
    uint8_t red, green, blue;  // the colour (colour cells)
};

struct CycleRange {
    uint32_t id = 0;        // ID_CRNG, ID_CCRT or ID_DRNG (picture_ids.h)
    uint8_t low = 0, high = 0;  // the registers it spans (DRNG: min and max cell)
    bool active = false;
    bool reverse = false;
    // Seconds a step, stepNum / stepDen, reduced; 0 / 1 when it does not turn.
    uint64_t stepNum = 0, stepDen = 1;
    // The cells in order. CRNG and CCRT: registers low .. high.
    std::vector<CycleCell> cells;

    bool Turns() const { return active && stepNum > 0 && cells.size() >= 2; }
    double StepsPerSecond() const { return stepNum ? double(stepDen) / double(stepNum) : 0.0; }
};

// Parses the data of one CRNG, CCRT or DRNG chunk and appends the range to
// *ranges (not beyond kMaxCycleRanges). A CRNG or CCRT with low > high is
// taken with the two swapped. FLT_SUCCESS; FLT_ERR_FORMAT when the data is
// shorter than the chunk's layout needs; FLT_ERR_NOT_SUPPORTED for another id.
int32_t ParseCycleRange(uint32_t id, const uint8_t *bytes, int32_t size,
                        std::vector<CycleRange> *ranges);

// The palette with each range turned turns[i] steps (turns holds one count
// per range; ranges that do not turn are left as they are whatever their
// count): palette[0 .. count) is turned in place, registers at or beyond
// count are not touched.
void CyclePalette(const std::vector<CycleRange> &ranges, const int64_t *turns,
                  IlbmColour *palette, int32_t count);

// The same as a remapping of 256 registers: shown[r] is the register whose
// original colour register r shows, or -1 when it shows a colour cell's
// colour (then colour[r] holds it; colour may be null when no range has
// colour cells). With only register cells, colouring pixel value v with
// original palette[shown[v]] gives CyclePalette's picture.
void CycleRemap(const std::vector<CycleRange> &ranges, const int64_t *turns,
                int16_t shown[256], IlbmColour *colour);

// Every range turned k steps: the library's "cycle step" option.
std::vector<int64_t> CycleTurnsAll(const std::vector<CycleRange> &ranges, int64_t k);

// One frame of a timeline.
struct CycleFrame {
    int64_t startTick;              // when it starts, in ticks of the timeline
    int64_t ticks;                  // how long it lasts
    std::vector<int64_t> turns;     // steps each range has turned (one per range)
};

struct CycleTimeline {
    // A tick lasts tickNum / tickDen seconds: the greatest common divisor
    // of the turning ranges' steps.
    uint64_t tickNum = 0, tickDen = 1;
    int64_t periodTicks = 0;        // the whole period; 0 when nothing turns, INT64_MAX
                                    // when it passes 64 bits
    bool complete = true;           // false when a cap cut the period short
    int32_t frameCount = 0;         // frames of the timeline
    std::vector<CycleFrame> frames; // in time order, from 0; empty when nothing turns
};

// The frames of one whole period of the turning ranges (capped as above).
// With no range turning the timeline has no frames and periodTicks 0.
// keepOnly >= 0 keeps frame keepOnly alone in frames (none when the
// timeline is shorter); the rest is the same.
CycleTimeline PlanCycle(const std::vector<CycleRange> &ranges, int32_t keepOnly = -1);

// A frame's duration as a fraction of a second that fits 16-bit numbers
// (an APNG frame delay): exact when it can be, else rounded to the nearest
// 1/10000 s (1/100 s for frames longer than 6.5 s); *num >= 1.
void CycleFrameDelay(const CycleTimeline &timeline, const CycleFrame &frame, uint16_t *num,
                     uint16_t *den);

}  // namespace picture
