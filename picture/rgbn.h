// rgbn.h - the BODY coding of FORM RGB8 and RGBN (BMHD compression 4).
//
// About
// -----
// RGB8 and RGBN pages store direct colour as runs of one colour, read left
// to right, top to bottom; a run may carry on from one row into the next:
//
//   RGB8  32-bit words  | red (8) | green (8) | blue (8) | g | count (7) |
//   RGBN  16-bit words  | red (4) | green (4) | blue (4) | g | count (3) |
//
// g is the genlock bit (set: the video shows through; given as alpha 0).
// A count of 0 is extended: the next byte is the count; if that is 0 too,
// the next 16-bit word is; a run whose extended count is 0 as well gives no
// pixel and the next word follows (as netpbm's ilbmtoppm reads it; ffmpeg
// stops there). The 4-bit components of
// RGBN are scaled to 8 bits by multiplying by 17. Runs beyond the last row
// are ignored. The format defines no other compression (ilbmtoppm refuses
// the rest); an uncompressed BODY is not a thing these files have.
//
// The expander is fed the BODY's bytes in pieces of any size, so that a
// page is read a block at a time; a word or an extended count split between
// two pieces is kept in the state. Work is linear in the bytes fed and the
// pixels given.
#pragma once

#include <cstdint>

#include "ilbm_filter.h"

namespace picture {

struct RgbnExpander {
    // Set by RgbnStart.
    bool rgb8 = true;
    int32_t width = 0, height = 0;
    // Progress.
    int32_t x = 0, y = 0;          // the next pixel to give
    uint32_t left = 0;             // pixels of the current run still to give
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    // A word or extended count begun in an earlier piece.
    uint8_t pending[4] = {};
    int32_t pendingCount = 0;
    int32_t stage = 0;             // 0 word, 1 count byte, 2 count word
};

// Starts a page of width x height pixels (each 1 to 65535), RGB8 when rgb8,
// else RGBN. FLT_SUCCESS or FLT_ERR_RANGE.
int32_t RgbnStart(RgbnExpander *e, bool rgb8, int32_t width, int32_t height);

// Expands from in[0 .. n) into row (4 bytes a pixel: red, green, blue,
// alpha; width pixels) until the row is full or the bytes are used up.
// *consumed gets the bytes taken (all of them when the row is not full).
// FLT_SUCCESS: the row is complete (row e->y - 1 of the page; the next
// call starts the next row, with the rest of the current run).
// FLT_ERR_DATA_OVERRUN: the bytes ran out first; feed more and call again
// with the same row buffer (the pixels so far stay). FLT_ERR_RANGE: every
// row was already given.
int32_t RgbnExpandRow(RgbnExpander *e, const uint8_t *in, int32_t n, int32_t *consumed,
                      uint8_t *row);

}  // namespace picture
