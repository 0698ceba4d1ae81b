// colour_table.h - up to 256 colours (0xRRGGBB), each with its colour
// number, found in constant time and without a branch that depends on the
// colour: the colour survey of `ilbm encode` counts the colours of a picture
// with it, and the encoding looks up the number of every pixel in it.
//
// The look-up of a row goes to a cache in front of the table: an array of
// every colour's number, indexed by the pixel's three bytes as they lie in
// memory, so that a pixel's number is one load, and of its pages only those
// of the colours held are ever made.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
    // The cache: for each key of CacheKey (2^24 of them) the number of its
    // colour with kAbsent set, or 0 where the table holds none. Its memory
    // is mapped on demand, so that only the pages of the colours held are
    // ever written (at most 256 of 4 KiB), and the rest read as zeros.
    struct Unmap {
        void operator()(uint16_t *cache) const;
    };
    std::unique_ptr<uint16_t[], Unmap> cache;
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

// Whether the blocks of 16 pixels that start at x of rgb and previous are
// to be compared, and which are: each block while the ones before it were
// the same, and else every fourth block. Where few blocks repeat the row
// before (a photograph) the comparisons then cost little, and where many
// do (flat areas) a stretch of them is found within four blocks of its
// start.
struct RepeatedBlocks {
    static constexpr size_t kBlock = 16;
    const uint8_t *rgb;
    const uint8_t *previous;  // null: no row before
    bool same = false;        // the block before was the same

    bool Same(size_t x) {
        if (previous == nullptr || (!same && x % (4 * kBlock) != 0)) return false;
        same = SameBytes48(rgb + 3 * x, previous + 3 * x);
        return same;
    }
};

// Looks up each of the width pixels of red, green, blue at rgb and, when
// numbers is not null, writes its number to numbers[x] (the low 8 bits of
// kAbsent for a colour the table does not hold). Returns kAbsent when one
// was missing, else 0.
//
// previous, when not null, is the row before, whose colours the table
// holds and whose numbers `numbers` holds: pixels in blocks of 16 that are
// the same as in that row (those of RepeatedBlocks) are not looked up.
// Pictures of few colours tend to have such areas.
template <bool kWriteNumbers>
inline uint32_t LookUpRow(const ColourTable &table, const uint8_t *rgb, const uint8_t *previous,
                          size_t width, uint8_t *numbers) {
    const uint16_t *cache = table.cache.get();
    uint32_t all = ColourTable::kAbsent;  // stays set while every colour is held
    // Four bytes at a time, the next pixel's red in the top byte.
    // Unrolled four times, not sixteen: a whole block unrolled keeps more
    // look-ups in flight than there are registers.
    const auto lookUp = [&](size_t from, size_t to) {
#pragma GCC unroll 4
        for (size_t x = from; x < to; ++x) {
            uint32_t word;
            std::memcpy(&word, rgb + 3 * x, 4);
            if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
            const uint32_t number = cache[word & 0xFFFFFFu];
            all &= number;
            if constexpr (kWriteNumbers) numbers[x] = uint8_t(number);
        }
    };
    size_t x = 0;
    constexpr size_t kBlock = RepeatedBlocks::kBlock;
    RepeatedBlocks repeated{rgb, previous};
    for (; x + kBlock < width; x += kBlock) {
        if (repeated.Same(x)) continue;
        lookUp(x, x + kBlock);
    }
    if (width > 0) {
        lookUp(x, width - 1);  // the last pixel alone: no byte behind it
        const uint32_t number = cache[CacheKey(ColourAt(rgb + 3 * (width - 1)))];
        all &= number;
        if constexpr (kWriteNumbers) numbers[width - 1] = uint8_t(number);
    }
    return all ^ ColourTable::kAbsent;
}

// The numbers of a row's pixels (LookUpRow with numbers).
inline uint32_t NumbersOfRow(const ColourTable &table, const uint8_t *rgb,
                             const uint8_t *previous, size_t width, uint8_t *numbers) {
    return LookUpRow<true>(table, rgb, previous, width, numbers);
}

// Whether the table holds the colour of each of the width pixels of red,
// green, blue at rgb: NumbersOfRow without the numbers, for a survey.
inline bool RowColoursHeld(const ColourTable &table, const uint8_t *rgb,
                           const uint8_t *previous, size_t width) {
    return LookUpRow<false>(table, rgb, previous, width, nullptr) == 0;
}

// Adds rgb with its number when the table does not hold it yet. Returns
// false, adding nothing, when it is new and the table holds 256 colours.
bool AddColour(ColourTable *table, uint32_t rgb, uint8_t number);

// Gives each colour the table holds a new number: colours[n] gets n. Every
// colour of colours must be held, and there are at most 256 of them.
void NumberColours(ColourTable *table, const std::vector<uint32_t> &colours);

}  // namespace ilbmcli
