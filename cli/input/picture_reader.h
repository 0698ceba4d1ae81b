// picture_reader.h - reading the pictures that `ilbm encode` takes: PNG
// (input/png_reader.cpp) and netpbm's PPM/PGM/PBM, binary P6/P5/P4 and plain
// P3/P2/P1, and PAM, P7 (input/pnm_reader.cpp), told apart by their first bytes
// (IlbmFileKindOf). A further kind of picture is one more reader behind
// the same interface, and one more case in OpenPicture.
//
// A picture is read one row at a time, top row first, and each row comes out
// in one of two forms:
//   - colour numbers, one byte per pixel, for a PNG with a palette, whose
//     numbers and palette are kept as they stand, and for a PBM picture
//     (0 white, 1 black);
//   - red, green, blue, one byte each per pixel, for everything else (grey
//     pictures give three equal samples).
// Only what the ILBM page can hold exactly is accepted: 16-bit samples and
// PNM maxvals above 255 only when every sample is exact in 8 bits, alpha only
// when every pixel is fully opaque (a PAM picture's pixels, with flatten,
// are composited onto black instead). PNM maxvals below 255 are scaled to
// 255.
//
// An interlaced PNG cannot be given out by rows before all of it has been
// read, so its rows are held as its passes bring them (a file that declares
// a large picture but holds little data costs little); every other picture
// is read with one row in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ilbm_filter.h"

namespace ilbmcli {

enum class PixelForm {
    kColourNumbers,  // one byte per pixel, numbers into `palette`
    kRgb             // three bytes per pixel: red, green, blue
};

// One open picture: what every reader gives, and the file it reads. The
// file is closed when the reader is destroyed.
class PictureReader {
public:
    virtual ~PictureReader();

    // Reads the next row into out: width bytes of colour numbers or
    // 3 * width bytes of red, green, blue. Returns false with the failure set.
    bool ReadRow(uint8_t *out);

    // The next row as ReadRow gives it, where it lies: in the reader's own
    // memory when the file holds it as it is given out (no copy is made),
    // else in scratch, as ReadRow(scratch) would write it. A row in the
    // reader's memory stays there through the next call too, so that a
    // caller that alternates two scratch rows always has the row before
    // at hand. nullptr, with the failure set, when the row cannot be read.
    const uint8_t *NextRow(uint8_t *scratch);

    // After the last row: checks what follows the picture data where the
    // format has a check of its own (the PNG's end). Returns false with the
    // failure set.
    virtual bool Finish() { return true; }

    // Whether the rows not read yet are all in the file, known without
    // reading them (by the size of the file), so that a pass that needs no
    // more of their pixels can stop.
    virtual bool RestIsThere() { return false; }

    // Keeps the first failure: a sentence and the module's code closest to
    // it. Returns false.
    bool Fail(int32_t code, const std::string &sentence);

    int32_t width = 0;
    int32_t height = 0;
    PixelForm form = PixelForm::kRgb;
    std::vector<PaletteEntry> palette;  // of a palette PNG, as it stands (up to 256)
    std::vector<uint8_t> opacity;       // of a palette PNG: alpha of each colour number
    int32_t rowsRead = 0;
    bool flatten = false;               // composite pixels that are not opaque onto black

    // Why the last call failed: a sentence and the module's code closest to
    // it (FLT_ERR_OPEN_READ, FLT_ERR_READ, FLT_ERR_FORMAT, FLT_ERR_NOT_SUPPORTED,
    // FLT_ERR_RANGE, FLT_ERR_NO_MEMORY).
    std::string failure;
    int32_t code = 0;

    // For the readers: the file, its stream buffer, and the errno of a failed
    // read of its descriptor.
    FILE *file = nullptr;
    std::vector<char> readBuffer;
    int readError = 0;

    // Reads the header; the file is positioned at its start, head holds its
    // first headBytes bytes. False with the failure set.
    virtual bool Open(const uint8_t *head, size_t headBytes) = 0;

    // The failure of a read of the file: a read error, or the end of the
    // file before the last row of the `what`.
    bool FailRead(const char *what);
    // Refuses a picture without pixels or larger than a page holds.
    bool CheckSize();

protected:
    virtual bool ReadNextRow(uint8_t *out) = 0;
    // NextRow of a reader: by default the row read into scratch.
    virtual const uint8_t *NextRowAt(uint8_t *scratch) {
        return ReadNextRow(scratch) ? scratch : nullptr;
    }
};

// "pixel X of row Y", for the readers' sentences.
std::string PixelAt(int32_t x, int32_t y);

// The readers (input/png_reader.cpp, input/pnm_reader.cpp).
std::unique_ptr<PictureReader> NewPngReader();
std::unique_ptr<PictureReader> NewPnmReader();

// Opens the picture and reads its header: the reader, or nullptr with
// *failure and *code set.
std::unique_ptr<PictureReader> OpenPicture(const std::string &path, std::string *failure,
                                           int32_t *code, bool flatten = false);

}  // namespace ilbmcli
