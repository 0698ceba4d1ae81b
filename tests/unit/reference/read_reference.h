// Plain forms of the read side's conversions, kept as the oracle that the
// module's code is compared with: bitplanes to packed pixels bit by bit,
// the fetch of one packed code, and hold-and-modify decoding of one row.
// They are written for clarity, one bit or one pixel at a time, and share
// nothing with the module's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ilbm_filter.h"

namespace readref {

using Bytes = std::vector<uint8_t>;

// Bit `bit` of a byte string, counted from the most significant bit of
// byte 0.
inline int BitAt(const Bytes &bytes, size_t bit) {
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

inline void SetBit(Bytes &bytes, size_t bit) {
    bytes[bit / 8] = uint8_t(bytes[bit / 8] | (0x80u >> (bit % 8)));
}

// One BODY row's plane rows (plane p at p x planeBytes) as a stream of
// `count` bytes: output bit k belongs to column k / planes and holds that
// column's bit of plane planes - 1 - k % planes. The stream ends when the
// output is full or when the columns of the plane rows are used up; bits
// no column reaches are 0.
inline Bytes PlanesToPacked(int planes, int planeBytes, const Bytes &body, int count) {
    Bytes out(size_t(count > 0 ? count : 0), 0);
    if (planes <= 0) return out;
    const size_t outBits = out.size() * 8;
    const size_t columns = size_t(planeBytes) * 8;
    for (size_t k = 0; k < outBits; ++k) {
        const size_t column = k / size_t(planes);
        if (column >= columns) break;
        const int plane = planes - 1 - int(k % size_t(planes));
        const size_t at = size_t(plane) * size_t(planeBytes) * 8 + column;
        if (BitAt(body, at)) SetBit(out, k);
    }
    return out;
}

// The `bits` bits of code `index`, first bit most significant.
inline uint8_t FetchPixelCode(const Bytes &row, int index, int bits) {
    if (bits <= 0) return 0;
    unsigned value = 0;
    for (int i = 0; i < bits; ++i)
        value = value * 2 + unsigned(BitAt(row, size_t(index) * size_t(bits) + size_t(i)));
    return uint8_t(value);
}

// One row of hold-and-modify codes (packed, `planes` bits each) as red,
// green, blue bytes. Six planes have 4 data bits under 2 control bits; any
// other plane count 6 data bits under bits 7 and 6. A set code names a
// palette colour, black when the palette has no such entry; a modify code
// takes the pixel to its left (black at the start of the row) and replaces
// the upper bits of one component.
inline Bytes DecodeHam(int planes, const Bytes &codes, int width,
                       const std::vector<PaletteEntry> &palette) {
    const int dataBits = planes == 6 ? 4 : 6;
    Bytes out;
    uint8_t left[3] = {0, 0, 0};  // red, green, blue
    for (int x = 0; x < width; ++x) {
        const unsigned code = FetchPixelCode(codes, x, planes);
        const unsigned control = (code >> dataBits) & 3u;
        const unsigned data = code % (1u << dataBits);
        uint8_t pixel[3] = {left[0], left[1], left[2]};
        if (control == 0) {
            PaletteEntry entry{0, 0, 0, 0};
            if (data < palette.size()) entry = palette[data];
            pixel[0] = entry.red;
            pixel[1] = entry.green;
            pixel[2] = entry.blue;
        } else {
            const int component = control == 1 ? 2 : control == 2 ? 0 : 1;
            const unsigned low = pixel[component] % (1u << (8 - dataBits));
            pixel[component] = uint8_t(data * (1u << (8 - dataBits)) + low);
        }
        out.insert(out.end(), pixel, pixel + 3);
        for (int c = 0; c < 3; ++c) left[c] = pixel[c];
    }
    return out;
}

// Pixel values of one row packed at `bits` bits each, pixel 0 first, in
// `count` bytes.
inline Bytes PackValues(const std::vector<uint32_t> &values, int bits, int count) {
    Bytes out(size_t(count), 0);
    size_t k = 0;
    for (uint32_t v : values)
        for (int b = bits - 1; b >= 0; --b, ++k)
            if (k < out.size() * 8 && ((v >> b) & 1u)) SetBit(out, k);
    return out;
}

}  // namespace readref
