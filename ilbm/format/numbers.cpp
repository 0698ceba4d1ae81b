// numbers.cpp - colour numbers, one a byte, packed into rows of fewer bits
// a pixel (PackNumbers).
#include <bit>
#include <cstring>

#include "ilbm/format/kernels.h"

namespace {

// Eight pixels make bits whole bytes: they are put together in one word,
// apart from each other, and stored at once.
template <unsigned bits>
void PackBits(const uint8_t *numbers, size_t width, uint8_t *out) {
    constexpr uint32_t mask = (1u << bits) - 1u;
    size_t x = 0;
    uint8_t *at = out;
    for (; x + 8 <= width; x += 8, at += bits) {
        if constexpr (bits == 1) {
            // Bit 0 of each of 8 bytes gathered into one byte by one
            // multiply: byte i of the word lands in bit 7 - i of the top byte.
            uint64_t v;
            std::memcpy(&v, numbers + x, 8);
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
            *at = uint8_t(((v & 0x0101010101010101u) * 0x8040201008040201u) >> 56);
        } else {
            uint64_t group = 0;
            for (unsigned i = 0; i < 8; ++i)
                group |= uint64_t(numbers[x + i] & mask) << (bits * (7 - i));
            for (unsigned b = 0; b < bits; ++b) at[b] = uint8_t(group >> (8 * (bits - 1 - b)));
        }
    }
    // The last pixels: numbers enter at the bottom of a word, whole bytes
    // leave at its top.
    uint32_t word = 0;
    unsigned held = 0;  // bits of word not yet stored, fewer than 8 between pixels
    for (; x < width; ++x) {
        word = word << bits | (numbers[x] & mask);
        held += bits;
        if (held >= 8) {
            held -= 8;
            *at++ = uint8_t(word >> held);
        }
    }
    if (held != 0) *at = uint8_t(word << (8 - held));
}

}  // namespace

void PackNumbersPlain(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out) {
    if (count <= 0 || bits < 1 || bits > 8) return;
    const size_t bytes = (size_t(count) * size_t(bits) + 7) / 8;
    std::memset(out, 0, bytes);
    for (size_t x = 0; x < size_t(count); ++x) {
        for (int32_t b = 0; b < bits; ++b) {
            // Bit b of the number, counted from its top, is bit `at` of the row.
            const size_t at = x * size_t(bits) + size_t(b);
            if ((numbers[x] >> (bits - 1 - b)) & 1) out[at / 8] |= uint8_t(0x80u >> (at % 8));
        }
    }
}

void PackNumbersFast(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out) {
    if (count <= 0) return;
    const auto width = size_t(count);
    switch (bits) {
        case 1: PackBits<1>(numbers, width, out); break;
        case 2: PackBits<2>(numbers, width, out); break;
        case 3: PackBits<3>(numbers, width, out); break;
        case 4: PackBits<4>(numbers, width, out); break;
        case 5: PackBits<5>(numbers, width, out); break;
        case 6: PackBits<6>(numbers, width, out); break;
        case 7: PackBits<7>(numbers, width, out); break;
        case 8: std::memcpy(out, numbers, width); break;
        default: break;
    }
}
