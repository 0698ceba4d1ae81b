// Hold-and-modify decoding of one row of codes, packed or one a byte.
#include <cstring>

#include "ilbm/format/kernels.h"

uint8_t FetchPixelCode(const uint8_t *row, int32_t index, int32_t bits) {
    if (bits <= 0) return 0;
    uint32_t value = 0;
    int64_t bit = int64_t(index) * bits;
    for (int32_t i = 0; i < bits; ++i, ++bit)
        value = (value << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return uint8_t(value);
}

namespace {

// The component a modify code of `dataBits` bits of data gives under the
// repeating rule: the data, then its bits again below, as far as 8 bits go.
inline uint32_t RepeatedData(uint32_t data, int32_t dataBits) {
    uint32_t value = 0;
    for (int32_t filled = 0; filled < 8; filled += dataBits) value = value << dataBits | data;
    return (value >> ((8 + dataBits - 1) / dataBits * dataBits - 8)) & 0xFFu;
}

// One pixel of the rules: it starts as a copy of the one to its left; a set
// code replaces it with a palette colour, a modify code one component's
// upper bits (the low bits kept, or the data repeated through them). left
// holds red, green, blue and becomes the pixel.
void ApplyHamCode(HamModify rule, uint32_t code, int32_t planes, const PaletteEntry *palette,
                  int32_t paletteCount, uint8_t left[3]) {
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const uint32_t low = 1u << (8 - dataBits);  // a modified component keeps value % low
    const uint32_t control = (code >> dataBits) & 3u;
    const uint32_t data = code % (1u << dataBits);
    if (control == 0) {
        PaletteEntry entry{0, 0, 0, 0};
        if (palette != nullptr && int64_t(data) < paletteCount) entry = palette[data];
        left[0] = entry.red;
        left[1] = entry.green;
        left[2] = entry.blue;
    } else {
        const int component = control == 1 ? 2 : control == 2 ? 0 : 1;  // blue, red, green
        left[component] = rule == HamModify::RepeatData
                              ? uint8_t(RepeatedData(data, dataBits))
                              : uint8_t(data * low + left[component] % low);
    }
}

}  // namespace

void HamRowToRgbAsPlain(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                        const PaletteEntry *palette, int32_t paletteCount,
                        uint8_t *const *pixels) {
    uint8_t left[3] = {0, 0, 0};  // red, green, blue; a row starts from black
    for (int32_t x = 0; x < width; ++x) {
        ApplyHamCode(rule, FetchPixelCode(codes, x, planes), planes, palette, paletteCount, left);
        for (int c = 0; c < 3; ++c) pixels[x][c] = left[c];
    }
}

void HamRowToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    HamRowToRgbAsPlain(HamModify::KeepLow, codes, planes, width, palette, paletteCount, pixels);
}

void HamCodesToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                        const PaletteEntry *palette, int32_t paletteCount,
                        uint8_t *const *pixels) {
    const uint32_t mask = planes >= 8 ? 0xFFu : (1u << planes) - 1u;
    uint8_t left[3] = {0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
        ApplyHamCode(HamModify::KeepLow, codes[x] & mask, planes, palette, paletteCount, left);
        for (int c = 0; c < 3; ++c) pixels[x][c] = left[c];
    }
}

namespace {

// What one code does to the colour of the pixel to its left, held as red,
// green, blue in the bytes 0, 1, 2 of a word: new = (left & keep) | put.
struct HamStep {
    uint32_t keep;
    uint32_t put;
};

// The colour word of pixel x goes to its three bytes.
inline void StoreRgb(uint8_t *pixel, uint32_t rgb) {
    pixel[0] = uint8_t(rgb);
    pixel[1] = uint8_t(rgb >> 8);
    pixel[2] = uint8_t(rgb >> 16);
}

// The step of each of the 2^planes codes (planes 1 to 8).
void MakeHamSteps(HamModify rule, int32_t planes, const PaletteEntry *palette,
                  int32_t paletteCount, HamStep steps[256]) {
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const int32_t keepBits = 8 - dataBits;
    const uint32_t keepLow = (1u << keepBits) - 1u;
    for (uint32_t code = 0; code < (1u << planes); ++code) {
        const uint32_t control = (code >> dataBits) & 3u;
        const uint32_t data = code & ((1u << dataBits) - 1u);
        if (control == 0) {
            uint32_t rgb = 0;
            if (palette != nullptr && int64_t(data) < paletteCount) {
                const PaletteEntry &entry = palette[data];
                rgb = uint32_t(entry.red) | uint32_t(entry.green) << 8 | uint32_t(entry.blue) << 16;
            }
            steps[code] = {0, rgb};
        } else {
            const int shift = control == 1 ? 16 : control == 2 ? 0 : 8;  // blue, red, green
            if (rule == HamModify::RepeatData)
                steps[code] = {~(0xFFu << shift), RepeatedData(data, dataBits) << shift};
            else
                steps[code] = {~(0xFFu << shift) | keepLow << shift, (data << keepBits) << shift};
        }
    }
}

// Codes one a byte, through the table of their steps.
void StepCodes(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
               const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    HamStep steps[256];
    MakeHamSteps(rule, planes, palette, paletteCount, steps);
    const uint32_t mask = (1u << planes) - 1u;
    uint32_t rgb = 0;  // a row starts from black
    for (int32_t x = 0; x < width; ++x) {
        const HamStep &step = steps[codes[x] & mask];
        rgb = (rgb & step.keep) | step.put;
        StoreRgb(pixels[x], rgb);
    }
}

}  // namespace

// A table of what each code does, made once per row, turns every pixel into
// one and and one or, whatever its code; the codes are cut out of whole
// bytes (one a byte for 8 planes, four in three bytes for 6).
void HamRowToRgbAsFast(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                       const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    if (planes <= 0 || planes > 8) {
        HamRowToRgbAsPlain(rule, codes, planes, width, palette, paletteCount, pixels);
        return;
    }
    if (width <= 0) return;
    if (planes == 8) {
        StepCodes(rule, codes, planes, width, palette, paletteCount, pixels);
        return;
    }
    HamStep steps[256];
    MakeHamSteps(rule, planes, palette, paletteCount, steps);
    uint32_t rgb = 0;  // a row starts from black
    const auto apply = [&](int32_t x, uint32_t code) {
        rgb = (rgb & steps[code].keep) | steps[code].put;
        StoreRgb(pixels[x], rgb);
    };
    int32_t x = 0;
    if (planes == 6) {
        for (const uint8_t *c = codes; x + 4 <= width; x += 4, c += 3) {
            const uint32_t word = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            apply(x, word >> 18);
            apply(x + 1, (word >> 12) & 63u);
            apply(x + 2, (word >> 6) & 63u);
            apply(x + 3, word & 63u);
        }
    }
    for (; x < width; ++x) apply(x, FetchPixelCode(codes, x, planes));
}

void HamRowToRgbFast(const uint8_t *codes, int32_t planes, int32_t width,
                     const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    HamRowToRgbAsFast(HamModify::KeepLow, codes, planes, width, palette, paletteCount, pixels);
}

void HamCodesToRgbFast(const uint8_t *codes, int32_t planes, int32_t width,
                       const PaletteEntry *palette, int32_t paletteCount,
                       uint8_t *const *pixels) {
    if (planes <= 0 || planes > 8) {
        HamCodesToRgbPlain(codes, planes, width, palette, paletteCount, pixels);
        return;
    }
    if (width <= 0) return;
    StepCodes(HamModify::KeepLow, codes, planes, width, palette, paletteCount, pixels);
}

void HamCodesToRgbRowPlain(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                           const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb) {
    if (width <= 0) return;
    if (planes < 1 || planes > 8) {
        for (int32_t i = 0; i < 3 * width; ++i) rgb[i] = 0;
        return;
    }
    const uint32_t mask = (1u << planes) - 1u;
    uint8_t left[3] = {0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
        ApplyHamCode(rule, codes[x] & mask, planes, palette, paletteCount, left);
        for (int c = 0; c < 3; ++c) rgb[3 * x + c] = left[c];
    }
}

// The table of steps, four pixels a round: the steps of the first one, two,
// three and four pixels joined into one step each (keep the bits that all
// keep; put what the last put, and the earlier puts that the later ones
// keep), so that each pixel is one and and one or of the colour before the
// round, and the next round waits for only two operations, not eight. Each
// pixel is stored as a whole word of 4 bytes whose last one the next pixel
// overwrites; the last pixel of the row gets its 3 bytes alone.
void HamCodesToRgbRowFast(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                          const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb) {
    if (width <= 0) return;
    if (planes < 1 || planes > 8) {
        HamCodesToRgbRowPlain(rule, codes, planes, width, palette, paletteCount, rgb);
        return;
    }
    HamStep steps[256];
    MakeHamSteps(rule, planes, palette, paletteCount, steps);
    const uint32_t mask = (1u << planes) - 1u;
    uint32_t colour = 0;  // a row starts from black
    int32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (uint8_t *to = rgb; x + 4 < width; x += 4, to += 12) {
        const HamStep &a = steps[codes[x] & mask], &b = steps[codes[x + 1] & mask],
                      &c = steps[codes[x + 2] & mask], &d = steps[codes[x + 3] & mask];
        const uint32_t keep2 = a.keep & b.keep, put2 = (a.put & b.keep) | b.put;
        const uint32_t keep3 = keep2 & c.keep, put3 = (put2 & c.keep) | c.put;
        const uint32_t keep4 = keep3 & d.keep, put4 = (put3 & d.keep) | d.put;
        const uint32_t pixels[4] = {(colour & a.keep) | a.put, (colour & keep2) | put2,
                                    (colour & keep3) | put3, (colour & keep4) | put4};
        colour = pixels[3];
        for (int32_t i = 0; i < 4; ++i) std::memcpy(to + 3 * i, &pixels[i], 4);
    }
    for (uint8_t *to = rgb + 3 * size_t(x); x + 1 < width; ++x, to += 3) {
        const HamStep &step = steps[codes[x] & mask];
        colour = (colour & step.keep) | step.put;
        std::memcpy(to, &colour, 4);
    }
#endif
    for (; x < width; ++x) {
        const HamStep &step = steps[codes[x] & mask];
        colour = (colour & step.keep) | step.put;
        StoreRgb(rgb + 3 * size_t(x), colour);
    }
}
