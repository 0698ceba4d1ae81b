// memory.cpp - memory and palette services of the host kernel.
//
// Blocks and palettes come from malloc with a small header in front that
// remembers the size asked for, so that a host can learn how many bytes a
// block the module hands it really holds (BrontalBlockSize). A palette of
// HostAllocPalette and of HostGetFixedPalette is such a block too, and goes
// back through HostFreePalette.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "brontal.h"

namespace {

// Keeps the block behind it aligned as malloc aligns.
struct alignas(std::max_align_t) BlockHeader {
    size_t size;
};

BlockHeader *HeaderOf(const void *block) {
    return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(block)) -
                                           sizeof(BlockHeader));
}

}  // namespace

extern "C" {

void *FLTAPI HostAlloc(int32_t size) {
    if (size < 0) return nullptr;
    // A block of 0 bytes is still a block that HostFree accepts.
    auto *header = static_cast<BlockHeader *>(
        std::malloc(sizeof(BlockHeader) + static_cast<size_t>(size)));
    if (header == nullptr) return nullptr;
    header->size = static_cast<size_t>(size);
    return header + 1;
}

void FLTAPI HostFree(void *block) {
    if (block != nullptr) std::free(HeaderOf(block));
}

size_t BrontalBlockSize(const void *block) { return block != nullptr ? HeaderOf(block)->size : 0; }

PaletteEntry *FLTAPI HostAllocPalette(int32_t size) {
    return static_cast<PaletteEntry *>(HostAlloc(size));
}

PaletteEntry *FLTAPI HostGetFixedPalette(int32_t bits) {
    if (bits < 1 || bits > 8) return nullptr;
    const uint32_t count = 1u << bits;
    auto *palette = HostAllocPalette(int32_t(count * sizeof(PaletteEntry)));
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
    HostFree(palette);
    return FLT_SUCCESS;
}

}  // extern "C"
