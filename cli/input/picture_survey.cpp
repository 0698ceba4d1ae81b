// picture_survey.cpp - the first pass over a picture to encode.
#include "input/picture_survey.h"

#include <algorithm>
#include <new>

#include "colour_table.h"

namespace ilbmcli {

bool SurveyImage(const std::string &path, bool flatten, ImageSurvey *survey,
                 std::string *failure, int32_t *code) {
    std::unique_ptr<PictureReader> reader = OpenPicture(path, failure, code, flatten);
    if (reader == nullptr) return false;
    PictureReader &in = *reader;
    bool ok = true;
    try {
        survey->width = in.width;
        survey->height = in.height;
        survey->form = in.form;
        survey->palette = in.palette;
        const size_t rowSize =
            size_t(in.width) * (in.form == PixelForm::kColourNumbers ? 1 : 3);
        // The rows where the reader gives them: in its own memory or in one
        // of the two scratch rows in turn, so that the row before is at hand.
        std::vector<uint8_t> scratch(rowSize), otherScratch(rowSize);
        const uint8_t *row = nullptr;
        bool used[256] = {};
        std::vector<uint32_t> &colours = survey->colours;
        colours.clear();
        ColourTable &seen = survey->table;
        ClearColours(&seen);
        bool sizeMayTell = true;
        for (int32_t y = 0; ok && y < in.height; ++y) {
            // With the colours counted, only the rows' presence is left
            // to check, which the file's size may show.
            if (survey->manyColours && sizeMayTell) {
                if (in.RestIsThere()) break;
                sizeMayTell = false;
            }
            scratch.swap(otherScratch);
            const uint8_t *before = row;
            row = in.NextRow(scratch.data());
            ok = row != nullptr;
            if (!ok) break;
            if (in.form == PixelForm::kColourNumbers) {
                for (size_t x = 0; x < rowSize; ++x) used[row[x]] = true;
                continue;
            }
            if (survey->manyColours) continue;
            // Most rows bring no new colour: one pass finds that out,
            // and what is as in the row before needs no look-up.
            if (RowColoursHeld(seen, row, before, size_t(in.width))) continue;
            for (size_t x = 0; x < size_t(in.width) && !survey->manyColours; ++x) {
                const uint32_t colour = ColourAt(&row[3 * x]);
                if (FindColour(seen, colour) != ColourTable::kAbsent) continue;
                if (AddColour(&seen, colour, 0)) {
                    colours.push_back(colour);
                } else {
                    survey->manyColours = true;
                    colours.clear();
                }
            }
        }
        std::sort(colours.begin(), colours.end());
        if (in.form == PixelForm::kColourNumbers || survey->manyColours) seen = ColourTable{};
        else NumberColours(&seen, colours);
        if (ok) ok = in.Finish();
        if (ok && in.form == PixelForm::kColourNumbers) {
            for (int n = 0; n < 256; ++n) {
                if (!used[n]) continue;
                survey->highestNumber = n;
                if (in.opacity[size_t(n)] != 255) {
                    ok = in.Fail(FLT_ERR_NOT_SUPPORTED,
                              "the PNG picture's colour " + std::to_string(n) +
                                  " is transparent, and an ILBM page written here has no "
                                  "transparency (only fully opaque pictures can be encoded)");
                    break;
                }
            }
            // Entries after the highest number used (a bKGD colour, say)
            // would only cost planes: the colours used keep their numbers.
            if (ok && survey->palette.size() > size_t(survey->highestNumber + 1))
                survey->palette.resize(size_t(survey->highestNumber + 1));
        }
    } catch (const std::bad_alloc &) {
        ok = in.Fail(FLT_ERR_NO_MEMORY, "there is not enough memory to read the picture");
    }
    if (!ok) {
        *failure = in.failure;
        *code = in.code;
    }
    return ok;
}

}  // namespace ilbmcli
