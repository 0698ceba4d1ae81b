// picture_file.h - what a writer of one kind of picture file (PNG, PPM)
// takes: the output stream it writes to, and rows in one of the forms
// below, top row first, one row in memory at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ilbm_filter.h"

namespace ilbmcli {

// The stream a picture is written to, and what went wrong with it.
struct OutputStream {
    FILE *file = nullptr;
    int error = 0;        // errno of a failed write, or 0
    std::string failure;  // what went wrong, in words
    bool reservable = false;  // a new, empty file of ours: room may be set aside for it
};

// Says that writing failed, with the reason the system gave (error, else
// errno when set).
void SetWriteFailure(OutputStream *out);

// The form of the rows a writer is given.
enum class RowForm {
    kIndexed,  // colour numbers of bitDepth bits (1, 2, 4 or 8), packed MSB first
    kRgb,      // red, green, blue, one sample of bitDepth bits (8 or 16, big-endian) each
    kRgba      // red, green, blue, alpha, the same
};

// What a PNG says beyond its pixels: the colour number shown transparent
// (indexed rows), and the shape of a pixel, width : height (written when
// both are given and they differ).
struct PngMarks {
    int32_t transparentColour = -1;  // -1: none
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
};

struct PictureRows {
    int32_t width = 0;   // > 0
    int32_t height = 0;  // > 0
    RowForm form = RowForm::kRgb;
    int bitDepth = 8;
    size_t rowBytes = 0;                  // of each row given
    const PaletteEntry *palette = nullptr;  // kIndexed: paletteCount colours
    int32_t paletteCount = 0;
    PngMarks marks;
};

// A writer of one kind of picture file. Each call returns false with the
// stream's failure set; the writer neither opens nor closes the stream.
class PictureFileWriter {
public:
    virtual ~PictureFileWriter() = default;
    // Writes what comes before the rows.
    virtual bool Begin(const PictureRows &rows) = 0;
    virtual bool WriteRow(const uint8_t *row) = 0;
    // Writes what comes after the last row; the stream is then flushed and
    // closed by its owner.
    virtual bool End() = 0;
};

}  // namespace ilbmcli
