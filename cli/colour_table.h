// colour_table.h - up to 256 colours (0xRRGGBB), each with its colour
// number, found in constant time and without a branch that depends on the
// colour: the colour survey of `ilbm encode` counts the colours of a picture
// with it, and the encoding looks up the number of every pixel in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ilbmcli {

// Two levels: the top 16 bits of a colour (red and green) choose a block of
// 256 entries, its blue an entry in it. Only blocks that hold a colour are
// made, at most 257 of 512 bytes; block 0 holds none and stands for all the
// others.
// Plain data; the functions below use it.
struct ColourTable {
    static constexpr uint16_t kAbsent = 0x100;
    std::vector<uint16_t> blockOf;  // 65536: the block of each red and green
    std::vector<uint16_t> entries;  // the blocks: a colour number, or kAbsent
    size_t count = 0;
};

// Empties the table.
void ClearColours(ColourTable *table);

// The number of rgb, or ColourTable::kAbsent.
inline uint32_t FindColour(const ColourTable &table, uint32_t rgb) {
    return table.entries[size_t(table.blockOf[rgb >> 8]) << 8 | (rgb & 0xFFu)];
}

// Adds rgb with its number when the table does not hold it yet. Returns
// false, adding nothing, when it is new and the table holds 256 colours.
bool AddColour(ColourTable *table, uint32_t rgb, uint8_t number);

}  // namespace ilbmcli
