// colour_table.cpp - the colours of a picture, in blocks by their red and
// green, and the cache in front of them.
#include "colour_table.h"

#include <sys/mman.h>

#include <new>

namespace ilbmcli {
namespace {

constexpr size_t kCacheBytes = (size_t(1) << 24) * sizeof(uint16_t);

}  // namespace

void ColourTable::Unmap::operator()(uint16_t *cache) const { munmap(cache, kCacheBytes); }

void ClearColours(ColourTable *table) {
    table->blockOf.assign(65536, 0);
    table->entries.assign(256, ColourTable::kAbsent);
    table->count = 0;
    // A new mapping reads as zeros and holds no page until one is written.
    table->cache.reset();
    void *cache = mmap(nullptr, kCacheBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (cache == MAP_FAILED) throw std::bad_alloc();
    table->cache.reset(static_cast<uint16_t *>(cache));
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
    table->cache[CacheKey(rgb)] = uint16_t(ColourTable::kAbsent | number);
    return true;
}

void NumberColours(ColourTable *table, const std::vector<uint32_t> &colours) {
    for (size_t n = 0; n < colours.size() && n < 256; ++n) {
        const uint32_t rgb = colours[n];
        const uint16_t block = table->blockOf[BlockKey(rgb >> 16, rgb >> 8 & 0xFFu)];
        uint16_t &entry = table->entries[size_t(block) << 8 | (rgb & 0xFFu)];
        if (block == 0 || entry == ColourTable::kAbsent) continue;  // not held
        entry = uint16_t(n);
        table->cache[CacheKey(rgb)] = uint16_t(ColourTable::kAbsent | n);
    }
}

}  // namespace ilbmcli
