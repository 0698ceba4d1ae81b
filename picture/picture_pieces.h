// picture_pieces.h - where a page model meets the format pieces that are
// pure functions on bytes (per-line palettes, colour cycling, RGB8/RGBN
// runs, DEEP layouts, vertical columns): reading their chunks and handing
// their results to the decoder.
#pragma once

#include <cstdint>
#include <memory>

#include "page_model.h"

namespace picture {

// Colour cycling: fills the ranges of info and turns base[0 .. count) the
// given number of steps.
int32_t ApplyCycling(int fd, PageModel *m, int32_t step, IlbmColour *base, int32_t count);

// Colour cycling on a timeline: fills the timeline's part of info, and for
// frame > 0 turns the registers and the palettes of a model built at step 0
// to that frame. FLT_ERR_NOT_SUPPORTED when the timeline has no such frame.
int32_t ShowCycleFrame(int fd, PageModel *m, int32_t frame);

// Per-line palettes: sets m->linePalettes and the feature bits.
int32_t FindLinePalettes(int fd, PageModel *m);

// Whether the pieces for these storages are there.
bool VerticalSupported();
bool RgbnSupported(const PageModel &m);
// DEEP: the size, samples and alpha from DGBL, DPEL and DLOC.
int32_t DeepHeader(int fd, PageModel *m);

// The palette shown from the registers: extra-half-brite colours and the
// transparent colour applied.
void ShowRegisters(const PageModel &m, const IlbmColour *registers, IlbmColour *palette);

// The colours of row y of a page with per-line palettes: fills palette
// (256 entries) from the base palette. Kept between rows by the caller.
class LinePaletteRows {
public:
    virtual ~LinePaletteRows() = default;
    // The palette of row y, rows asked for in order from 0.
    virtual void Row(int32_t y, IlbmColour *palette) = 0;
};
int32_t OpenLinePalettes(int fd, const PageModel &m, std::unique_ptr<LinePaletteRows> *rows);

// A source of rows that the pieces decode whole: direct colour rows of
// 16-bit red, green, blue, alpha (RGB8, RGBN, DEEP), or plane rows of a
// vertical page.
class PieceRows {
public:
    virtual ~PieceRows() = default;
    // Row y, rows asked for in order from 0: for direct colour into
    // rgba16[4 x width], for planes into planeRows (storedPlanes rows of
    // planeBytes, the mask plane after them). FLT_SUCCESS or the damage.
    virtual int32_t Row(int32_t y, uint16_t *rgba16, uint8_t *planes) = 0;
    // Whether Row8 gives the rows: direct colour of 8 bits a sample.
    virtual bool Gives8Bit() const { return false; }
    // Row y of direct colour as 8-bit samples, red, green, blue (and alpha
    // for channels 4) a pixel, into rgb8[channels x width]: Row's samples
    // divided by 257.
    virtual int32_t Row8(int32_t, uint8_t *, int32_t) { return FLT_ERR_NOT_SUPPORTED; }
};
int32_t OpenPieceRows(int fd, const PageModel &m, std::unique_ptr<PieceRows> *rows);

}  // namespace picture
