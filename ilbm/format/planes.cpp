// Plane conversion both ways: bitplane rows to packed pixels for reading,
// packed pixels to bitplane rows for writing.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 forms are compiled for that instruction set alone and chosen
// while running, where the C library's record of the processor (made at
// start-up, glibc 2.33 and later) says it has it and the system keeps its
// registers. Where there is no such record, as in the Windows DLL, the
// forms are left out: asking the processor costs a trap in a virtual
// machine, and keeping its answer would be writable data of our own.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#define ILBM_HAVE_AVX2_FORMS 1
#include <immintrin.h>
#if defined(__clang__)
// The header is C: its helpers return _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
#endif
#ifndef ILBM_HAVE_AVX2_FORMS
#define ILBM_HAVE_AVX2_FORMS 0
#endif

#include "ilbm/format/kernels.h"

namespace {

// Transposes the 8 x 8 bit matrix whose row r is byte r of x (byte 0 the
// least significant) and whose column c is bit c of each byte: afterwards
// bit c of byte r holds what bit r of byte c held.
inline uint64_t BitTranspose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// Byte j of `n` plane rows from plane `first` on, plane first + i as byte i
// of the word; the planes of the eight that are missing count as zeros.
// Transposed, byte 7 - i of the word is the value of column 8 j + i.
inline uint64_t GatherPlaneBytes(const uint8_t *const *rows, int32_t first, int32_t n,
                                 int32_t j) {
    uint64_t x = 0;
    for (int32_t i = 0; i < n; ++i) x |= uint64_t(rows[first + i][j]) << (8 * i);
    return x;
}

// The inverse: or-s byte i of x into byte j of plane row first + i.
inline void ScatterPlaneBytes(uint64_t x, uint8_t *const *rows, int32_t first, int32_t n,
                              int32_t j) {
    for (int32_t i = 0; i < n; ++i) rows[first + i][j] |= uint8_t(x >> (8 * i));
}

inline void StoreBigEndian64(uint8_t *to, uint64_t x) {
    for (int i = 0; i < 8; ++i) to[i] = uint8_t(x >> (8 * (7 - i)));
}

// The eight values of `bits` bits (2 to 8) of a transposed word (byte 7 - i
// holds pixel i) as the `bits` bytes of a packed row.
inline void StoreValues(uint8_t *to, uint64_t values, int32_t bits) {
    if (bits == 8) {
        StoreBigEndian64(to, values);
        return;
    }
    uint64_t packed = 0;  // the eight values, pixel 0 in the top bits
    for (int32_t i = 0; i < 8; ++i) packed = (packed << bits) | ((values >> (8 * (7 - i))) & 0xFF);
    for (int32_t b = 0; b < bits; ++b) to[b] = uint8_t(packed >> (8 * (bits - 1 - b)));
}

// The eight values of `bits` bits (1 to 8) in the bytes of w, pixel i in
// byte i (least significant first), as one value of 8 x bits bits with
// pixel 0 in its top bits: neighbours are joined in pairs, pairs of pairs,
// and the two halves.
inline uint64_t PackEight(uint64_t w, int32_t bits) {
    w = (w & 0x00FF00FF00FF00FFull) << bits | ((w >> 8) & 0x00FF00FF00FF00FFull);
    w = (w & 0x0000FFFF0000FFFFull) << (2 * bits) | ((w >> 16) & 0x0000FFFF0000FFFFull);
    return (w & 0xFFFFFFFFull) << (4 * bits) | (w >> 32);
}

inline uint64_t LoadBigEndian64(const uint8_t *from) {
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x = (x << 8) | from[i];
    return x;
}

#if defined(__SSE2__)
inline __m128i Load2(const uint64_t *words) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
}

// BitTranspose8 of sixteen groups of eight columns at once, with SSE2: the
// bytes j .. j + 15 of up to eight plane rows (missing planes are zeros)
// are interleaved into sixteen words of plane bytes, which are transposed
// two at a time. Word g of the 16 stored at `words` (bytes 8 g to 8 g + 7,
// least significant first) is what BitTranspose8(GatherPlaneBytes(rows,
// first, n, j + g)) gives, or with inPixelOrder that value's bytes in
// reverse: byte 8 g + i is the value of column 8 (j + g) + i. That form
// takes the planes in reverse order and flips the matrix about its other
// diagonal, which costs no more than the transpose and saves reversing the
// bytes afterwards.
template <bool inPixelOrder>
inline void BitTranspose8x16(const uint8_t *const *rows, int32_t first, int32_t n, int32_t j,
                             uint8_t *words) {
    __m128i v[8];
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t plane = inPixelOrder ? 7 - i : i;
        v[i] = plane < n
                   ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[first + plane] + j))
                   : _mm_setzero_si128();
    }
    __m128i pairs[8], quads[8];
    for (int32_t i = 0; i < 4; ++i) {
        pairs[2 * i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
        pairs[2 * i + 1] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
    }
    // quads[h * 4 + k]: planes 4h .. 4h + 3 of the bytes 4k .. 4k + 3
    for (int32_t h = 0; h < 2; ++h) {
        const __m128i *a = pairs + 4 * h;
        quads[4 * h] = _mm_unpacklo_epi16(a[0], a[2]);
        quads[4 * h + 1] = _mm_unpackhi_epi16(a[0], a[2]);
        quads[4 * h + 2] = _mm_unpacklo_epi16(a[1], a[3]);
        quads[4 * h + 3] = _mm_unpackhi_epi16(a[1], a[3]);
    }
    for (int32_t k = 0; k < 4; ++k) {
        __m128i x[2] = {_mm_unpacklo_epi32(quads[k], quads[4 + k]),
                        _mm_unpackhi_epi32(quads[k], quads[4 + k])};
        for (__m128i &y : x) {
            if constexpr (inPixelOrder) {
                // Bit c of byte r goes to bit 7 - r of byte 7 - c.
                const __m128i k4 = _mm_set1_epi64x(int64_t(0xF0F0F0F00F0F0F0Full));
                const __m128i k2 = _mm_set1_epi64x(int64_t(0xCCCC0000CCCC0000ull));
                const __m128i k1 = _mm_set1_epi64x(int64_t(0xAA00AA00AA00AA00ull));
                __m128i t = _mm_xor_si128(y, _mm_slli_epi64(y, 36));
                y = _mm_xor_si128(y, _mm_and_si128(k4, _mm_xor_si128(t, _mm_srli_epi64(y, 36))));
                t = _mm_and_si128(k2, _mm_xor_si128(y, _mm_slli_epi64(y, 18)));
                y = _mm_xor_si128(y, _mm_xor_si128(t, _mm_srli_epi64(t, 18)));
                t = _mm_and_si128(k1, _mm_xor_si128(y, _mm_slli_epi64(y, 9)));
                y = _mm_xor_si128(y, _mm_xor_si128(t, _mm_srli_epi64(t, 9)));
            } else {
                const __m128i m1 = _mm_set1_epi64x(0x00AA00AA00AA00AAll);
                const __m128i m2 = _mm_set1_epi64x(0x0000CCCC0000CCCCll);
                const __m128i m3 = _mm_set1_epi64x(0x00000000F0F0F0F0ll);
                __m128i t = _mm_and_si128(_mm_xor_si128(y, _mm_srli_epi64(y, 7)), m1);
                y = _mm_xor_si128(y, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
                t = _mm_and_si128(_mm_xor_si128(y, _mm_srli_epi64(y, 14)), m2);
                y = _mm_xor_si128(y, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
                t = _mm_and_si128(_mm_xor_si128(y, _mm_srli_epi64(y, 28)), m3);
                y = _mm_xor_si128(y, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + 32 * k), x[0]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + 32 * k + 16), x[1]);
    }
}
#endif

}  // namespace

// Output bit k belongs to column k / planes and holds that column's bit of
// plane planes - 1 - k % planes.
void PlanesToPackedPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                         uint8_t *out, int32_t count) {
    if (count <= 0) return;
    std::memset(out, 0, size_t(count));
    if (planes <= 0) return;
    const int64_t outBits = int64_t(count) * 8;
    const int64_t columns = int64_t(planeBytes) * 8;
    for (int64_t k = 0; k < outBits; ++k) {
        const int64_t column = k / planes;
        if (column >= columns) break;
        const int32_t plane = planes - 1 - int32_t(k % planes);
        const int bit = (planeRows[plane][column / 8] >> (7 - column % 8)) & 1;
        out[k / 8] = uint8_t(out[k / 8] | (bit << (7 - k % 8)));
    }
}

// Eight columns at a time: the plane bytes of the columns are transposed as
// an 8 x 8 bit matrix (BitTranspose8), which gives the eight pixel values
// of up to 8 planes at once; eight values of n bits are n whole bytes of
// output. 24 planes are three such groups, one byte of each pixel apiece.
// An output that ends inside a group of eight columns takes the bytes of
// the group that fit.
void PlanesToPackedFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                        uint8_t *out, int32_t count) {
    if (count <= 0) return;
    if (planes <= 0 || planes > 32 || planeBytes <= 0) {
        PlanesToPackedPlain(planeRows, planes, planeBytes, out, count);
        return;
    }
    const int64_t produced = int64_t(planeBytes) * planes;  // bytes that the columns fill
    if (produced < count) std::memset(out + produced, 0, size_t(count - produced));
    const int32_t wholeGroups = int32_t(std::min<int64_t>(planeBytes, count / planes));
    const int32_t lastBytes = int32_t(std::min<int64_t>(produced, count)) - wholeGroups * planes;

    const uint8_t *rows[32];
    for (int32_t p = 0; p < planes; ++p) rows[p] = planeRows[p];
    uint8_t tail[32];
    if (planes == 1) {  // the plane row is the packed row
        std::memcpy(out, rows[0], size_t(std::min<int64_t>(produced, count)));
        return;
    }
    const auto group = [&](int32_t j, uint8_t *to) {
        if (planes == 1) {
            to[0] = rows[0][j];
        } else if (planes <= 8) {
            const uint64_t values = BitTranspose8(GatherPlaneBytes(rows, 0, planes, j));
            StoreValues(to, values, planes);
        } else if (planes == 24) {
            const uint64_t red = BitTranspose8(GatherPlaneBytes(rows, 0, 8, j));
            const uint64_t green = BitTranspose8(GatherPlaneBytes(rows, 8, 8, j));
            const uint64_t blue = BitTranspose8(GatherPlaneBytes(rows, 16, 8, j));
            for (int32_t i = 0; i < 8; ++i) {
                const int shift = 8 * (7 - i);
                to[3 * i] = uint8_t(blue >> shift);
                to[3 * i + 1] = uint8_t(green >> shift);
                to[3 * i + 2] = uint8_t(red >> shift);
            }
        } else {
            uint32_t values[8] = {};
            for (int32_t first = 0; first < planes; first += 8) {
                const uint64_t bits =
                    BitTranspose8(GatherPlaneBytes(rows, first, std::min(8, planes - first), j));
                for (int32_t i = 0; i < 8; ++i)
                    values[i] |= uint32_t((bits >> (8 * (7 - i))) & 0xFF) << first;
            }
            uint64_t window = 0;
            int32_t windowBits = 0;
            int32_t b = 0;
            for (uint32_t value : values) {
                window = (window << planes) | value;
                windowBits += planes;
                while (windowBits >= 8) to[b++] = uint8_t(window >> (windowBits -= 8));
            }
        }
    };
    int32_t j = 0;
#if defined(__SSE2__)
    // Sixteen groups at a time for 8 and 24 planes; the rest as below.
    if ((planes >= 2 && planes <= 8) || planes == 24) {
        for (; j + 16 <= wholeGroups; j += 16) {
            uint8_t *to = out + size_t(j) * size_t(planes);
            if (planes < 8) {
                // Eight values a word, packed and stored big-endian with 8
                // bytes whose surplus the next groups overwrite; groups too
                // near the end of the sixteen store their own bytes alone.
                uint64_t words[16];
                BitTranspose8x16<true>(rows, 0, planes, j, reinterpret_cast<uint8_t *>(words));
                for (int32_t g = 0; g < 16; ++g) {
                    uint8_t bytes[8];
                    StoreBigEndian64(bytes, PackEight(words[g], planes) << (64 - 8 * planes));
                    const bool room = (16 - g) * planes >= 8;
                    std::memcpy(to + g * planes, bytes, room ? 8 : size_t(planes));
                }
                continue;
            }
            if (planes == 8) {  // the words in pixel order are the pixels
                BitTranspose8x16<true>(rows, 0, 8, j, to);
                continue;
            }
            uint64_t words[3][16];
            for (int32_t g = 0; g < 3; ++g)
                BitTranspose8x16<true>(rows, 8 * g, 8, j, reinterpret_cast<uint8_t *>(words[g]));
            // Pixels as words of blue, green, red, 0, each stored with 4
            // bytes whose last one the next pixel overwrites; the last
            // pixel of the 128 gets its 3 bytes alone.
            for (int32_t g = 0; g < 16; g += 2) {
                const __m128i blue = Load2(words[2] + g);
                const __m128i green = Load2(words[1] + g);
                const __m128i red = Load2(words[0] + g);
                const __m128i zero = _mm_setzero_si128();
                const __m128i bgLow = _mm_unpacklo_epi8(blue, green);
                const __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
                const __m128i rLow = _mm_unpacklo_epi8(red, zero);
                const __m128i rHigh = _mm_unpackhi_epi8(red, zero);
                uint32_t pixels[16];
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), _mm_unpacklo_epi16(bgLow, rLow));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 4), _mm_unpackhi_epi16(bgLow, rLow));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 8), _mm_unpacklo_epi16(bgHigh, rHigh));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 12), _mm_unpackhi_epi16(bgHigh, rHigh));
                uint8_t *at = to + 24 * g;
                for (int32_t i = 0; i < 15; ++i) std::memcpy(at + 3 * i, pixels + i, 4);
                std::memcpy(at + 45, pixels + 15, g == 14 ? 3 : 4);
            }
        }
    }
#endif
    for (; j < wholeGroups; ++j) group(j, out + size_t(j) * size_t(planes));
    if (lastBytes > 0) {
        group(wholeGroups, tail);
        std::memcpy(out + size_t(wholeGroups) * size_t(planes), tail, size_t(lastBytes));
    }
}

// Column x's bit of each plane, one plane at a time.
void PlanesToBytesPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                        uint8_t *out, int32_t count) {
    if (count <= 0) return;
    std::memset(out, 0, size_t(count));
    if (planes < 1 || planes > 8) return;
    const int64_t columns = std::min<int64_t>(count, int64_t(planeBytes) * 8);
    for (int32_t p = 0; p < planes; ++p)
        for (int64_t x = 0; x < columns; ++x)
            out[x] = uint8_t(out[x] | ((planeRows[p][x / 8] >> (7 - x % 8)) & 1) << p);
}

// The 8-plane way of PlanesToPackedFast, the missing planes as zeros:
// eight columns a transposed word, whose bytes are the pixels.
void PlanesToBytesFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                       uint8_t *out, int32_t count) {
    if (count <= 0) return;
    if (planes < 1 || planes > 8 || planeBytes <= 0) {
        PlanesToBytesPlain(planeRows, planes, planeBytes, out, count);
        return;
    }
    const int64_t filled = std::min<int64_t>(count, int64_t(planeBytes) * 8);
    if (filled < count) std::memset(out + filled, 0, size_t(count - filled));
    const int32_t wholeGroups = int32_t(filled / 8);
    const uint8_t *rows[8];
    for (int32_t p = 0; p < planes; ++p) rows[p] = planeRows[p];
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 16 <= wholeGroups; j += 16) BitTranspose8x16<true>(rows, 0, planes, j, out + 8 * size_t(j));
#endif
    for (; j < wholeGroups; ++j)
        StoreBigEndian64(out + 8 * size_t(j), BitTranspose8(GatherPlaneBytes(rows, 0, planes, j)));
    if (const int32_t last = int32_t(filled % 8); last > 0) {
        uint8_t tail[8];
        StoreBigEndian64(tail, BitTranspose8(GatherPlaneBytes(rows, 0, planes, wholeGroups)));
        std::memcpy(out + 8 * size_t(wholeGroups), tail, size_t(last));
    }
}

// The source is read as a stream of bits, byte 0 first and bit 7 first;
// column k takes the next `bits` of them, the first going to plane
// bits - 1 and the last to plane 0, into bit 7 - (k mod 8) of byte k / 8.
void PackedToPlanesPlain(const uint8_t *source, int32_t count, int32_t bits,
                         int32_t planeBytes, uint8_t *const *planeRows) {
    if (count <= 0) return;
    const int64_t streamBits = int64_t(count) * 8;
    const int64_t columns = int64_t(planeBytes) * 8;
    int64_t bit = 0;
    for (int64_t k = 0; k < columns; ++k) {
        for (int32_t p = bits - 1; p >= 0; --p) {
            if (bit == streamBits) return;
            const int value = (source[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            planeRows[p][k / 8] = uint8_t(planeRows[p][k / 8] | (value << (7 - k % 8)));
        }
    }
}

// Eight columns at a time, the inverse of PlanesToPackedFast: the n source
// bytes of eight pixel values are spread into values, transposed back into
// plane bytes and or-ed into the plane rows. A source that ends inside a
// group of eight columns counts as zeros behind its end, which or in
// nothing, and ends the conversion there.
#if defined(__SSE2__)
// The bytes of each 64-bit half of v in reverse order, so that the mask of
// their top bits has pixel 0 in its most significant bit.
inline __m128i PixelsToMaskOrder(__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Or-s the 8 planes of 16 x `count` bytes (count 1 or 2), one a pixel,
// pixel 0 first, into bytes j .. j + 2 count - 1 of plane rows first to
// first + 7: the mask of the bytes' top bits is a plane's two bytes; then
// each byte's next bit is moved to the top.
template <int count>
inline void DealBytes(const __m128i *pixels, uint8_t *const *rows, int32_t first, int32_t j) {
    __m128i v[count];
    for (int k = 0; k < count; ++k) v[k] = PixelsToMaskOrder(pixels[k]);
    for (int32_t plane = first + 7; plane >= first; --plane) {
        uint32_t mask = 0;
        for (int k = 0; k < count; ++k) {
            mask |= uint32_t(unsigned(_mm_movemask_epi8(v[k]))) << (16 * k);
            v[k] = _mm_add_epi8(v[k], v[k]);
        }
        // The plane's bytes in memory order (x86 is little-endian).
        uint8_t *to = rows[plane] + j;
        if constexpr (count == 1) {
            uint16_t bytes;
            std::memcpy(&bytes, to, 2);
            bytes = uint16_t(bytes | mask);
            std::memcpy(to, &bytes, 2);
        } else {
            uint32_t bytes;
            std::memcpy(&bytes, to, 4);
            bytes |= mask;
            std::memcpy(to, &bytes, 4);
        }
    }
}

// The 16 pixels of 3 bytes at from as three registers of one byte of each
// pixel: byte 0 of the pixels, byte 1, byte 2. Each round of unpacking
// interleaves the halves of the three registers, and four rounds undo the
// interleaving of the pixels' bytes.
inline void SplitThreeBytes(const uint8_t *from, __m128i lanes[3]) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
    for (int round = 0; round < 4; ++round) {
        const __m128i na = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
        const __m128i nb = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
        const __m128i nc = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
        a = na;
        b = nb;
        c = nc;
    }
    lanes[0] = a;
    lanes[1] = b;
    lanes[2] = c;
}

// Bytes j .. j + 2 count - 1 of every plane row from 16 x count pixels of 8
// or 24 bits. 24 bits: byte 2 of each pixel holds planes 0-7, byte 1 planes
// 8-15, byte 0 planes 16-23.
template <int count>
inline void DealPixels(const uint8_t *from, int32_t bits, uint8_t *const *rows, int32_t j) {
    if (bits == 8) {
        __m128i v[count];
        for (int k = 0; k < count; ++k)
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16 * k));
        DealBytes<count>(v, rows, 0, j);
        return;
    }
    __m128i lanes[count][3];
    for (int k = 0; k < count; ++k) SplitThreeBytes(from + 48 * k, lanes[k]);
    for (int32_t byte = 0; byte < 3; ++byte) {
        __m128i v[count];
        for (int k = 0; k < count; ++k) v[k] = lanes[k][byte];
        DealBytes<count>(v, rows, 8 * (2 - byte), j);
    }
}
#endif

void PackedToPlanesFast(const uint8_t *source, int32_t count, int32_t bits,
                        int32_t planeBytes, uint8_t *const *planeRows) {
    if (count <= 0 || bits <= 0 || planeBytes <= 0) return;
    if (bits > 32) {
        PackedToPlanesPlain(source, count, bits, planeBytes, planeRows);
        return;
    }
    uint8_t *rows[32];
    for (int32_t p = 0; p < bits; ++p) rows[p] = planeRows[p];
    const auto group = [&](const uint8_t *from, int32_t j) {
        if (bits == 1) {
            rows[0][j] |= from[0];
        } else if (bits <= 8) {
            uint64_t values;
            if (bits == 8) {
                values = LoadBigEndian64(from);
            } else {
                uint64_t packed = 0;
                for (int32_t b = 0; b < bits; ++b) packed = (packed << 8) | from[b];
                const uint64_t mask = (1u << bits) - 1u;
                values = 0;
                for (int32_t i = 0; i < 8; ++i)
                    values |= ((packed >> (bits * (7 - i))) & mask) << (8 * (7 - i));
            }
            ScatterPlaneBytes(BitTranspose8(values), rows, 0, bits, j);
        } else if (bits == 24) {
            uint64_t red = 0, green = 0, blue = 0;
            for (int32_t i = 0; i < 8; ++i) {
                blue = (blue << 8) | from[3 * i];
                green = (green << 8) | from[3 * i + 1];
                red = (red << 8) | from[3 * i + 2];
            }
            ScatterPlaneBytes(BitTranspose8(red), rows, 0, 8, j);
            ScatterPlaneBytes(BitTranspose8(green), rows, 8, 8, j);
            ScatterPlaneBytes(BitTranspose8(blue), rows, 16, 8, j);
        } else {
            uint32_t values[8];
            uint64_t window = 0;
            int32_t windowBits = 0;
            int32_t b = 0;
            const uint64_t mask = bits == 32 ? 0xFFFFFFFFu : (uint64_t(1) << bits) - 1u;
            for (uint32_t &value : values) {
                while (windowBits < bits) {
                    window = (window << 8) | from[b++];
                    windowBits += 8;
                }
                value = uint32_t((window >> (windowBits -= bits)) & mask);
            }
            for (int32_t first = 0; first < bits; first += 8) {
                uint64_t bytes = 0;
                for (uint32_t value : values) bytes = (bytes << 8) | ((value >> first) & 0xFF);
                ScatterPlaneBytes(BitTranspose8(bytes), rows, first, std::min(8, bits - first), j);
            }
        }
    };
    const int32_t wholeGroups = std::min(planeBytes, count / bits);
    int32_t j = 0;
#if defined(__SSE2__)
    // 8 and 24 bits: 32 pixels at a time, each plane's four bytes read off
    // the top bits of 32 bytes at once; then 16.
    if (bits == 8 || bits == 24) {
        for (; j + 3 < wholeGroups; j += 4)
            DealPixels<2>(source + size_t(j) * size_t(bits), bits, rows, j);
        for (; j + 1 < wholeGroups; j += 2)
            DealPixels<1>(source + size_t(j) * size_t(bits), bits, rows, j);
    }
#endif
    for (; j < wholeGroups; ++j) group(source + size_t(j) * size_t(bits), j);
    const int32_t left = count - wholeGroups * bits;
    if (wholeGroups < planeBytes && left > 0) {
        uint8_t tail[32] = {};
        std::memcpy(tail, source + size_t(wholeGroups) * size_t(bits), size_t(left));
        group(tail, wholeGroups);
    }
}

// Each channel's eight planes one column at a time.
void PlanesToChannelsPlain(const uint8_t *const *planeRows, int32_t channels,
                           int32_t planeBytes, uint8_t *out, int32_t count) {
    if (count <= 0) return;
    const bool known = channels >= 1 && channels <= 4;
    if (channels <= 0) return;
    std::memset(out, 0, size_t(count) * size_t(channels));
    if (!known) return;
    const int64_t columns = std::min<int64_t>(count, int64_t(planeBytes) * 8);
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t p = 0; p < 8; ++p)
            for (int64_t x = 0; x < columns; ++x)
                out[x * channels + c] = uint8_t(
                    out[x * channels + c] | ((planeRows[8 * c + p][x / 8] >> (7 - x % 8)) & 1) << p);
}

namespace {

// The samples of `columns` columns, one row of them a channel
// (lanes[c][x]), as pixels of `channels` bytes.
void InterleaveChannels(uint8_t (*lanes)[128], int32_t channels, int32_t columns, uint8_t *out) {
    int32_t x = 0;
#if defined(__SSE2__)
    if (channels == 3 || channels == 4) {
        // Sixteen pixels a round: the channels' bytes joined into words of
        // red, green, blue and alpha (or 0), stored whole for 4 channels;
        // for 3 each word gets 4 bytes, the last of which the next one
        // overwrites, and the last pixel of the columns its 3 alone.
        for (; x + 16 <= columns; x += 16) {
            const auto load = [&](int32_t c) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes[c] + x));
            };
            const __m128i red = load(0), green = load(1), blue = load(2);
            const __m128i alpha = channels == 4 ? load(3) : _mm_setzero_si128();
            const __m128i rgLow = _mm_unpacklo_epi8(red, green);
            const __m128i rgHigh = _mm_unpackhi_epi8(red, green);
            const __m128i baLow = _mm_unpacklo_epi8(blue, alpha);
            const __m128i baHigh = _mm_unpackhi_epi8(blue, alpha);
            const __m128i words[4] = {_mm_unpacklo_epi16(rgLow, baLow), _mm_unpackhi_epi16(rgLow, baLow),
                                      _mm_unpacklo_epi16(rgHigh, baHigh),
                                      _mm_unpackhi_epi16(rgHigh, baHigh)};
            if (channels == 4) {
                for (int32_t k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * size_t(x) + 16 * k), words[k]);
                continue;
            }
            uint32_t pixels[16];
            for (int32_t k = 0; k < 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 4 * k), words[k]);
            uint8_t *at = out + 3 * size_t(x);
            for (int32_t i = 0; i < 15; ++i) std::memcpy(at + 3 * i, pixels + i, 4);
            std::memcpy(at + 45, pixels + 15, 3);
        }
    }
#endif
    for (; x < columns; ++x)
        for (int32_t c = 0; c < channels; ++c) out[size_t(x) * size_t(channels) + size_t(c)] = lanes[c][x];
}

}  // namespace

// 128 columns at a time: each channel's eight planes go through
// PlanesToBytesFast into a row of their own, and the rows are interleaved.
void PlanesToChannelsFast(const uint8_t *const *planeRows, int32_t channels,
                          int32_t planeBytes, uint8_t *out, int32_t count) {
    if (count <= 0) return;
    if (channels < 1 || channels > 4 || planeBytes <= 0) {
        PlanesToChannelsPlain(planeRows, channels, planeBytes, out, count);
        return;
    }
    if (channels == 1) {
        PlanesToBytesFast(planeRows, 8, planeBytes, out, count);
        return;
    }
    const int64_t filled = std::min<int64_t>(count, int64_t(planeBytes) * 8);
    if (filled < count)
        std::memset(out + filled * channels, 0, size_t(count - filled) * size_t(channels));
    uint8_t lanes[4][128];
    for (int64_t x = 0; x < filled; x += 128) {
        const int32_t columns = int32_t(std::min<int64_t>(128, filled - x));
        const int32_t byte = int32_t(x / 8);
        for (int32_t c = 0; c < channels; ++c) {
            const uint8_t *rows[8];
            for (int32_t p = 0; p < 8; ++p) rows[p] = planeRows[8 * c + p] + byte;
            PlanesToBytesFast(rows, 8, planeBytes - byte, lanes[c], columns);
        }
        InterleaveChannels(lanes, channels, columns, out + size_t(x) * size_t(channels));
    }
}

void NumbersToRgbPlain(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                       uint8_t *out) {
    for (int32_t x = 0; x < count; ++x)
        for (int c = 0; c < 3; ++c) out[3 * x + c] = colours[numbers[x]][c];
}

// Eight pixels a round, their colours joined into three words of 8 bytes
// (little-endian hosts; others take the plain way).
void NumbersToRgbFast(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                      uint8_t *out) {
    int32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const auto colour = [&](int32_t i) -> uint64_t {
        uint32_t word;
        std::memcpy(&word, colours[numbers[i]], 4);
        return word & 0xFFFFFFu;
    };
    for (; x + 8 <= count; x += 8, out += 24) {
        const uint64_t c0 = colour(x), c1 = colour(x + 1), c2 = colour(x + 2), c3 = colour(x + 3);
        const uint64_t c4 = colour(x + 4), c5 = colour(x + 5), c6 = colour(x + 6), c7 = colour(x + 7);
        const uint64_t w0 = c0 | c1 << 24 | c2 << 48;
        const uint64_t w1 = c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56;
        const uint64_t w2 = c5 >> 8 | c6 << 16 | c7 << 40;
        std::memcpy(out, &w0, 8);
        std::memcpy(out + 8, &w1, 8);
        std::memcpy(out + 16, &w2, 8);
    }
#endif
    NumbersToRgbPlain(numbers + x, count - x, colours, out);
}

// Each column's colour number, one plane at a time, then its colour.
void PlanesToRgbPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                      const uint8_t (*colours)[4], uint8_t *out, int32_t count) {
    const int64_t columns = planes >= 1 && planes <= 8 ? int64_t(planeBytes) * 8 : 0;
    for (int64_t x = 0; x < count; ++x) {
        uint32_t number = 0;
        for (int32_t p = 0; p < planes && x < columns; ++p)
            number |= uint32_t((planeRows[p][x / 8] >> (7 - x % 8)) & 1) << p;
        for (int c = 0; c < 3; ++c) out[3 * x + c] = colours[number][c];
    }
}

namespace {

// 1 and 2 planes: a table of the colours of each group of pixels whose bits
// make a 4-bit index (4 pixels of 1 plane, 2 pixels of 2 planes), stored in
// 16 or 8 bytes whose surplus the next group overwrites. `groups` groups
// of 8 columns (plane bytes) are done; the caller leaves room behind them
// for the surplus of the last one.
void FewPlanesToRgb(const uint8_t *const *planeRows, int32_t planes, const uint8_t (*colours)[4],
                    uint8_t *out, int32_t groups) {
    uint8_t table[16][16];
    const int32_t perIndex = planes == 1 ? 4 : 2;  // pixels of an index
    for (int32_t index = 0; index < 16; ++index) {
        for (int32_t i = 0; i < perIndex; ++i) {
            const int32_t shift = (perIndex - 1 - i) * planes;
            const int32_t number = (index >> shift) & ((1 << planes) - 1);
            std::memcpy(table[index] + 3 * i, colours[number], 3);
        }
        std::memset(table[index] + 3 * perIndex, 0, size_t(16 - 3 * perIndex));
    }
    const uint8_t *plane0 = planeRows[0];
    if (planes == 1) {
        for (int32_t j = 0; j < groups; ++j, out += 24) {
            std::memcpy(out, table[plane0[j] >> 4], 16);
            std::memcpy(out + 12, table[plane0[j] & 15], 16);
        }
        return;
    }
    // Each pixel's two bits side by side: bit i of a byte spread to bit 2 i.
    static constexpr auto spread = [] {
        std::array<uint16_t, 256> table{};
        for (uint32_t b = 0; b < 256; ++b)
            for (int32_t i = 0; i < 8; ++i) table[b] = uint16_t(table[b] | ((b >> i) & 1u) << (2 * i));
        return table;
    }();
    const uint8_t *plane1 = planeRows[1];
    for (int32_t j = 0; j < groups; ++j, out += 24) {
        const uint32_t numbers = uint32_t(spread[plane1[j]]) << 1 | spread[plane0[j]];
        std::memcpy(out, table[numbers >> 12], 8);
        std::memcpy(out + 6, table[(numbers >> 8) & 15], 8);
        std::memcpy(out + 12, table[(numbers >> 4) & 15], 8);
        std::memcpy(out + 18, table[numbers & 15], 8);
    }
}

#if ILBM_HAVE_AVX2_FORMS

bool HasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }

// The 0xFF or 0x00 of 32 columns, a byte each, from the 4 plane bytes at
// bits: column i is bit 7 - i % 8 of byte i / 8.
__attribute__((target("avx2"))) inline __m256i ColumnMasks(const uint8_t *bits) {
    uint32_t word;
    std::memcpy(&word, bits, 4);
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x0102040810204080ull));
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int32_t(word)), pick);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Byte q of part k (0 to 2) of the 48 RGB bytes of 16 columns (in each
// 128-bit half) is channel (16 k + q) % 3 of column (16 k + q) / 3. For
// each part: that column; the offset of the channel in a table of 4
// colours (4 c); and, for each channel, the index bits that look up zero
// in the tables of the other channels.
struct PartTables {
    alignas(32) uint8_t columns[3][32];
    alignas(32) uint8_t offsets[3][32];
    alignas(32) uint8_t others[3][3][32];
};

constexpr PartTables kParts = [] {
    PartTables t{};
    for (int k = 0; k < 3; ++k) {
        for (int q = 0; q < 32; ++q) {
            const int byte = 16 * k + q % 16;
            t.columns[k][q] = uint8_t(byte / 3);
            t.offsets[k][q] = uint8_t(4 * (byte % 3));
            for (int c = 0; c < 3; ++c) t.others[k][c][q] = byte % 3 == c ? 0 : 0x80;
        }
    }
    return t;
}();

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t *bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes));
}

// 16 bytes in both halves.
__attribute__((target("avx2"))) inline __m256i TableOf(const uint8_t *bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
}

// The colour numbers of the 32 columns from plane byte `byte` on.
__attribute__((target("avx2"))) inline __m256i NumbersOf(const uint8_t *const *planeRows,
                                                         int32_t planes, int64_t byte) {
    __m256i numbers = _mm256_and_si256(ColumnMasks(planeRows[0] + byte), _mm256_set1_epi8(1));
    for (int32_t p = 1; p < planes; ++p)
        numbers = _mm256_or_si256(numbers, _mm256_and_si256(ColumnMasks(planeRows[p] + byte),
                                                            _mm256_set1_epi8(char(1 << p))));
    return numbers;
}

// The three parts of each half in the order of the row: the low half's 48
// bytes, then the high half's.
__attribute__((target("avx2"))) inline void StoreParts(uint8_t *to, __m256i a, __m256i b,
                                                       __m256i c) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 32), _mm256_permute2x128_si256(c, a, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 64), _mm256_permute2x128_si256(b, c, 0x31));
}

// 32 columns of 1 to 4 planes a round: their colour numbers from the plane
// bits, then each RGB byte looked up in tables of the (at most 16) colours
// the planes can name (each 128-bit half does 16 columns). Returns the columns done: the
// rounds whose 4 plane bytes lie within planeBytes and whose columns within
// count.
__attribute__((target("avx2"))) int64_t FewPlanesToRgbAvx2(const uint8_t *const *planeRows,
                                                           int32_t planes, int32_t planeBytes,
                                                           const uint8_t (*colours)[4],
                                                           uint8_t *out, int64_t count) {
    const int64_t rounds = std::min<int64_t>(count / 32, planeBytes / 4);
    if (rounds <= 0) return 0;
    const __m256i columns[3] = {Load32(kParts.columns[0]), Load32(kParts.columns[1]),
                                Load32(kParts.columns[2])};
    if (planes <= 2) {
        // One table of the 2 or 4 colours: byte 4 c + n is channel c of
        // colour n. Only the colours the planes can name are read.
        uint8_t bytes[16] = {};
        for (int n = 0; n < 1 << planes; ++n)
            for (int c = 0; c < 3; ++c) bytes[4 * c + n] = colours[n][c];
        const __m256i lookup = TableOf(bytes);
        const __m256i offsets[3] = {Load32(kParts.offsets[0]), Load32(kParts.offsets[1]),
                                    Load32(kParts.offsets[2])};
        for (int64_t r = 0; r < rounds; ++r, out += 96) {
            const __m256i numbers = NumbersOf(planeRows, planes, 4 * r);
            __m256i part[3];
            for (int k = 0; k < 3; ++k) {
                const __m256i column = _mm256_shuffle_epi8(numbers, columns[k]);
                part[k] = _mm256_shuffle_epi8(lookup, _mm256_or_si256(column, offsets[k]));
            }
            StoreParts(out, part[0], part[1], part[2]);
        }
        return 32 * rounds;
    }
    // One table a channel of the 16 colours; an index with its top bit set
    // looks up zero, so that each byte takes its own channel's colour.
    uint8_t bytes[3][16] = {};
    for (int n = 0; n < 1 << planes; ++n)
        for (int c = 0; c < 3; ++c) bytes[c][n] = colours[n][c];
    const __m256i lookup[3] = {TableOf(bytes[0]), TableOf(bytes[1]), TableOf(bytes[2])};
    __m256i others[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) others[k][c] = Load32(kParts.others[k][c]);
    for (int64_t r = 0; r < rounds; ++r, out += 96) {
        const __m256i numbers = NumbersOf(planeRows, planes, 4 * r);
        __m256i part[3];
        for (int k = 0; k < 3; ++k) {
            const __m256i index = _mm256_shuffle_epi8(numbers, columns[k]);
            part[k] = _mm256_setzero_si256();
            for (int c = 0; c < 3; ++c) {
                const __m256i own = _mm256_or_si256(index, others[k][c]);
                part[k] = _mm256_or_si256(part[k], _mm256_shuffle_epi8(lookup[c], own));
            }
        }
        StoreParts(out, part[0], part[1], part[2]);
    }
    return 32 * rounds;
}

#endif  // ILBM_HAVE_AVX2_FORMS

}  // namespace

// 1 to 4 planes 32 columns at a time with AVX2 where the processor has it;
// 1 and 2 planes through tables of groups of pixels, the last columns the
// plain way; more planes 256 columns at a time through PlanesToBytesFast
// and NumbersToRgbFast.
void PlanesToRgbFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                     const uint8_t (*colours)[4], uint8_t *out, int32_t count) {
    if (count <= 0) return;
    if (planes < 1 || planes > 8 || planeBytes <= 0) {
        PlanesToRgbPlain(planeRows, planes, planeBytes, colours, out, count);
        return;
    }
#if ILBM_HAVE_AVX2_FORMS
    if (planes <= 4 && count >= 32 && HasAvx2()) {
        const int64_t done = FewPlanesToRgbAvx2(planeRows, planes, planeBytes, colours, out, count);
        if (done > 0 && done < count) {
            const uint8_t *rows[4];
            for (int32_t p = 0; p < planes; ++p) rows[p] = planeRows[p] + done / 8;
            PlanesToRgbFast(rows, planes, int32_t(planeBytes - done / 8), colours, out + 3 * done,
                            int32_t(count - done));
        }
        if (done > 0) return;
    }
#endif
    if (planes >= 3) {
        uint8_t numbers[256];
        for (int64_t done = 0; done < count; done += 256) {
            const int32_t n = int32_t(std::min<int64_t>(256, count - done));
            const int64_t byte = std::min<int64_t>(done / 8, planeBytes);
            const uint8_t *rows[8];
            for (int32_t p = 0; p < planes; ++p) rows[p] = planeRows[p] + byte;
            PlanesToBytesFast(rows, planes, int32_t(planeBytes - byte), numbers, n);
            NumbersToRgbFast(numbers, n, colours, out + 3 * done);
        }
        return;
    }
    // Whole plane bytes whose surplus of 4 bytes stays inside the row.
    const int64_t filled = std::min<int64_t>(count, int64_t(planeBytes) * 8);
    const int64_t groups = std::max<int64_t>(0, (3 * filled - 4) / 24);
    FewPlanesToRgb(planeRows, planes, colours, out, int32_t(groups));
    if (const int64_t done = 8 * groups; done < count) {
        const uint8_t *rows[8];
        for (int32_t p = 0; p < planes; ++p) rows[p] = planeRows[p] + done / 8;
        PlanesToRgbPlain(rows, planes, int32_t(planeBytes - done / 8), colours, out + 3 * done,
                         int32_t(count - done));
    }
}
