// colour_table.h - up to 256 colours (0xRRGGBB), each with its colour
// number, found in constant time and without a branch that depends on the
// colour: the colour survey of `ilbm encode` counts the colours of a picture
// with it, and the encoding looks up the number of every pixel in it.
//
// The look-up of a row goes to a cache in front of the table: every colour
// the table holds sits in a small hashed array at a slot of its own (the
// hash is chosen again whenever a new colour would share a slot), so that a
// pixel's number is one multiplication and two loads from memory that stays
// in the first-level cache, and a colour the table does not hold is told by
// its slot's key, which differs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ilbmcli {

// Two levels: red and green choose a block of 256 entries, blue an entry
// in it. Only blocks that hold a colour are made, at most 257 of 512 bytes;
// block 0 holds none and stands for all the others. The blocks are found by
// red + 256 x green, the first two bytes of a pixel as a little-endian
// number, so that a pixel read as a word needs no reordering.
// Plain data; the functions below use it.
struct ColourTable {
    static constexpr uint16_t kAbsent = 0x100;
    std::vector<uint16_t> blockOf;  // 65536: the block of each red + 256 x green
    std::vector<uint16_t> entries;  // the blocks: a colour number, or kAbsent
    size_t count = 0;
    // The cache: the colours held, by the key of CacheKey, each at slot
    // (key x multiplier) >> shift of cacheKeys (kNoKey where none is) with
    // its number at the same slot of cacheNumbers.
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    std::vector<uint32_t> cacheKeys;
    std::vector<uint8_t> cacheNumbers;
    uint32_t multiplier = 0;
    uint32_t shift = 0;
    uint32_t attempts = 0;              // hashes tried so far
    std::vector<uint32_t> held;         // the colours held (0xRRGGBB), in order of adding
};

// Empties the table.
void ClearColours(ColourTable *table);

// The index into blockOf of red and green.
inline size_t BlockKey(uint32_t red, uint32_t green) { return red | green << 8; }

// The number of rgb (0xRRGGBB), or ColourTable::kAbsent.
inline uint32_t FindColour(const ColourTable &table, uint32_t rgb) {
    const size_t block = table.blockOf[BlockKey(rgb >> 16, rgb >> 8 & 0xFFu)];
    return table.entries[block << 8 | (rgb & 0xFFu)];
}

// The colour of the pixel of red, green, blue at rgb as 0xRRGGBB.
inline uint32_t ColourAt(const uint8_t *rgb) {
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// Whether the 48 bytes at a and b are the same.
inline bool SameBytes48(const uint8_t *a, const uint8_t *b) {
    uint64_t differ = 0;
    for (int i = 0; i < 48; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

// The colour of a pixel whose three bytes start the four bytes of word, as
// they lie in memory, as 0xRRGGBB.
inline uint32_t ColourOfWord(uint32_t word) {
    if constexpr (std::endian::native == std::endian::little)
        return (word & 0xFFu) << 16 | (word & 0xFF00u) | (word >> 16 & 0xFFu);
    else
        return word >> 8;
}

// The cache's key of a colour: the pixel's three bytes as they lie in
// memory, read as the low bytes of a little-endian word.
inline uint32_t CacheKey(uint32_t rgb) {
    return (rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16;
}

// The number of the colour of key in the cache, or kAbsent; no branch.
inline uint32_t CachedNumber(const uint32_t *keys, const uint8_t *numbers, uint32_t multiplier,
                             uint32_t shift, uint32_t key) {
    const uint32_t slot = (key * multiplier) >> shift;
    return keys[slot] == key ? numbers[slot] : ColourTable::kAbsent;
}

// Writes the number of each of the width pixels of red, green, blue at rgb
// to numbers[x], the low 8 bits of kAbsent for a colour the table does not
// hold. Returns the numbers looked up or-ed together: kAbsent is set in it
// when one was missing.
//
// previous, when not null, is the row before, whose numbers `numbers`
// holds: pixels in blocks of 16 that are the same as in that row keep them
// without a look-up. Pictures of few colours tend to have such areas.
inline uint32_t NumbersOfRow(const ColourTable &table, const uint8_t *rgb,
                             const uint8_t *previous, size_t width, uint8_t *numbers) {
    const uint32_t *keys = table.cacheKeys.data();
    const uint8_t *cached = table.cacheNumbers.data();
    const uint32_t multiplier = table.multiplier, shift = table.shift;
    uint32_t seen = 0;
    // Four bytes at a time, the next pixel's red in the top byte.
    const auto lookUp = [&](size_t from, size_t to) {
        for (size_t x = from; x < to; ++x) {
            uint32_t word;
            std::memcpy(&word, rgb + 3 * x, 4);
            if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
            const uint32_t number = CachedNumber(keys, cached, multiplier, shift, word & 0xFFFFFFu);
            seen |= number;
            numbers[x] = uint8_t(number);
        }
    };
    size_t x = 0;
    constexpr size_t kBlock = 16;
    for (; x + kBlock < width; x += kBlock) {
        if (previous != nullptr && SameBytes48(rgb + 3 * x, previous + 3 * x)) continue;
        lookUp(x, x + kBlock);
    }
    if (width > 0) lookUp(x, width - 1);  // the last pixel alone: no byte behind it
    for (x = width > 0 ? width - 1 : 0; x < width; ++x) {
        const uint32_t number = CachedNumber(keys, cached, multiplier, shift,
                                             CacheKey(ColourAt(rgb + 3 * x)));
        seen |= number;
        numbers[x] = uint8_t(number);
    }
    return seen;
}

// Adds rgb with its number when the table does not hold it yet. Returns
// false, adding nothing, when it is new and the table holds 256 colours.
bool AddColour(ColourTable *table, uint32_t rgb, uint8_t number);

}  // namespace ilbmcli
