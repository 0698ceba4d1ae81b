// deep.h - FORM DEEP: chunky direct colour of a layout the file describes.
//
// About
// -----
//   DGBL  display width, display height, compression (16-bit each),
//         xAspect, yAspect (8 bits each): 8 bytes, first in the FORM.
//   DPEL  element count (32-bit), then for each element of a pixel, in the
//         order they are stored: type, bit depth (16-bit each). Types:
//         1 red, 2 green, 3 blue, 4 alpha; the others (yellow, cyan,
//         magenta, black, mask, Z, ...) are stored and skipped.
//   DLOC  width, height (16-bit), x, y (signed 16-bit): the size and place
//         of the DBOD that follows, when it differs from the display's.
//   TVDC  16 signed 16-bit deltas (compression 5 only).
//   DBOD  the pixels, top row first, each pixel's elements packed most
//         significant bit first; a pixel is a whole number of bytes.
//
// Compression (DGBL):
//   0  none: rows of width x pixel bytes, one after another.
//   1  runs of whole pixels, the way ffmpeg reads them: a control byte c,
//      signed; c >= 0: c + 1 pixels follow; c < 0: the next pixel repeated
//      1 - c times (c = -128 repeats it 129 times). Runs carry on from one
//      row into the next.
//   5  TVDC deltas: each row is stored plane by plane, plane p being byte p
//      of every pixel, as a stream of 4-bit codes that starts on a byte: a
//      code d with table[d] != 0 adds table[d] to the running value (which
//      starts at 0 on each plane row) and gives one sample; table[d] == 0
//      takes the next code n and repeats the running value n + 1 times.
// Other compressions are FLT_ERR_NOT_SUPPORTED.
//
// Samples come out as 16-bit red, green, blue, alpha (alpha 65535 when the
// pixel has none), an element of b bits scaled to 16 by rounding v x 65535
// / (2^b - 1) (an 8-bit v gives v x 257). bitsPerChannel tells whether the
// page's colour needs more than 8 bits.
//
// The decoder is fed the DBOD's bytes in pieces of any size; whatever is
// split between pieces (a pixel, a run's control byte) is kept in it. Work
// is linear in the bytes fed and the samples given.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_filter.h"

namespace picture {

constexpr int32_t kMaxDeepElements = 16;

struct DeepElement {
    uint16_t type;
    uint16_t bits;  // 1 to 16
};

struct DeepLayout {
    // DGBL
    int32_t displayWidth = 0, displayHeight = 0;
    int32_t compression = 0;
    uint8_t xAspect = 0, yAspect = 0;
    // DLOC (the display's size and place until one is seen)
    int32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    // DPEL
    int32_t elementCount = 0;
    DeepElement elements[kMaxDeepElements] = {};
    int32_t pixelBytes = 0;     // bytes of one stored pixel
    bool hasAlpha = false;
    int32_t bitsPerChannel = 8; // 16 when a colour or alpha element has more than 8 bits
    // TVDC
    bool hasTvdc = false;
    int16_t tvdc[16] = {};
};

// The chunks' data, bytes[0 .. size), into the layout. FLT_SUCCESS;
// FLT_ERR_FORMAT when a chunk is too short or the sizes are 0;
// FLT_ERR_NOT_SUPPORTED for an element of 0 or more than 16 bits, more than
// kMaxDeepElements elements, a pixel that is not a whole number of bytes or
// lacks red, green or blue.
int32_t ParseDgbl(const uint8_t *bytes, int32_t size, DeepLayout *layout);
int32_t ParseDpel(const uint8_t *bytes, int32_t size, DeepLayout *layout);
int32_t ParseDloc(const uint8_t *bytes, int32_t size, DeepLayout *layout);
int32_t ParseTvdc(const uint8_t *bytes, int32_t size, DeepLayout *layout);

struct DeepDecoder {
    DeepLayout layout;
    int32_t y = 0;                 // rows given so far
    // The stored bytes of the current row, and how many are there (TVDC:
    // the plane row being read and its next pixel).
    std::vector<uint8_t> raw;
    int32_t fill = 0;
    int32_t x = 0;
    int32_t plane = 0;
    int32_t runLeft = 0;           // compression 1: pixels of the current run to come
    bool runRepeat = false;        // ... and whether they repeat one pixel
    int32_t tvdcValue = 0;
    bool tvdcHalf = false;         // TVDC: the low nibble of `tvdcByte` is next
    bool tvdcRepeatNext = false;   // TVDC: the next code is a repeat count
    uint8_t tvdcByte = 0;
    uint8_t pixel[2 * kMaxDeepElements] = {};  // the pixel being gathered or repeated
    int32_t pixelFill = 0;
};

// Starts decoding a DBOD of the layout. FLT_SUCCESS, FLT_ERR_NOT_SUPPORTED
// for a compression it does not read (or 5 without a TVDC chunk), or
// FLT_ERR_RANGE for a width or height outside 1 .. 65535.
int32_t DeepStart(DeepDecoder *d, const DeepLayout &layout);

// Decodes from in[0 .. n) into row (4 x layout.width 16-bit samples: red,
// green, blue, alpha) until the row is full or the bytes are used up;
// *consumed gets the bytes taken. FLT_SUCCESS: the row is complete (row
// d->y - 1). FLT_ERR_DATA_OVERRUN: the bytes ran out first; feed more and
// call again with the same row. FLT_ERR_RANGE: every row was already given.
int32_t DeepDecodeRow(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *consumed,
                      uint16_t *row);

// Whether the elements of the layout's pixels lie on bytes and those that
// give red, green, blue or alpha are 8 bits wide, so that DeepDecodeRow8
// gives its samples.
bool DeepSamplesAre8Bit(const DeepLayout &layout);

// DeepDecodeRow for a layout of 8-bit elements (DeepSamplesAre8Bit), the
// samples as stored: row gets channels (3 or 4) bytes a pixel, red, green,
// blue and for 4 alpha (255 where the pixel has none). These are the 16-bit
// samples of DeepDecodeRow divided by 257.
int32_t DeepDecodeRow8(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *consumed,
                       uint8_t *row, int32_t channels);

}  // namespace picture
