// What the read side's tests expect, on byte strings: packed rows built from
// pixel values, the fetch of one packed code written bit by bit, and a row
// of hold-and-modify codes decoded by the format's plain kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ilbm/format/kernels.h"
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

// The `bits` bits of code `index`, first bit most significant.
inline uint8_t FetchPixelCode(const Bytes &row, int index, int bits) {
    if (bits <= 0) return 0;
    unsigned value = 0;
    for (int i = 0; i < bits; ++i)
        value = value * 2 + unsigned(BitAt(row, size_t(index) * size_t(bits) + size_t(i)));
    return uint8_t(value);
}

// One row of hold-and-modify codes (packed, `planes` bits each) as red,
// green, blue bytes, by the plain form of the decoding.
inline Bytes DecodeHam(int planes, const Bytes &codes, int width,
                       const std::vector<PaletteEntry> &palette) {
    Bytes out(size_t(3 * width));
    std::vector<uint8_t *> pixels;
    for (int x = 0; x < width; ++x) pixels.push_back(out.data() + 3 * x);
    HamRowToRgbPlain(codes.data(), planes, width, palette.data(), int32_t(palette.size()),
                     pixels.data());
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
