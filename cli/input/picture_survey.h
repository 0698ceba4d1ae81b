// picture_survey.h - the first pass of `ilbm encode` over a picture: its
// size, its palette or the colours it uses, read once, row by row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour_table.h"
#include "input/picture_reader.h"

namespace ilbmcli {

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
    // kRgb with at most 256 colours: those colours, each numbered by its
    // place in `colours`, for the encoding to look the pixels up in.
    ColourTable table;
};

// Reads the whole picture once, row by row, and says what colours it uses
// (with flatten, those of its pixels composited onto black).
// Returns false with *failure and *code set.
bool SurveyImage(const std::string &path, bool flatten, ImageSurvey *survey,
                 std::string *failure, int32_t *code);

}  // namespace ilbmcli
