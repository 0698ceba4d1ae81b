// Memory, palettes and bitmaps of the host kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "brontal.h"

namespace {

TEST(Memory, BlocksOfEverySize) {
    EXPECT_EQ(HostAlloc(-1), nullptr);
    EXPECT_EQ(HostAlloc(std::numeric_limits<int32_t>::min()), nullptr);
    EXPECT_EQ(HostAllocPalette(-4), nullptr);
    for (int32_t size : {0, 1, 68, 4096}) {
        void *block = HostAlloc(size);
        ASSERT_NE(block, nullptr) << size;
        std::memset(block, 0xA5, static_cast<size_t>(size));
        HostFree(block);
        PaletteEntry *palette = HostAllocPalette(size);
        ASSERT_NE(palette, nullptr) << size;
        EXPECT_EQ(HostFreePalette(palette), 1);
    }
}

TEST(FixedPalette, GreyRamps) {
    struct Known {
        int32_t bits;
        int entry;
        int grey;
    } const known[] = {
        {1, 0, 0}, {1, 1, 255}, {2, 0, 0}, {2, 1, 85}, {2, 2, 170}, {2, 3, 255},
        {3, 1, 36}, {3, 3, 109}, {3, 7, 255}, {4, 1, 17}, {4, 15, 255}, {8, 1, 1},
        {8, 128, 128}, {8, 255, 255},
    };
    for (const Known &k : known) {
        PaletteEntry *palette = HostGetFixedPalette(k.bits);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette[k.entry].red, k.grey) << k.bits << " bits, entry " << k.entry;
        HostFreePalette(palette);
    }

    for (int32_t bits = 1; bits <= 8; ++bits) {
        SCOPED_TRACE(bits);
        PaletteEntry *palette = HostGetFixedPalette(bits);
        ASSERT_NE(palette, nullptr);
        const int count = 1 << bits;
        for (int i = 0; i < count; ++i) {
            const auto grey = std::lround(i * 255.0 / (count - 1));
            EXPECT_EQ(palette[i].blue, grey) << "entry " << i;
            EXPECT_EQ(palette[i].green, grey) << "entry " << i;
            EXPECT_EQ(palette[i].red, grey) << "entry " << i;
            EXPECT_EQ(palette[i].zero, 0) << "entry " << i;
        }
        EXPECT_EQ(HostFreePalette(palette), 1);
    }

    for (int32_t bits : {0, 9, 16, 24, -1}) {
        EXPECT_EQ(HostGetFixedPalette(bits), nullptr) << bits;
    }
}

// A bitmap that is released at the end of a scope.
struct Bitmap {
    Bitmap(int32_t width, int32_t height, int32_t bits, bool withPixels)
        : bitmap(BrontalCreateBitmap(width, height, bits, withPixels ? 1 : 0)) {}
    ~Bitmap() { BrontalDestroyBitmap(bitmap); }
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;
    HostBitmap *operator->() const { return bitmap; }
    HostBitmap *bitmap;
};

TEST(Bitmap, Creation) {
    struct Case {
        int32_t width, height, bits, rowBytes;
    } const cases[] = {
        {1, 1, 1, 4}, {32, 2, 1, 4}, {33, 2, 1, 8}, {5, 3, 8, 8}, {3, 1, 24, 12},
        {7, 2, 4, 4}, {9, 2, 4, 8}, {0, 0, 8, 0}, {4, 0, 24, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        Bitmap b(c.width, c.height, c.bits, true);
        ASSERT_NE(b.bitmap, nullptr);
        EXPECT_EQ(b->width, c.width);
        EXPECT_EQ(b->height, c.height);
        EXPECT_EQ(b->bitsPerPixel, c.bits);
        EXPECT_EQ(b->rowBytes, c.rowBytes);
        EXPECT_EQ(b->rowOrder, 1);
        EXPECT_EQ(b->palette, nullptr);
        EXPECT_EQ(b->paletteCount, 0);
        ASSERT_NE(b->pixels, nullptr);
        const size_t size = static_cast<size_t>(c.rowBytes) * static_cast<size_t>(c.height);
        EXPECT_EQ(std::vector<uint8_t>(b->pixels, b->pixels + size), std::vector<uint8_t>(size, 0));
    }

    Bitmap described(65535, 65535, 24, false);
    ASSERT_NE(described.bitmap, nullptr);
    EXPECT_EQ(described->pixels, nullptr);
    EXPECT_EQ(described->rowBytes, 196608);
}

TEST(Bitmap, RefusedSizes) {
    struct Case {
        int32_t width, height, bits;
    } const cases[] = {
        {-1, 1, 8}, {1, -1, 8}, {1, 1, 0}, {1, 1, 9}, {1, 1, 16}, {1, 1, 32}, {1, 1, -8},
        // rows of more than 2^31 - 1 bytes: width x bits wraps in 32 bits
        {std::numeric_limits<int32_t>::max(), 1, 24},
        {std::numeric_limits<int32_t>::max(), 1, 8},
    };
    for (const Case &c : cases) {
        for (bool withPixels : {false, true}) {
            HostBitmap *bitmap = BrontalCreateBitmap(c.width, c.height, c.bits, withPixels);
            EXPECT_EQ(bitmap, nullptr) << c.width << "x" << c.height << "x" << c.bits;
            BrontalDestroyBitmap(bitmap);
        }
    }
    BrontalDestroyBitmap(nullptr);

#if UINTPTR_MAX == 0xFFFFFFFFu
    // 12 GiB of pixels do not fit a 32-bit address space; the description of
    // such a picture does (Creation).
    EXPECT_EQ(BrontalCreateBitmap(65535, 65535, 24, 1), nullptr);
#endif
}

TEST(Bitmap, PaletteIsCopied) {
    Bitmap b(4, 4, 8, false);
    ASSERT_NE(b.bitmap, nullptr);
    PaletteEntry colours[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};

    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, colours, 3), 1);
    ASSERT_NE(b->palette, nullptr);
    EXPECT_NE(b->palette, colours);
    EXPECT_EQ(b->paletteCount, 3);
    colours[1].green = 99;  // the caller's array is its own to change or free
    EXPECT_EQ(b->palette[1].green, 5);
    EXPECT_EQ(b->palette[2].red, 9);

    // A new palette replaces the old copy (which leaks if not freed).
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, colours, 2), 1);
    EXPECT_EQ(b->paletteCount, 2);
    EXPECT_EQ(b->palette[1].green, 99);

    // The bitmap can be handed its own palette.
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, b->palette, b->paletteCount), 1);
    EXPECT_EQ(b->paletteCount, 2);
    EXPECT_EQ(b->palette[0].blue, 1);

    // Null with 0 entries clears it; so does a palette of 0 entries.
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, nullptr, 0), 1);
    EXPECT_EQ(b->palette, nullptr);
    EXPECT_EQ(b->paletteCount, 0);
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, colours, 2), 1);
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, colours, 0), 1);
    EXPECT_EQ(b->palette, nullptr);
    EXPECT_EQ(b->paletteCount, 0);

    // Refusals leave the bitmap's palette as it was.
    ASSERT_EQ(HostSetBitmapPalette(b.bitmap, colours, 3), 1);
    EXPECT_EQ(HostSetBitmapPalette(b.bitmap, colours, -1), FLT_ERR_FORMAT);
    EXPECT_EQ(HostSetBitmapPalette(b.bitmap, nullptr, 3), FLT_ERR_FORMAT);
    EXPECT_EQ(b->paletteCount, 3);
    EXPECT_EQ(b->palette[0].green, 2);
    EXPECT_EQ(HostSetBitmapPalette(nullptr, colours, 3), FLT_ERR_FORMAT);
}

// Fills each row of a bitmap with its row number plus one.
void MarkRows(HostBitmap *bitmap) {
    for (int32_t row = 0; row < bitmap->height; ++row) {
        std::memset(bitmap->pixels + static_cast<size_t>(row) * bitmap->rowBytes, row + 1,
                    static_cast<size_t>(bitmap->rowBytes));
    }
}

// The marks of the rows from the first to the last in memory.
std::vector<int> RowMarks(const HostBitmap *bitmap) {
    std::vector<int> marks;
    for (int32_t row = 0; row < bitmap->height; ++row) {
        const uint8_t *bytes = bitmap->pixels + static_cast<size_t>(row) * bitmap->rowBytes;
        const bool whole = std::all_of(bytes, bytes + bitmap->rowBytes,
                                       [&](uint8_t b) { return b == bytes[0]; });
        marks.push_back(whole ? bytes[0] : -1);
    }
    return marks;
}

TEST(Bitmap, OrderReversesRows) {
    struct Case {
        int32_t height;
        std::vector<int> reversed;
    } const cases[] = {
        {1, {1}}, {2, {2, 1}}, {3, {3, 2, 1}}, {4, {4, 3, 2, 1}}, {5, {5, 4, 3, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        Bitmap b(9, c.height, 8, true);  // 12-byte rows
        ASSERT_NE(b.bitmap, nullptr);
        MarkRows(b.bitmap);
        std::vector<int> original = RowMarks(b.bitmap);

        EXPECT_EQ(HostSetBitmapOrder(0, b.bitmap, b->handle, 0), 1);
        EXPECT_EQ(b->rowOrder, 0);
        EXPECT_EQ(RowMarks(b.bitmap), c.reversed);

        // From one bottom-first order to another: the rows stay.
        EXPECT_EQ(HostSetBitmapOrder(0, b.bitmap, b->handle, 2), 1);
        EXPECT_EQ(b->rowOrder, 2);
        EXPECT_EQ(RowMarks(b.bitmap), c.reversed);

        EXPECT_EQ(HostSetBitmapOrder(0, b.bitmap, b->handle, 1), 1);
        EXPECT_EQ(b->rowOrder, 1);
        EXPECT_EQ(RowMarks(b.bitmap), original);

        EXPECT_EQ(HostSetBitmapOrder(0, b.bitmap, b->handle, 1), 1);
        EXPECT_EQ(RowMarks(b.bitmap), original);
    }

    // Without pixels only the order is stored.
    Bitmap empty(9, 3, 8, false);
    ASSERT_NE(empty.bitmap, nullptr);
    EXPECT_EQ(HostSetBitmapOrder(0, empty.bitmap, empty->handle, 0), 1);
    EXPECT_EQ(empty->rowOrder, 0);
    EXPECT_EQ(HostSetBitmapOrder(0, nullptr, 0, 0), FLT_ERR_FORMAT);
}

}  // namespace
