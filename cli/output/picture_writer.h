// picture_writer.h - writing the module's decoded rows to a PNG or binary
// PPM file, one row at a time: only one row of the picture is held.
//
// The rows of a page (packed colour numbers, blue-green-red or red-green-
// blue) become the rows a file writer takes (output/picture_file.h):
// indexed rows at the PNG's bit depth for a PNG of a colour-mapped page,
// RGB rows otherwise; the file writers (output/png_writer.h,
// output/ppm_writer.h) know nothing of the module's rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ilbm_filter.h"
#include "output/picture_file.h"

namespace ilbmcli {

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

// The writer of one output file. Plain data; the functions below use it.
struct ImageWriter {
    ImageFormat format = ImageFormat::kPpm;
    PageShape shape;
    OutputStream stream;  // the file, and what went wrong
    // zlib level 0 to 9 with libpng's own choice of filters, or -1: the
    // command chooses for speed (see output/png_compressor.cpp).
    int pngLevel = -1;
    PictureRows rows;                         // what the file writer is given
    std::unique_ptr<PictureFileWriter> file;  // PNG or PPM
    PaletteEntry colours[256] = {};  // colour numbers beyond the palette stay black
    uint32_t rgbWords[256] = {};     // each colour as the bytes red, green, blue, 0
    std::vector<uint8_t> line;       // one output row
    std::vector<uint8_t> numbers;    // a row's colour numbers, one a byte
    std::vector<uint8_t> byteColours;  // PPM of 1, 2, 4 bits: the pixels of each byte
    std::vector<char> buffer;        // the file's: rows leave in large writes
    int32_t rowsWritten = 0;
};

// Writes the picture's header to file, which the writer then owns and
// closes; writer->pngLevel is set before, when it is to count.
// palette/count are the page's colours for kColourNumbers (entries beyond
// 2^bitsPerPixel are not used). Returns false with writer->stream.failure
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
