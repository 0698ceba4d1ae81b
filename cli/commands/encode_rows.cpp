// encode_rows.cpp - the rows of the second pass of `ilbm encode`: read from
// the picture and packed as the module takes them.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "commands/encode_job.h"
#include "ilbm/format/kernels.h"

namespace ilbmcli {
namespace {

constexpr const char *kChanged = "the picture changed while it was being encoded";

PaletteEntry ColourOf(uint32_t rgb) {
    return PaletteEntry{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
}

#if defined(__SSE2__)
// Which bytes of a block of 16 pixels (48 bytes, three registers) take
// the byte two ahead (blue), the same byte (green) or the byte two behind
// (red): kPicks.m[register][which][byte].
struct Picks {
    alignas(16) uint8_t m[3][3][16];
};
constexpr Picks kPicks = [] {
    Picks p{};
    for (int r = 0; r < 3; ++r)
        for (int which = 0; which < 3; ++which)
            for (int j = 0; j < 16; ++j) p.m[r][which][j] = (16 * r + j) % 3 == which ? 0xFF : 0;
    return p;
}();

inline __m128i Load(const uint8_t *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}
#endif

// Red, green, blue of width pixels as blue, green, red.
void ToBlueGreenRed(const uint8_t *rgb, size_t width, uint8_t *out) {
    size_t x = 0;
#if defined(__SSE2__)
    // 16 pixels at a time, from loads and shifts that stay inside them.
    for (; x + 16 <= width; x += 16) {
        const uint8_t *in = rgb + 3 * x;
        const __m128i same[3] = {Load(in), Load(in + 16), Load(in + 32)};
        const __m128i ahead[3] = {Load(in + 2), Load(in + 18), _mm_srli_si128(same[2], 2)};
        const __m128i behind[3] = {_mm_slli_si128(same[0], 2), Load(in + 14), Load(in + 30)};
        for (int r = 0; r < 3; ++r) {
            const auto pick = [&](int which) {
                return _mm_load_si128(reinterpret_cast<const __m128i *>(kPicks.m[r][which]));
            };
            const __m128i bgr = _mm_or_si128(_mm_and_si128(ahead[r], pick(0)),
                                             _mm_or_si128(_mm_and_si128(same[r], pick(1)),
                                                          _mm_and_si128(behind[r], pick(2))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 16 * r), bgr);
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Four bytes in and out at a time; each store's fourth byte is the
        // next pixel's first, so the last pixel is taken alone.
        for (; x + 1 < width; ++x) {
            uint32_t word;
            std::memcpy(&word, rgb + 3 * x, 4);
            const uint32_t colour = ColourOfWord(word);  // 0xRRGGBB: blue first in memory
            std::memcpy(out + 3 * x, &colour, 4);
        }
    }
    for (; x < width; ++x) {
        out[3 * x] = rgb[3 * x + 2];
        out[3 * x + 1] = rgb[3 * x + 1];
        out[3 * x + 2] = rgb[3 * x];
    }
}

}  // namespace

int32_t CallbackFailure(EncodeJob *job, const std::string &path, const std::string &sentence,
                        int32_t code) {
    if (!job->callbackFailed) {
        job->callbackFailed = true;
        job->failedPath = path;
        job->failure = sentence;
    }
    return code;
}

int32_t BeginRows(EncodeJob *job) {
    std::string failure;
    int32_t code = 0;
    job->input = OpenPicture(job->inPath, &failure, &code, job->flatten);
    if (job->input == nullptr) return CallbackFailure(job, job->inShown, failure, code);
    const PictureReader &in = *job->input;
    const ImageSurvey &s = job->survey;
    if (in.width != s.width || in.height != s.height || in.form != s.form)
        return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);

    job->pixels.assign(size_t(in.width) * (in.form == PixelForm::kColourNumbers ? 1 : 3), 0);
    job->row.assign(job->rowBytes, 0);
    job->previous.clear();
    job->pixelsAt = nullptr;
    job->numbersRow.assign(job->bits < 24 ? size_t(in.width) : 0, 0);
    if (s.form == PixelForm::kColourNumbers) {
        job->colours.assign(256, PaletteEntry{});  // numbers beyond the palette are black
        std::copy(s.palette.begin(), s.palette.begin() + std::min<size_t>(s.palette.size(), 256),
                  job->colours.begin());
    } else {
        job->colours.clear();
        for (const uint32_t rgb : s.colours) job->colours.push_back(ColourOf(rgb));
    }
    if (job->bits <= 8) {
        const size_t entries = size_t(1) << job->bits;
        job->paletteBlock.assign(FLT_PALETTE_BLOCK_ENTRIES + 4 * entries, 0);
        const size_t known = std::min(entries, job->colours.size());
        std::memcpy(job->paletteBlock.data() + FLT_PALETTE_BLOCK_ENTRIES, job->colours.data(),
                    4 * known);
    }
    return FLT_SUCCESS;
}

int32_t PackRow(EncodeJob *job, uint8_t *out) {
    const bool numbered = job->survey.form == PixelForm::kColourNumbers;
    // The colours of the row before are kept beside their numbers: the
    // reader's own memory keeps them through the next row, and so do two
    // scratch rows taken in turn.
    const bool keepPrevious = job->bits < 24 && !numbered;
    if (keepPrevious) {
        if (job->previous.empty()) job->previous.assign(job->pixels.size(), 0);
        else job->pixels.swap(job->previous);
    }
    if (job->input == nullptr)
        return CallbackFailure(job, job->inShown, "the picture has no more rows", FLT_ERR_NO_DATA);
    PictureReader &in = *job->input;
    const uint8_t *before = job->pixelsAt;
    const uint8_t *pixels = in.NextRow(job->pixels.data());
    job->pixelsAt = pixels;
    if (pixels == nullptr) return CallbackFailure(job, job->inShown, in.failure, in.code);
    const auto width = size_t(in.width);
    if (job->bits == 24) {
        if (numbered) {
            for (size_t x = 0; x < width; ++x) {
                const PaletteEntry &c = job->colours[pixels[x]];
                out[3 * x] = c.blue;
                out[3 * x + 1] = c.green;
                out[3 * x + 2] = c.red;
            }
        } else {
            ToBlueGreenRed(pixels, width, out);
        }
        std::memset(out + 3 * width, 0, job->rowBytes - 3 * width);
        return FLT_SUCCESS;
    }
    const auto bits = unsigned(job->bits);
    const uint8_t *numbers = pixels;
    if (numbered) {
        if (bits < 8 && *std::max_element(pixels, pixels + width) >> bits != 0)
            return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);
    } else {
        const uint8_t *previous = in.rowsRead > 1 ? before : nullptr;
        if ((NumbersOfRow(job->survey.table, pixels, previous, width, job->numbersRow.data()) &
             ColourTable::kAbsent) != 0)
            return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);
        numbers = job->numbersRow.data();
    }
    if (bits == 8) {
        std::memcpy(out, numbers, width);
        std::memset(out + width, 0, job->rowBytes - width);
        return FLT_SUCCESS;
    }
    std::memset(out, 0, job->rowBytes);
    PackNumbers(numbers, int32_t(width), int32_t(bits), out);
    return FLT_SUCCESS;
}

}  // namespace ilbmcli
