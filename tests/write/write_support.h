// write_support.h - what the tests of the writing commands share beyond
// tests/support/process: pictures made in memory and written as PPM/PGM or
// PNG, and reading back what `ilbm`, ilbmtoppm and ffmpeg give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/process.h"

namespace writetest {

using testproc::Bytes;
using testproc::Exists;
using testproc::OnPath;
using testproc::ReadFile;
using testproc::RunOptions;
using testproc::RunResult;
using testproc::RunToFile;
using testproc::ScratchDir;
using testproc::WriteFile;

// Runs the built `ilbm` command with args.
inline RunResult Ilbm(const std::vector<std::string> &args, const RunOptions &options = {}) {
    return testproc::RunIlbm(args, options);
}

// A picture: red, green, blue per pixel, rows top first.
struct Rgb {
    int width = 0;
    int height = 0;
    Bytes rgb;
    bool operator==(const Rgb &o) const {
        return width == o.width && height == o.height && rgb == o.rgb;
    }
};

// Where two pictures first differ, in words, or "" when they are the same.
std::string Difference(const Rgb &expected, const Rgb &actual);

// colours distinct random colours (deterministic from seed), each used at
// least once when the picture has room, the rest of the pixels random among
// them. The colour list is returned in *palette when asked for.
Rgb RandomPicture(int width, int height, int colours, uint32_t seed,
                  std::vector<uint32_t> *palette = nullptr);
// Every pixel a random colour.
Rgb NoisePicture(int width, int height, uint32_t seed);

Bytes PpmBytes(const Rgb &picture);  // P6, maxval 255
// P6 or P5 (grey from the red samples), binary or plain text.
Bytes PnmBytes(const Rgb &picture, bool grey, bool plain, int maxval = 255);
std::optional<Rgb> ParsePpm(const Bytes &data, std::string *why = nullptr);

// A PNG as libpng writes it from exactly these samples.
struct PngRecipe {
    int width = 0;
    int height = 0;
    int colourType = 2;   // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint32_t> palette;  // 0xRRGGBB, colour type 3
    Bytes paletteAlpha;             // tRNS of colour type 3
    std::optional<uint16_t> transparentGrey;  // tRNS of colour type 0
    // Unpacked samples, row after row: one value per channel per pixel (for
    // palettes the colour numbers), each below 2^bitDepth.
    std::vector<uint16_t> samples;
};
PngRecipe MakePng(int width, int height, int colourType, int bitDepth,
                  std::vector<uint16_t> samples = {});
bool WritePng(const std::string &path, const PngRecipe &recipe);
// A PNG of colour type 3: its colour numbers, one per pixel, and palette.
struct IndexedPng {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> numbers;
    std::vector<uint32_t> palette;
};
std::optional<IndexedPng> ReadIndexedPng(const std::string &path);

// Decoders of an ILBM file, each giving red, green, blue.
std::optional<Rgb> DecodeWithIlbm(const ScratchDir &dir, const std::string &file,
                                  int page = 0, std::string *why = nullptr);
std::optional<Rgb> DecodeWithNetpbm(const ScratchDir &dir, const std::string &file,
                                    std::string *why = nullptr);
std::optional<Rgb> DecodeWithFfmpeg(const ScratchDir &dir, const std::string &file, int width,
                                    int height, std::string *why = nullptr);

// The values of one key in the objects of `ilbm pages --json`, in order.
std::vector<long long> JsonNumbers(const std::string &json, const std::string &key);

// The container size field, bytes 4..7, big-endian.
uint32_t SizeField(const Bytes &file);

}  // namespace writetest
