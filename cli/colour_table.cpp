// colour_table.cpp - the colours of a picture, in blocks by their red and
// green, and the cache in front of them.
#include "colour_table.h"

#include <algorithm>

namespace ilbmcli {
namespace {

// The cache starts with 2^kFirstBits slots and grows to at most 2^kLastBits
// (16 KiB to 64 KiB of keys) when kTriesPerSize hashes in a row leave two
// colours in one slot. 256 colours in 2^13 slots have a slot each under
// about one hash in fifty; only their slots' cache lines are read.
constexpr uint32_t kFirstBits = 12;
constexpr uint32_t kLastBits = 14;
constexpr uint32_t kTriesPerSize = 64;

// The next odd multiplier of a fixed sequence (SplitMix32), so that the same
// colours always get the same cache.
uint32_t NextMultiplier(uint32_t *state) {
    uint32_t z = (*state += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return (z ^ (z >> 16)) | 1u;
}

// Places every colour held, with this multiplier; false when two share a slot.
bool PlaceAll(ColourTable *table) {
    std::fill(table->cacheKeys.begin(), table->cacheKeys.end(), ColourTable::kNoKey);
    for (const uint32_t rgb : table->held) {
        const uint32_t key = CacheKey(rgb);
        const uint32_t slot = (key * table->multiplier) >> table->shift;
        if (table->cacheKeys[slot] != ColourTable::kNoKey) return false;
        table->cacheKeys[slot] = key;
        table->cacheNumbers[slot] = uint8_t(FindColour(*table, rgb));
    }
    return true;
}

// A hash under which every colour held has a slot of its own.
void Rehash(ColourTable *table) {
    for (;;) {
        const uint32_t bits = 32 - table->shift;
        for (uint32_t i = 0; i < kTriesPerSize; ++i) {
            table->multiplier = NextMultiplier(&table->attempts);
            if (PlaceAll(table)) return;
        }
        if (bits == kLastBits) continue;  // more tries at the largest size
        table->shift = 32 - (bits + 1);
        table->cacheKeys.assign(size_t(1) << (bits + 1), ColourTable::kNoKey);
        table->cacheNumbers.assign(size_t(1) << (bits + 1), 0);
    }
}

}  // namespace

void ClearColours(ColourTable *table) {
    table->blockOf.assign(65536, 0);
    table->entries.assign(256, ColourTable::kAbsent);
    table->count = 0;
    table->cacheKeys.assign(size_t(1) << kFirstBits, ColourTable::kNoKey);
    table->cacheNumbers.assign(size_t(1) << kFirstBits, 0);
    table->shift = 32 - kFirstBits;
    table->attempts = 0;
    table->multiplier = NextMultiplier(&table->attempts);
    table->held.clear();
}

bool AddColour(ColourTable *table, uint32_t rgb, uint8_t number) {
    if (FindColour(*table, rgb) != ColourTable::kAbsent) return true;
    if (table->count == 256) return false;
    uint16_t &block = table->blockOf[BlockKey(rgb >> 16, rgb >> 8 & 0xFFu)];
    if (block == 0) {
        block = uint16_t(table->entries.size() >> 8);
        table->entries.resize(table->entries.size() + 256, ColourTable::kAbsent);
    }
    table->entries[size_t(block) << 8 | (rgb & 0xFFu)] = number;
    ++table->count;
    table->held.push_back(rgb);
    const uint32_t key = CacheKey(rgb);
    const uint32_t slot = (key * table->multiplier) >> table->shift;
    if (table->cacheKeys[slot] == ColourTable::kNoKey) {
        table->cacheKeys[slot] = key;
        table->cacheNumbers[slot] = number;
    } else {
        Rehash(table);
    }
    return true;
}

}  // namespace ilbmcli
