// The encoder's colour table: the numbers a row's look-up gives (through
// the cache in front of the table) against the table's own answer, for
// tables of 1 to 256 colours, rows of every width from 1 to 65 and beyond
// (the last pixel is read on its own), with and without the row before, and
// colours the table does not hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../cli/colour_table.h"

namespace {

using ilbmcli::ColourTable;

TEST(ColourTable, RowsGiveTheTablesNumbers) {
    std::mt19937 random(1225);
    for (int colours : {1, 2, 17, 200, 256}) {
        ColourTable table;
        ilbmcli::ClearColours(&table);
        std::vector<uint32_t> held;
        while (int(held.size()) < colours) {
            const uint32_t rgb = random() & 0xFFFFFFu;
            if (ilbmcli::FindColour(table, rgb) != ColourTable::kAbsent) continue;
            ASSERT_TRUE(ilbmcli::AddColour(&table, rgb, uint8_t(255 - held.size())));
            held.push_back(rgb);
        }
        EXPECT_TRUE(ilbmcli::AddColour(&table, held[0], 0)) << "a colour held is taken again";
        EXPECT_EQ(ilbmcli::FindColour(table, held[0]), 255u) << "and keeps its number";
        if (colours == 256) {
            EXPECT_FALSE(ilbmcli::AddColour(&table, held[0] ^ 0x800000u, 0));
        }
        std::vector<int> widths;
        for (int w = 1; w <= 65; ++w) widths.push_back(w);
        for (int w : {100, 257, 1000}) widths.push_back(w);
        for (int width : widths) {
            for (bool absent : {false, true}) {
                SCOPED_TRACE(std::to_string(colours) + " colours, width " + std::to_string(width) +
                             (absent ? ", one colour not held" : ""));
                std::vector<uint8_t> previous(3 * size_t(width)), row(3 * size_t(width));
                std::vector<uint32_t> rgbOf(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x) rgbOf[size_t(x)] = held[random() % held.size()];
                const size_t missing = random() % size_t(width);
                if (absent) {
                    uint32_t rgb;
                    do rgb = random() & 0xFFFFFFu;
                    while (ilbmcli::FindColour(table, rgb) != ColourTable::kAbsent);
                    rgbOf[missing] = rgb;
                }
                for (int x = 0; x < width; ++x) {
                    const uint32_t rgb = rgbOf[size_t(x)];
                    const uint8_t bytes[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
                    std::copy(bytes, bytes + 3, row.begin() + 3 * x);
                }
                std::vector<uint8_t> expected(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x)
                    expected[size_t(x)] = uint8_t(ilbmcli::FindColour(table, rgbOf[size_t(x)]));
                std::vector<uint8_t> numbers(size_t(width), 0xEE);
                const uint32_t seen =
                    ilbmcli::NumbersOfRow(table, row.data(), nullptr, size_t(width), numbers.data());
                EXPECT_EQ(numbers, expected);
                EXPECT_EQ((seen & ColourTable::kAbsent) != 0, absent);
                // The same row again with itself as the row before: blocks
                // equal to it keep their numbers.
                previous = row;
                ilbmcli::NumbersOfRow(table, row.data(), previous.data(), size_t(width),
                                      numbers.data());
                EXPECT_EQ(numbers, expected);
            }
        }
    }
}

}  // namespace
