// write_support.h - what the tests of the writing commands share beyond
// tests/support: random pictures, PNG files written from recipes, the JSON
// of `ilbm pages` and the container's size field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/pnm.h"
#include "process/peers.h"
#include "process/process.h"

namespace writetest {

using ilbmtest::Difference;
using ilbmtest::Image;
using ilbmtest::PnmBytes;
using testproc::Bytes;
using testproc::DecodeOutcome;
using testproc::DecodeWithFfmpeg;
using testproc::DecodeWithIlbm;
using testproc::DecodeWithNetpbm;
using testproc::Exists;
using testproc::HaveFfmpeg;
using testproc::OnPath;
using testproc::ReadFile;
using testproc::ReportMissing;
using testproc::RunIlbm;
using testproc::RunOptions;
using testproc::RunResult;
using testproc::ScratchDir;
using testproc::WriteFile;

// colours distinct random colours (deterministic from seed), each used at
// least once when the picture has room, the rest of the pixels random among
// them. The colour list is returned in *palette when asked for.
Image RandomPicture(int width, int height, int colours, uint32_t seed,
                    std::vector<uint32_t> *palette = nullptr);
// Every pixel a random colour.
Image NoisePicture(int width, int height, uint32_t seed);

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

// The values of one key in the objects of `ilbm pages --json`, in order.
std::vector<long long> JsonNumbers(const std::string &json, const std::string &key);

// The container size field, bytes 4..7, big-endian.
uint32_t SizeField(const Bytes &file);

}  // namespace writetest
