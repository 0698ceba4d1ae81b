// Hold-and-modify decoding. Each pixel's code either sets a palette colour
// or takes the pixel to its left and changes one component:
//
//   code:  | c1 c0 | d .. d |     control c: 0 set, 1 blue, 2 red, 3 green
//
// HAM6 has 4 data bits, every other plane count (HAM8) 6; a modified
// component keeps its low 8 - data bits from the pixel to the left.
#include "ilbm/read/ilbm_read.h"

uint8_t FetchPixelCode(const uint8_t *row, int32_t index, int32_t bits) {
    if (bits <= 0) return 0;
    uint32_t value = 0;
    int64_t bit = int64_t(index) * bits;
    for (int32_t i = 0; i < bits; ++i, ++bit)
        value = (value << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return uint8_t(value);
}

int32_t DecodeHamRow(const PageDescriptor *descriptor, const uint8_t *hamIndexRow,
                     uint8_t *const *hamPixels) {
    const auto *state = static_cast<const ReadState *>(descriptor->state);
    const int32_t planes = state->bitMapHeader.nPlanes;
    const int32_t dataBits = planes == 6 ? 4 : 6;
    const uint8_t controlMask = planes == 6 ? 0x30 : 0xC0;
    const uint8_t dataMask = uint8_t((1u << dataBits) - 1);
    const int32_t keepBits = 8 - dataBits;
    const uint8_t keepMask = uint8_t((1u << keepBits) - 1);

    uint8_t red = 0, green = 0, blue = 0;  // a row starts from black
    for (int32_t x = 0; x < descriptor->width; ++x) {
        const uint8_t code = FetchPixelCode(hamIndexRow, x, planes);
        const int32_t control = (code & controlMask) >> dataBits;
        const uint8_t data = code & dataMask;
        const uint8_t modified = uint8_t(data << keepBits);
        switch (control) {
            case 0:
                // A colour number the palette does not hold gives black.
                if (data < state->paletteCount && state->palette != nullptr) {
                    const PaletteEntry &entry = state->palette[data];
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
        uint8_t *pixel = hamPixels[x];
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    }
    return FLT_SUCCESS;
}
