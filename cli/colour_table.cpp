// colour_table.cpp - the colours of a picture, in blocks by their red and green.
#include "colour_table.h"

namespace ilbmcli {

void ClearColours(ColourTable *table) {
    table->blockOf.assign(65536, 0);
    table->entries.assign(256, ColourTable::kAbsent);
    table->count = 0;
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
    return true;
}

}  // namespace ilbmcli
