// png_file.h - PNG files as the tests read them back, with libpng: the colour
// of every pixel, and what the file says besides (its depth and colour type,
// the palette and each pixel's entry in it, the alpha of those entries, the
// shape of a pixel). Only where libpng is, which the Windows build has not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/pnm.h"

namespace ilbmtest {

struct PngFile {
    // Red, green and blue of every pixel as the file stores them: a palette
    // entry's colour, or the samples scaled to 8 bits. Alpha is not applied,
    // so a transparent pixel keeps its colour.
    Image picture;
    int bitDepth = 0;
    int colourType = 0;             // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    std::vector<uint32_t> palette;  // PLTE, 0xRRGGBB per entry
    std::vector<uint8_t> numbers;   // colour type 3: each pixel's palette entry
    std::vector<uint8_t> paletteAlpha;  // tRNS of colour type 3: alpha per entry
    // pHYs: pixels per unit across and down; unit -1 when the file has none.
    uint32_t xPerUnit = 0;
    uint32_t yPerUnit = 0;
    int unit = -1;
};

// The whole file, or nothing with the reason in *why.
std::optional<PngFile> ReadPng(const std::string &path, std::string *why = nullptr);

// A picture file of either kind the command writes, told by its first bytes:
// a PNG's pixels as ReadPng gives them, or a PPM or PGM as ReadPnm does.
std::optional<Image> ReadPicture(const std::string &path, std::string *why = nullptr);

}  // namespace ilbmtest
