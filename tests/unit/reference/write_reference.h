// Plain forms of the write side's conversions, kept as the oracle that the
// module's code is compared with: the bit-by-bit walk from packed pixels to
// plane rows, and a byte-by-byte ByteRun1 decoder of one stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace writeref {

using Bytes = std::vector<uint8_t>;

// Reads the packed row as a stream of bits, byte 0 first and bit 7 first.
// Position k of the plane rows takes the next `bits` bits: the first goes to
// plane bits - 1, the last to plane 0, into bit 7 - (k mod 8) of byte k / 8,
// by a bitwise or. Stops when the stream is used up, also inside a position,
// or at position 8 x planeBytes. body holds bits x planeBytes bytes.
inline void PackedToPlanes(int bits, int planeBytes, const Bytes &source, size_t count,
                           Bytes *body) {
    const size_t streamBits = count * 8;
    size_t bit = 0;
    for (int k = 0; k < 8 * planeBytes; ++k) {
        for (int p = bits - 1; p >= 0; --p) {
            if (bit == streamBits) return;
            const int value = (source[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            (*body)[size_t(p) * size_t(planeBytes) + size_t(k / 8)] |=
                uint8_t(value << (7 - k % 8));
        }
    }
}

// The result of decoding one stream.
struct Decoded {
    Bytes bytes;
    size_t used = 0;  // encoded bytes consumed
};

// Decodes runs from stream[at ...] until exactly count bytes are produced.
// Empty when a run would reach beyond count bytes or the stream ends first.
// Control byte v: 0 to 127, the next v + 1 bytes as they are; -1 to -127,
// the next byte 1 - v times; -128, nothing.
inline std::optional<Decoded> DecodeByteRun1(const Bytes &stream, size_t at, size_t count) {
    Decoded d;
    size_t p = at;
    while (d.bytes.size() < count) {
        if (p >= stream.size()) return std::nullopt;
        const int v = int8_t(stream[p++]);
        if (v >= 0) {
            for (int i = 0; i <= v; ++i) {
                if (p >= stream.size() || d.bytes.size() == count) return std::nullopt;
                d.bytes.push_back(stream[p++]);
            }
        } else if (v != -128) {
            if (p >= stream.size()) return std::nullopt;
            const uint8_t b = stream[p++];
            for (int i = 0; i < 1 - v; ++i) {
                if (d.bytes.size() == count) return std::nullopt;
                d.bytes.push_back(b);
            }
        }
    }
    d.used = p - at;
    return d;
}

}  // namespace writeref
