// write_support.cpp - pictures, PNG files, and what `ilbm pages` says.
#include "write_support.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace writetest {

Image RandomPicture(int width, int height, int colours, uint32_t seed,
                    std::vector<uint32_t> *palette) {
    std::mt19937 random(seed);
    std::set<uint32_t> distinct;
    while (int(distinct.size()) < colours) distinct.insert(random() & 0xFFFFFFu);
    std::vector<uint32_t> list(distinct.begin(), distinct.end());
    std::shuffle(list.begin(), list.end(), random);
    Image picture{width, height, Bytes(size_t(width) * size_t(height) * 3)};
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint32_t> order(pixels);
    for (size_t i = 0; i < pixels; ++i)
        order[i] = i < list.size() ? list[i] : list[random() % list.size()];
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < pixels; ++i) {
        picture.rgb[3 * i] = uint8_t(order[i] >> 16);
        picture.rgb[3 * i + 1] = uint8_t(order[i] >> 8);
        picture.rgb[3 * i + 2] = uint8_t(order[i]);
    }
    if (palette != nullptr) *palette = list;
    return picture;
}

Image NoisePicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Image picture{width, height, Bytes(size_t(width) * size_t(height) * 3)};
    for (uint8_t &sample : picture.rgb) sample = uint8_t(random());
    return picture;
}

// ---------------------------------------------------------------------------
// PNG

namespace {

bool WritePngRows(png_structp png, png_infop info, FILE *file, const PngRecipe &recipe,
                  png_colorp plte, int plteCount, png_bytep trnsAlpha, int trnsCount,
                  png_color_16p trnsColour, std::vector<png_bytep> *rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(recipe.width), png_uint_32(recipe.height),
                 recipe.bitDepth, recipe.colourType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plteCount > 0) png_set_PLTE(png, info, plte, plteCount);
    if (trnsCount > 0 || trnsColour != nullptr)
        png_set_tRNS(png, info, trnsAlpha, trnsCount, trnsColour);
    png_write_info(png, info);
    png_write_image(png, rows->data());
    png_write_end(png, info);
    return true;
}

}  // namespace

PngRecipe MakePng(int width, int height, int colourType, int bitDepth,
                  std::vector<uint16_t> samples) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colourType = colourType;
    recipe.bitDepth = bitDepth;
    recipe.samples = std::move(samples);
    return recipe;
}

bool WritePng(const std::string &path, const PngRecipe &recipe) {
    const int channels = recipe.colourType == 0 || recipe.colourType == 3 ? 1
                         : recipe.colourType == 4                        ? 2
                         : recipe.colourType == 2                        ? 3
                                                                       : 4;
    // Rows packed as PNG stores them.
    const size_t rowBytes =
        (size_t(recipe.width) * size_t(channels) * size_t(recipe.bitDepth) + 7) / 8;
    std::vector<Bytes> data(size_t(recipe.height), Bytes(rowBytes, 0));
    const size_t perRow = size_t(recipe.width) * size_t(channels);
    for (int y = 0; y < recipe.height; ++y) {
        Bytes &row = data[size_t(y)];
        for (size_t i = 0; i < perRow; ++i) {
            const unsigned v = recipe.samples[size_t(y) * perRow + i];
            if (recipe.bitDepth == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else if (recipe.bitDepth == 8) {
                row[i] = uint8_t(v);
            } else {
                const size_t bit = i * size_t(recipe.bitDepth);
                row[bit / 8] |= uint8_t(v << (8 - recipe.bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> rows;
    for (Bytes &row : data) rows.push_back(row.data());
    std::vector<png_color> plte;
    for (const uint32_t c : recipe.palette)
        plte.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    Bytes alpha = recipe.paletteAlpha;
    png_color_16 grey{};
    if (recipe.transparentGrey) grey.gray = *recipe.transparentGrey;

    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = info != nullptr &&
                    WritePngRows(png, info, file, recipe, plte.data(), int(plte.size()),
                                 alpha.empty() ? nullptr : alpha.data(), int(alpha.size()),
                                 recipe.transparentGrey ? &grey : nullptr, &rows);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return std::fclose(file) == 0 && ok;
}

// ---------------------------------------------------------------------------

std::vector<long long> JsonNumbers(const std::string &json, const std::string &key) {
    std::vector<long long> values;
    const std::string needle = "\"" + key + "\":";
    for (size_t at = json.find(needle); at != std::string::npos;
         at = json.find(needle, at + 1)) {
        values.push_back(std::strtoll(json.c_str() + at + needle.size(), nullptr, 10));
    }
    return values;
}

uint32_t SizeField(const Bytes &file) {
    if (file.size() < 8) return 0;
    return uint32_t(file[4]) << 24 | uint32_t(file[5]) << 16 | uint32_t(file[6]) << 8 | file[7];
}

}  // namespace writetest
