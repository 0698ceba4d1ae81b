// The encoder's colour table: the numbers a row's look-up gives (through
// the cache in front of the table) against the table's own answer, for
// tables of 1 to 256 colours, rows of every width from 1 to 65 and beyond
// (the last pixel is read on its own), with and without the row before
// (the same row, and one that repeats some of its blocks), and colours the
// table does not hold, after the colours are numbered again; and the
// survey's check of a row against the same.
#include <gtest/gtest.h>

#include <algorithm>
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
        // Numbered again in the order of held; the rows below find the new
        // numbers through the cache as through the table.
        ilbmcli::NumberColours(&table, held);
        for (size_t n = 0; n < held.size(); ++n)
            ASSERT_EQ(ilbmcli::FindColour(table, held[n]), n);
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
                EXPECT_EQ(ilbmcli::RowColoursHeld(table, row.data(), nullptr, size_t(width)),
                          !absent);
                // The same row again with itself as the row before: blocks
                // equal to it keep their numbers.
                previous = row;
                ilbmcli::NumbersOfRow(table, row.data(), previous.data(), size_t(width),
                                      numbers.data());
                EXPECT_EQ(numbers, expected);
                // A row before that repeats some blocks of 16 pixels and
                // not others, in stretches of every length: the numbers
                // are the table's all the same, and a colour not held is
                // found where the row before differs.
                for (int x = 0; x < width; x += 16) {
                    const bool differs =
                        random() % 2 == 0 || (absent && missing / 16 == size_t(x) / 16);
                    for (int i = x; differs && i < std::min(width, x + 16); ++i) {
                        const uint32_t rgb = held[random() % held.size()];
                        previous[3 * size_t(i)] = uint8_t(rgb >> 16);
                        previous[3 * size_t(i) + 1] = uint8_t(rgb >> 8);
                        previous[3 * size_t(i) + 2] = uint8_t(rgb);
                    }
                }
                ilbmcli::NumbersOfRow(table, previous.data(), nullptr, size_t(width),
                                      numbers.data());
                const uint32_t again = ilbmcli::NumbersOfRow(table, row.data(), previous.data(),
                                                             size_t(width), numbers.data());
                EXPECT_EQ(numbers, expected);
                EXPECT_EQ((again & ColourTable::kAbsent) != 0, absent);
                EXPECT_EQ(ilbmcli::RowColoursHeld(table, row.data(), previous.data(),
                                                  size_t(width)),
                          !absent);
            }
        }
    }
}

}  // namespace
