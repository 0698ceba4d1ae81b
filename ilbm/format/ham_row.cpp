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

// Each pixel starts as a copy of the one to its left; a set code replaces
// it with a palette colour, a modify code one component's upper bits.
void HamRowToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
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
            pixel[component] = uint8_t(data * low + pixel[component] % low);
        }
        for (int c = 0; c < 3; ++c) pixels[x][c] = left[c] = pixel[c];
    }
}

// The colour of the pixel to the left is kept in three registers.
void HamRowToRgbFast(const uint8_t *codes, int32_t planes, int32_t width,
                     const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels) {
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const uint8_t controlMask = planes == 6 ? 0x30 : 0xC0;
    const uint8_t dataMask = uint8_t((1u << dataBits) - 1);
    const int32_t keepBits = 8 - dataBits;
    const uint8_t keepMask = uint8_t((1u << keepBits) - 1);

    uint8_t red = 0, green = 0, blue = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t code = FetchPixelCode(codes, x, planes);
        const int32_t control = (code & controlMask) >> dataBits;
        const uint8_t data = code & dataMask;
        const uint8_t modified = uint8_t(data << keepBits);
        switch (control) {
            case 0:
                if (data < paletteCount && palette != nullptr) {
                    const PaletteEntry &entry = palette[data];
                    red = entry.red;
                    green = entry.green;
                    blue = entry.blue;
                } else {
                    red = green = blue = 0;
                }
                break;
            case 1:
                blue = uint8_t((blue & keepMask) | modified);
                break;
            case 2:
                red = uint8_t((red & keepMask) | modified);
                break;
            default:
                green = uint8_t((green & keepMask) | modified);
                break;
        }
        uint8_t *pixel = pixels[x];
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    }
}
