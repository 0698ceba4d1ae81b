// image_writer.h - writing decoded rows to a PNG or binary PPM file, one
// row at a time: only one row of the picture is held.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ilbm_filter.h"

struct png_struct_def;
struct png_info_def;

namespace ilbmcli {

struct PngRows;  // image_writer.cpp

enum class ImageFormat { kPng, kPpm };

// How the module's rows are laid out.
enum class RowLayout {
    kColourNumbers,  // packed colour numbers of bitsPerPixel bits, 1 to 8, MSB first
    kBlueGreenRed,   // 24-plane pages: 3 bytes per pixel, blue, green, red
    kRedGreenBlue    // HAM pages: 3 bytes per pixel, red, green, blue
};

struct PageShape {
    int32_t width = 0;   // > 0
    int32_t height = 0;  // > 0
    int32_t bitsPerPixel = 0;
    RowLayout layout = RowLayout::kColourNumbers;
};

// What a PNG says beyond its pixels: the colour number shown transparent
// (colour-mapped pages), and the shape of a pixel, width : height (written
// when both are given and they differ).
struct PngMarks {
    int32_t transparentColour = -1;  // -1: none
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
};

// The writer of one output file. Plain data; the functions below use it.
struct ImageWriter {
    ImageFormat format = ImageFormat::kPpm;
    PageShape shape;
    FILE *file = nullptr;
    png_struct_def *png = nullptr;
    png_info_def *pngInfo = nullptr;
    int pngBitDepth = 8;
    PngMarks marks;
    // zlib level 0 to 9 with libpng's own choice of filters, or -1: the
    // command chooses for speed (see image_writer.cpp).
    int pngLevel = -1;
    // A large PNG without pngLevel: its rows as the writer compresses them
    // itself; nullptr: libpng compresses them.
    PngRows *rows = nullptr;
    PaletteEntry colours[256] = {};  // colour numbers beyond the palette stay black
    uint32_t rgbWords[256] = {};     // each colour as the bytes red, green, blue, 0
    std::vector<uint8_t> line;       // one output row
    std::vector<char> buffer;        // the file's: rows leave in large writes
    int32_t rowsWritten = 0;
    int error = 0;                   // errno of a failed write, or 0
    std::string failure;             // what went wrong, in words
};

// Writes the picture's header to file, which the writer then owns and
// closes; writer->pngLevel is set before, when it is to count. palette/count are the page's colours for kColourNumbers (entries
// beyond 2^bitsPerPixel are not used). Returns false with writer->failure
// set.
bool BeginImage(ImageWriter *writer, ImageFormat format, FILE *file, const PageShape &shape,
                const PaletteEntry *palette, int32_t count, const PngMarks &marks = {});
// Writes the next row; row holds the module's row of the page.
bool WriteImageRow(ImageWriter *writer, const uint8_t *row);
// Completes and closes the file once every row is written.
bool FinishImage(ImageWriter *writer);
// Closes a file that was begun but not finished. Safe to call in any state.
void AbandonImage(ImageWriter *writer);

// The bit depth of the PNG palette image that holds bitsPerPixel bits.
int PngBitDepthFor(int32_t bitsPerPixel);

}  // namespace ilbmcli
