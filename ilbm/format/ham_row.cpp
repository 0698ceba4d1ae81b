// Hold-and-modify decoding of one row of packed codes.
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

}  // namespace

// Each pixel starts as a copy of the one to its left; a set code replaces
// it with a palette colour, a modify code one component's upper bits.
void HamRowToRgbAsPlain(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                        const PaletteEntry *palette, int32_t paletteCount,
                        uint8_t *const *pixels) {
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const uint32_t low = 1u << (8 - dataBits);  // a modified component keeps value % low
    uint8_t left[3] = {0, 0, 0};                // red, green, blue; a row starts from black
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t code = FetchPixelCode(codes, x, planes);
        const uint32_t control = (code >> dataBits) & 3u;
        const uint32_t data = code % (1u << dataBits);
        uint8_t pixel[3] = {left[0], left[1], left[2]};
        if (control == 0) {
            PaletteEntry entry{0, 0, 0, 0};
            if (palette != nullptr && int64_t(data) < paletteCount) entry = palette[data];
            pixel[0] = entry.red;
            pixel[1] = entry.green;
            pixel[2] = entry.blue;
        } else {
            const int component = control == 1 ? 2 : control == 2 ? 0 : 1;  // blue, red, green
            pixel[component] = rule == HamModify::RepeatData
                                   ? uint8_t(RepeatedData(data, dataBits))
                                   : uint8_t(data * low + pixel[component] % low);
        }
        for (int c = 0; c < 3; ++c) pixels[x][c] = left[c] = pixel[c];
    }
}

void HamRowToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    HamRowToRgbAsPlain(HamModify::KeepLow, codes, planes, width, palette, paletteCount, pixels);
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

}  // namespace

// A table of what each of the 2^planes codes does, made once per row, turns
// every pixel into one and and one or, whatever its code; the codes are cut
// out of whole bytes (one a byte for 8 planes, four in three bytes for 6).
void HamRowToRgbAsFast(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                       const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    if (planes <= 0 || planes > 8) {
        HamRowToRgbAsPlain(rule, codes, planes, width, palette, paletteCount, pixels);
        return;
    }
    if (width <= 0) return;
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const int32_t keepBits = 8 - dataBits;
    const uint32_t keepLow = (1u << keepBits) - 1u;
    HamStep steps[256];
    const uint32_t codeCount = 1u << planes;
    for (uint32_t code = 0; code < codeCount; ++code) {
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

    uint32_t rgb = 0;  // a row starts from black
    const auto apply = [&](int32_t x, uint32_t code) {
        rgb = (rgb & steps[code].keep) | steps[code].put;
        StoreRgb(pixels[x], rgb);
    };
    int32_t x = 0;
    if (planes == 8) {
        for (; x < width; ++x) apply(x, codes[x]);
    } else if (planes == 6) {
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
