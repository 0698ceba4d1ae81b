// vertical.h - BMHD compression 2: the Atari ST's vertical run-length coding.
//
// About
// -----
// The BODY holds one VDAT chunk for each plane (the mask plane last, when
// there is one). A plane is coded by columns: the first 16-bit word of every
// row from top to bottom, then the second word of every row, and so on,
// so that the words run down the page:
//
//   VDAT  count (16-bit): the number of command bytes + 2
//         commands (count - 2 bytes), then the data words to the chunk's end.
//
//   command c (signed)   words it gives (taken from the data in order)
//     0                  n = next data word; the n words after it, literally
//     1                  n = next data word; the word after it n times
//     -128 .. -1         the next -c words, literally
//     2 .. 127           the next word c times
//
// A plane has planeBytes / 2 columns of `height` words. The decoder indexes
// a plane once (one pass over its commands, keeping where each column
// begins), then gives its rows top to bottom, so that memory grows with the
// columns, not with the height. Words beyond the plane are ignored; a plane
// whose commands or data end early is damaged from the first row a column
// lacks: that row and those below report FLT_ERR_DATA_OVERRUN, their
// missing words 0 (ffmpeg leaves them black as well). Work is linear in
// the chunk's bytes plus the plane's words.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_filter.h"

namespace picture {

// Where one column's words begin in a plane's streams.
struct VerticalCursor {
    int32_t command = 0;   // index of the next command byte
    int32_t data = 0;      // offset of the next data byte
    int32_t left = 0;      // words of the current command still to give
    bool literal = false;  // they are the next data words, else `value` repeated
    uint16_t value = 0;
    int32_t rows = 0;      // words of this column the streams hold (<= height)
};

struct VerticalPlane {
    const uint8_t *commands = nullptr;  // into the VDAT data the caller keeps
    int32_t commandCount = 0;
    const uint8_t *data = nullptr;
    int32_t dataSize = 0;
    int32_t columns = 0, height = 0;
    int32_t nextRow = 0;
    int32_t damagedRow = -1;            // first row some column lacks; -1 when whole
    std::vector<VerticalCursor> cursor; // one per column
};

// Finds the VDAT chunks in a BODY's data, body[0 .. size): offsets[i] and
// sizes[i] get the data of the i-th (up to `planes` of them). Other chunks
// are skipped. FLT_SUCCESS when `planes` were found; FLT_ERR_FORMAT when
// fewer, or a chunk runs past the BODY (then *found says how many are
// whole).
int32_t FindVdatChunks(const uint8_t *body, int32_t size, int32_t planes, int32_t *offsets,
                       int32_t *sizes, int32_t *found);

// Indexes one plane from the data of its VDAT chunk, vdat[0 .. size), which
// must stay in place while rows are taken. columns = planeBytes / 2 (1 to
// 4000), height 1 to 65535. FLT_SUCCESS (damagedRow set when the streams
// are short), FLT_ERR_FORMAT when the chunk is too short for its count
// word, or FLT_ERR_RANGE.
int32_t VerticalIndexPlane(const uint8_t *vdat, int32_t size, int32_t columns, int32_t height,
                           VerticalPlane *plane);

// The plane's next row: 2 x columns bytes into out, big-endian words as a
// plane row of format.h. FLT_SUCCESS; FLT_ERR_DATA_OVERRUN for a damaged
// row (the missing words are 0); FLT_ERR_RANGE after the last row.
int32_t VerticalPlaneRow(VerticalPlane *plane, uint8_t *out);

}  // namespace picture
