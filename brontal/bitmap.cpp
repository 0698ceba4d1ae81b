// bitmap.cpp - the host bitmap: its palette, its row order and its pixels.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "brontal.h"

extern "C" {

HostBitmap *BrontalCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel,
                                int32_t withPixels) {
    if (width < 0 || height < 0) return nullptr;
    if (!((bitsPerPixel >= 1 && bitsPerPixel <= 8) || bitsPerPixel == 24)) return nullptr;

    // A packed row of width x bits, padded to a multiple of 4 bytes; worked
    // out in 64 bits so that no size wraps before it is checked.
    const uint64_t rowBytes =
        FltPackedRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPerPixel));
    if (rowBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);  // < 2^62
    // Only pixels need the address space: a bitmap without them may describe
    // a picture larger than a 32-bit process could hold.
    if (withPixels && imageBytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
        return nullptr;

    auto *bitmap = static_cast<HostBitmap *>(std::calloc(1, sizeof(HostBitmap)));
    if (bitmap == nullptr) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->rowOrder = 1;
    bitmap->rowBytes = static_cast<int32_t>(rowBytes);
    if (withPixels) {
        bitmap->pixels = static_cast<uint8_t *>(
            std::calloc(imageBytes > 0 ? static_cast<size_t>(imageBytes) : 1u, 1));
        if (bitmap->pixels == nullptr) {
            std::free(bitmap);
            return nullptr;
        }
    }
    return bitmap;
}

void BrontalDestroyBitmap(HostBitmap *bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->palette);
    std::free(bitmap->pixels);
    std::free(bitmap);
}

int32_t FLTAPI HostSetBitmapPalette(HostBitmap *bitmap, const PaletteEntry *palette,
                                    int32_t count) {
    if (bitmap == nullptr || count < 0 || (palette == nullptr && count > 0)) {
        return FLT_ERR_FORMAT;
    }
    PaletteEntry *copy = nullptr;
    if (palette != nullptr && count > 0) {
        copy = static_cast<PaletteEntry *>(
            std::malloc(static_cast<size_t>(count) * sizeof(PaletteEntry)));
        if (copy == nullptr) return FLT_ERR_NO_MEMORY;  // the old palette stays
        std::memcpy(copy, palette, static_cast<size_t>(count) * sizeof(PaletteEntry));
    }
    // Copied before the old one goes, so a bitmap can be handed its own palette.
    std::free(bitmap->palette);
    bitmap->palette = copy;
    bitmap->paletteCount = copy != nullptr ? count : 0;
    return FLT_SUCCESS;
}

int32_t FLTAPI HostSetBitmapOrder(int32_t /*zero*/, HostBitmap *bitmap, int32_t /*firstField*/,
                                  int32_t rowOrder) {
    if (bitmap == nullptr) return FLT_ERR_FORMAT;
    const bool topFirstNow = bitmap->rowOrder == 1;
    const bool topFirstNext = rowOrder == 1;
    if (topFirstNow != topFirstNext && bitmap->pixels != nullptr && bitmap->height > 1 &&
        bitmap->rowBytes > 0) {
        const auto rowBytes = static_cast<size_t>(bitmap->rowBytes);
        uint8_t *top = bitmap->pixels;
        uint8_t *bottom = bitmap->pixels + rowBytes * static_cast<size_t>(bitmap->height - 1);
        for (; top < bottom; top += rowBytes, bottom -= rowBytes) {
            std::swap_ranges(top, top + rowBytes, bottom);
        }
    }
    bitmap->rowOrder = rowOrder;
    return FLT_SUCCESS;
}

}  // extern "C"
