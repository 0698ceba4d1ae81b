// png_reader.cpp - PNG pictures through libpng, row by row.
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call that can fail is therefore made from a small function
// below whose locals are plain values, so that the jump passes no destructor.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "input/picture_reader.h"

namespace ilbmcli {
namespace {

struct PngReader final : PictureReader {
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    bool interlaced = false;
    int channels = 0;     // samples per pixel after libpng's expansions
    int sampleBytes = 1;  // 1, or 2 for 16-bit samples
    // An interlaced picture: its rows, each taken when the first pass that
    // holds it arrives, so a file that promises more than it holds costs no
    // more than what it does hold.
    std::vector<std::vector<uint8_t>> interlacedRows;
    size_t pngRowBytes = 0;
    std::vector<uint8_t> raw;  // one row as libpng gives it

    ~PngReader() override;
    bool Open(const uint8_t *head, size_t headBytes) override;
    bool Finish() override;

protected:
    bool ReadNextRow(uint8_t *out) override;
};

void PngError(png_structp png, png_const_charp message) {
    auto *in = static_cast<PngReader *>(png_get_error_ptr(png));
    try {
        in->Fail(FLT_ERR_FORMAT, std::string("the PNG picture is damaged: ") + message);
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t length) {
    auto *in = static_cast<PngReader *>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, in->file) != length) {
        try {
            in->FailRead("PNG picture");
        } catch (...) {
        }
        png_error(png, "read failed");
    }
}

// Reads the header and sets up the expansions that give 8 or 16 bits per
// sample and one byte per colour number.
bool PngHeader(PngReader *in) {
    png_structp png = in->png;
    png_infop info = in->pngInfo;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, in, PngRead);
    png_read_info(png, info);
    in->width = int32_t(std::min<png_uint_32>(png_get_image_width(png, info), INT32_MAX));
    in->height = int32_t(std::min<png_uint_32>(png_get_image_height(png, info), INT32_MAX));
    const int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        in->form = PixelForm::kColourNumbers;
        png_set_packing(png);
        png_colorp plte = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &plte, &count) == 0) count = 0;
        in->palette.assign(size_t(std::clamp(count, 0, 256)), PaletteEntry{});
        for (size_t i = 0; i < in->palette.size(); ++i)
            in->palette[i] = PaletteEntry{plte[i].blue, plte[i].green, plte[i].red, 0};
        in->opacity.assign(256, 255);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
            for (int i = 0; i < alphaCount && i < 256; ++i) in->opacity[size_t(i)] = alpha[i];
        }
    } else {
        in->form = PixelForm::kRgb;
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        // A transparent colour becomes an alpha channel, so that one check
        // covers both kinds of transparency.
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
    in->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (in->interlaced) png_set_interlace_handling(png);  // before the update, as libpng asks
    png_read_update_info(png, info);
    in->channels = png_get_channels(png, info);
    in->sampleBytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    in->pngRowBytes = png_get_rowbytes(png, info);
    return true;
}

// Reads every pass of an interlaced picture. A row gets its memory when the
// first pass that holds it arrives; rows a pass skips are not touched.
bool PngInterlacedPasses(PngReader *in) {
    png_structp png = in->png;
    std::vector<std::vector<uint8_t>> &rows = in->interlacedRows;
    std::vector<uint8_t> &skipped = in->raw;  // never written by libpng
    if (setjmp(png_jmpbuf(png))) return false;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t y = 0; y < rows.size(); ++y) {
            std::vector<uint8_t> &row = rows[y];
            const bool inPass = PNG_ROW_IN_INTERLACE_PASS(png_uint_32(y), pass) != 0;
            if (inPass && row.empty()) row.assign(in->pngRowBytes, 0);
            png_read_row(png, inPass ? row.data() : skipped.data(), nullptr);
        }
    }
    return true;
}

bool PngRow(PngReader *in) {
    png_structp png = in->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, in->raw.data(), nullptr);
    return true;
}

bool PngEnd(PngReader *in) {
    png_structp png = in->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

bool OpenPng(PngReader *in) {
    in->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, in, PngError, PngWarning);
    if (in->png != nullptr) in->pngInfo = png_create_info_struct(in->png);
    if (in->png == nullptr || in->pngInfo == nullptr)
        return in->Fail(FLT_ERR_NO_MEMORY, "there is not enough memory to read the PNG picture");
    if (!PngHeader(in) || !in->CheckSize()) return false;
    const int channels = in->channels;
    const bool expected = in->form == PixelForm::kColourNumbers
                              ? channels == 1 && in->sampleBytes == 1
                              : channels >= 1 && channels <= 4;
    if (!expected || in->pngRowBytes < size_t(in->width) * size_t(channels * in->sampleBytes))
        return in->Fail(FLT_ERR_NOT_SUPPORTED, "the PNG picture has a layout that is not supported");
    in->raw.assign(in->pngRowBytes, 0);
    if (!in->interlaced) return true;
    // Interlaced: the passes fill rows all over the picture, so the picture
    // is read into memory here and handed out row by row later.
    in->interlacedRows.resize(size_t(in->height));
    return PngInterlacedPasses(in);
}

// One PNG row, from libpng's samples to the output form.
bool ConvertPngRow(PngReader *in, const uint8_t *row, uint8_t *out) {
    const auto width = size_t(in->width);
    if (in->form == PixelForm::kColourNumbers) {
        std::memcpy(out, row, width);
        return true;
    }
    const int channels = in->channels;
    const bool wide = in->sampleBytes == 2;
    const bool hasAlpha = channels == 2 || channels == 4;
    const int colourChannels = hasAlpha ? channels - 1 : channels;
    const size_t stride = size_t(channels) * size_t(in->sampleBytes);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *pixel = row + x * stride;
        uint8_t samples[4];
        for (int c = 0; c < channels; ++c) {
            if (wide) {
                const uint8_t high = pixel[2 * c];
                const uint8_t low = pixel[2 * c + 1];
                if (high != low) {
                    char value[8];
                    std::snprintf(value, sizeof value, "%u", unsigned(high) << 8 | low);
                    return in->Fail(FLT_ERR_NOT_SUPPORTED,
                                "the PNG picture has 16-bit samples, and the sample " +
                                    std::string(value) + " at " +
                                    PixelAt(int32_t(x), in->rowsRead) +
                                    " has no exact 8-bit value (an ILBM page holds 8 bits "
                                    "per sample; only multiples of 257 convert without loss)");
                }
                samples[c] = high;
            } else {
                samples[c] = pixel[c];
            }
        }
        if (hasAlpha && samples[channels - 1] != 255) {
            return in->Fail(FLT_ERR_NOT_SUPPORTED,
                        "the PNG picture is transparent at " + PixelAt(int32_t(x), in->rowsRead) +
                            ", and an ILBM page written here has no transparency (only fully "
                            "opaque pictures can be encoded)");
        }
        uint8_t *rgb = out + 3 * x;
        if (colourChannels == 1) {
            rgb[0] = rgb[1] = rgb[2] = samples[0];
        } else {
            rgb[0] = samples[0];
            rgb[1] = samples[1];
            rgb[2] = samples[2];
        }
    }
    return true;
}

PngReader::~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, pngInfo != nullptr ? &pngInfo : nullptr, nullptr);
}

bool PngReader::Open(const uint8_t *, size_t) {
    std::rewind(file);
    return OpenPng(this);
}

bool PngReader::ReadNextRow(uint8_t *out) {
    if (interlaced) {
        std::vector<uint8_t> &row = interlacedRows[size_t(rowsRead)];
        if (row.empty()) row.assign(pngRowBytes, 0);  // in no pass: an empty picture
        const bool ok = ConvertPngRow(this, row.data(), out);
        std::vector<uint8_t>().swap(row);
        return ok;
    }
    return PngRow(this) && ConvertPngRow(this, raw.data(), out);
}

bool PngReader::Finish() { return png == nullptr || PngEnd(this); }

}  // namespace

std::unique_ptr<PictureReader> NewPngReader() { return std::make_unique<PngReader>(); }

}  // namespace ilbmcli
