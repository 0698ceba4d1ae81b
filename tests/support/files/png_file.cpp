// png_file.cpp - PNG files read back with libpng.
#include "files/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace ilbmtest {
namespace {

// The rows of a read, owned by the caller: libpng leaves ReadRows by a long
// jump on an error, which would skip the destructors of its locals.
struct Rows {
    std::vector<uint8_t> data;
    std::vector<png_bytep> pointers;
};

// Reads the file into *out; false on a libpng error. The rows come as one
// byte per pixel's palette entry for a palette PNG, and as 8-bit RGB for
// every other colour type.
bool ReadRows(png_structp png, png_infop info, FILE *file, Rows *rows, PngFile *out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->colourType = png_get_color_type(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries) != 0) {
        for (int i = 0; i < entries; ++i)
            out->palette.push_back(uint32_t(plte[i].red) << 16 | uint32_t(plte[i].green) << 8 |
                                   plte[i].blue);
    }
    const bool mapped = out->colourType == PNG_COLOR_TYPE_PALETTE;
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (mapped && png_get_tRNS(png, info, &alpha, &alphas, nullptr) != 0)
        out->paletteAlpha.assign(alpha, alpha + alphas);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
        out->xPerUnit = x;
        out->yPerUnit = y;
        out->unit = unit;
    }

    if (mapped) {
        png_set_packing(png);
    } else {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_scale_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows->data.resize(rowBytes * height);
    rows->pointers.resize(height);
    for (png_uint_32 r = 0; r < height; ++r) rows->pointers[r] = rows->data.data() + r * rowBytes;
    png_read_image(png, rows->pointers.data());
    png_read_end(png, nullptr);
    out->picture.width = int(width);
    out->picture.height = int(height);
    return true;
}

void Warn(png_structp, png_const_charp) {}

void Fail(png_structp png, png_const_charp message) {
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

}  // namespace

std::optional<PngFile> ReadPng(const std::string &path, std::string *why) {
    std::string error;
    const auto fail = [&](const std::string &reason) -> std::optional<PngFile> {
        if (why != nullptr) *why = path + ": " + reason;
        return std::nullopt;
    };
    const std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr) return fail("cannot be opened");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, Fail, Warn);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    PngFile out;
    Rows rows;
    const bool ok = info != nullptr && ReadRows(png, info, file.get(), &rows, &out);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (!ok) return fail(error.empty() ? "libpng could not start" : error);
    if (out.colourType != PNG_COLOR_TYPE_PALETTE) {
        out.picture.rgb = std::move(rows.data);
        return out;
    }
    // A palette entry beyond the palette shows black.
    out.numbers = std::move(rows.data);
    out.picture.rgb.reserve(out.numbers.size() * 3);
    for (const uint8_t n : out.numbers) {
        const uint32_t c = n < out.palette.size() ? out.palette[n] : 0;
        out.picture.rgb.insert(out.picture.rgb.end(),
                               {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return out;
}

std::optional<Image> ReadPicture(const std::string &path, std::string *why) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
        std::optional<PngFile> png = ReadPng(path, why);
        if (!png) return std::nullopt;
        return std::move(png->picture);
    }
    return ParsePnm(bytes, why);
}

}  // namespace ilbmtest
