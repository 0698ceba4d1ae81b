// image_input.h - reading the pictures that `ilbm encode` takes: PNG and
// PPM/PGM (binary P6/P5 and plain P3/P2), told apart by their first bytes.
//
// A picture is read one row at a time, top row first, and each row comes out
// in one of two forms:
//   - colour numbers, one byte per pixel, for a PNG with a palette, whose
//     numbers and palette are kept as they stand;
//   - red, green, blue, one byte each per pixel, for everything else (grey
//     pictures give three equal samples).
// Only what the ILBM page can hold exactly is accepted: 16-bit samples and
// PNM maxvals above 255 only when every sample is exact in 8 bits, alpha only
// when every pixel is fully opaque. PNM maxvals below 255 are scaled to 255.
//
// An interlaced PNG cannot be given out by rows before all of it has been
// read, so its rows are held as its passes bring them (a file that declares
// a large picture but holds little data costs little); every other picture
// is read with one row in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "files/block_reader.h"

#include "ilbm_filter.h"

struct png_struct_def;
struct png_info_def;

namespace ilbmcli {

enum class InputFormat { kPng, kPnm };

enum class PixelForm {
    kColourNumbers,  // one byte per pixel, numbers into `palette`
    kRgb             // three bytes per pixel: red, green, blue
};

// One open picture. Plain data; the functions below use it.
struct ImageInput {
    std::string path;
    FILE *file = nullptr;
    InputFormat format = InputFormat::kPnm;
    int32_t width = 0;
    int32_t height = 0;
    PixelForm form = PixelForm::kRgb;
    std::vector<PaletteEntry> palette;  // of a palette PNG, as it stands (up to 256)
    std::vector<uint8_t> opacity;       // of a palette PNG: alpha of each colour number
    int32_t rowsRead = 0;

    // PNG
    png_struct_def *png = nullptr;
    png_info_def *pngInfo = nullptr;
    bool interlaced = false;
    int channels = 0;            // samples per pixel after libpng's expansions
    int sampleBytes = 1;         // 1, or 2 for 16-bit samples
    // An interlaced picture: its rows, each taken when the first pass that
    // holds it arrives, so a file that promises more than it holds costs no
    // more than what it does hold.
    std::vector<std::vector<uint8_t>> interlacedRows;
    size_t pngRowBytes = 0;

    // PNM
    bool plain = false;  // P2/P3: samples written as decimal numbers
    bool grey = false;   // P2/P5
    uint32_t maxval = 255;
    // For a maxval other than 255: the 8-bit value of each sample from 0 to
    // maxval, or kNoExactValue (built once, so that no row divides).
    std::vector<uint16_t> scale;
    static constexpr uint16_t kNoExactValue = 0x100;

    // Binary PPM/PGM: the offset of the next row in the file, whose rows are
    // read from its descriptor ahead, in large blocks, by a BlockReader
    // rather than through the stream; -1 where the stream reads them (it
    // could not tell where it is).
    int64_t rowsAt = -1;
    int readError = 0;  // errno of a failed read of the descriptor
    std::unique_ptr<BlockReader> reader;
    BlockReader::Block block;  // the block being read: its bytes from blockUsed on are unused
    size_t blockUsed = 0;

    std::vector<uint8_t> raw;  // one row as the file's decoder gives it
    std::vector<char> readBuffer;  // the stream's buffer, given up when it is closed

    // Why the last call failed: a sentence and the module's code closest to
    // it (FLT_ERR_OPEN_READ, FLT_ERR_READ, FLT_ERR_FORMAT, FLT_ERR_NOT_SUPPORTED,
    // FLT_ERR_RANGE, FLT_ERR_NO_MEMORY).
    std::string failure;
    int32_t code = 0;
};

// Opens the picture and reads its header. Returns false with input->failure
// and input->code set; the file is then closed.
bool OpenImage(ImageInput *input, const std::string &path);

// Reads the next row into out: width bytes of colour numbers or 3 * width
// bytes of red, green, blue. Returns false with the failure set.
bool ReadImageRow(ImageInput *input, uint8_t *out);

// After the last row: checks what follows the picture data where the format
// has a check of its own (the PNG's end). Returns false with the failure set.
bool FinishImageInput(ImageInput *input);

// Releases everything. Safe to call in any state, also twice.
void CloseImage(ImageInput *input);

// What the first pass over a picture found.
struct ImageSurvey {
    int32_t width = 0;
    int32_t height = 0;
    PixelForm form = PixelForm::kRgb;
    std::vector<PaletteEntry> palette;  // kColourNumbers: the picture's palette
    int32_t highestNumber = -1;         // kColourNumbers: the highest colour number used
    // kRgb: the distinct colours as 0xRRGGBB, sorted, when there are at most
    // 256 of them; manyColours says that there are more.
    std::vector<uint32_t> colours;
    bool manyColours = false;
};

// Reads the whole picture once, row by row, and says what colours it uses.
// Returns false with *failure and *code set.
bool SurveyImage(const std::string &path, ImageSurvey *survey, std::string *failure,
                 int32_t *code);

}  // namespace ilbmcli
