// picture_writer.h - writing the rows the picture library delivers to a
// PNG, binary PPM or PAM file, one row at a time: only one row of the
// picture is held.
//
// The library's rows (ilbm_picture.h: colour numbers of one palette, or
// red, green, blue and perhaps alpha of 8 or 16 bits) become the rows a
// file writer takes (output/picture_file.h): indexed rows at the PNG's bit
// depth for a PNG of a page shown with one palette, RGB(A) rows otherwise,
// 16-bit samples big-endian. A PPM holds no alpha: it gets the colours.
// The file writers (output/png_writer.h, output/ppm_writer.h) know nothing
// of the library's rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ilbm_filter.h"
#include "ilbm_picture.h"
#include "output/picture_file.h"

namespace ilbmcli {

enum class ImageFormat { kPng, kPpm, kPam };

// The rows as the library delivers them.
struct PageShape {
    int32_t width = 0;     // > 0
    int32_t height = 0;    // > 0
    int32_t layout = ILBM_LAYOUT_INDEXED;  // ILBM_LAYOUT_INDEXED, _RGB or _RGBA
    int32_t bitsPerChannel = 8;            // 8 or 16
    int32_t colourBits = 8;                // indexed: the bits the colour numbers need
    bool packed = false;                   // indexed: packed to the PNG's bit depth already
};

// The shape of the rows of a page as the library described it.
PageShape ShapeOf(const IlbmPictureInfo &info);

// The writer of one output file. Plain data; the functions below use it.
struct ImageWriter {
    ImageFormat format = ImageFormat::kPpm;
    PageShape shape;
    OutputStream stream;  // the file, and what went wrong
    // zlib level 0 to 9 with libpng's own choice of filters, or -1: the
    // command chooses for speed (see output/png_compressor.cpp).
    int pngLevel = -1;
    PictureRows rows;                         // what the file writer is given
    std::unique_ptr<PictureFileWriter> file;  // PNG, PPM or PAM
    PaletteEntry colours[256] = {};  // indexed rows: the page's palette
    uint32_t rgbWords[256] = {};     // each colour as the bytes red, green, blue, 0
    std::vector<uint8_t> line;       // one output row
    std::unique_ptr<char[]> buffer;  // the file's: rows leave in large writes
    int32_t rowsWritten = 0;
};

// Writes the picture's header to file, which the writer then owns and
// closes; writer->pngLevel is set before, when it is to count. palette is
// the page's (info.palette) for indexed rows. Returns false with
// writer->stream.failure set.
bool BeginImage(ImageWriter *writer, ImageFormat format, FILE *file, const PageShape &shape,
                const IlbmColour *palette, int32_t count, const PngMarks &marks = {});
// Writes the next row; row holds the library's row of the page.
bool WriteImageRow(ImageWriter *writer, const uint8_t *row);
// Completes and closes the file once every row is written.
bool FinishImage(ImageWriter *writer);
// Closes a file that was begun but not finished. Safe to call in any state.
void AbandonImage(ImageWriter *writer);

// The bit depth of the PNG palette image that holds bitsPerPixel bits.
int PngBitDepthFor(int32_t bitsPerPixel);

}  // namespace ilbmcli
