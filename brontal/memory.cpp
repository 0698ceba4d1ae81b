// memory.cpp - memory and palette services of the host kernel.
//
// Blocks and palettes come from malloc and go back through free, so a
// palette of HostAllocPalette, of HostGetFixedPalette and a bitmap's own
// copy are all released the same way.

#include <cstdint>
#include <cstdlib>

#include "brontal.h"

extern "C" {

void *FLTAPI HostAlloc(int32_t size) {
    if (size < 0) return nullptr;
    // A block of 0 bytes is still a block that HostFree accepts.
    return std::malloc(size > 0 ? static_cast<size_t>(size) : 1u);
}

void FLTAPI HostFree(void *block) { std::free(block); }

PaletteEntry *FLTAPI HostAllocPalette(int32_t size) {
    return static_cast<PaletteEntry *>(HostAlloc(size));
}

PaletteEntry *FLTAPI HostGetFixedPalette(int32_t bits) {
    if (bits < 1 || bits > 8) return nullptr;
    const uint32_t count = 1u << bits;
    auto *palette = static_cast<PaletteEntry *>(std::malloc(count * sizeof(PaletteEntry)));
    if (palette == nullptr) return nullptr;
    // An even grey ramp from black to white, each step rounded to the
    // nearest level (the divisor is odd, so there is never a tie).
    const uint32_t last = count - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const auto grey = static_cast<uint8_t>((i * 255u * 2u + last) / (2u * last));
        palette[i] = PaletteEntry{grey, grey, grey, 0};
    }
    return palette;
}

int32_t FLTAPI HostFreePalette(PaletteEntry *palette) {
    std::free(palette);
    return FLT_SUCCESS;
}

}  // extern "C"
