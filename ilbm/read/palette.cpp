// Palette loading: the page's CMAP, the host's fixed palette for a page
// without one, or no palette for deep pages.
#include <cstring>

#include "ilbm/read/ilbm_read.h"

namespace {

// Colour numbers of a page of at most 8 planes reach 255, so a colour map
// longer than 256 colours is read only that far.
constexpr int32_t kMaxPaletteEntries = 256;

}  // namespace

int32_t ReadPalette(HostFile file, PageDescriptor *descriptor) {
    auto *state = static_cast<ReadState *>(descriptor->state);
    const int32_t planes = state->bitMapHeader.nPlanes;

    if (descriptor->colourKind == FLT_COLOUR_FIXED) {
        state->palette = HostGetFixedPalette(planes);
        if (state->palette == nullptr) return FLT_ERR_NO_MEMORY;
        state->paletteCount = 1 << planes;
        return FLT_SUCCESS;
    }
    if (planes > 8) return FLT_SUCCESS;  // direct colour: no palette

    int32_t count = state->cmapSize / 3;
    if (count > kMaxPaletteEntries) count = kMaxPaletteEntries;
    const int32_t bytes = count * 3;
    state->paletteCount = count;
    state->palette = HostAllocPalette(count * 4);
    if (state->palette == nullptr) {
        state->paletteCount = 0;
        return FLT_ERR_NO_MEMORY;
    }
    auto dropPalette = [state](int32_t code) {
        HostFreePalette(state->palette);
        state->palette = nullptr;
        state->paletteCount = 0;
        return code;
    };
    if (HostSeek(file, int32_t(state->cmapOffset), HOST_SEEK_SET) < 0)
        return dropPalette(FLT_ERR_SEEK);
    auto *buffer = static_cast<uint8_t *>(HostAlloc(bytes));
    if (buffer == nullptr) return dropPalette(FLT_ERR_NO_MEMORY);
    // A colour map cut short by the end of the file leaves the colours that
    // were not read black; a failed read gives no palette at all.
    int32_t got = HostRead(file, buffer, bytes);
    if (got < 0) {
        HostFree(buffer);
        return dropPalette(FLT_ERR_READ);
    }
    std::memset(buffer + got, 0, size_t(bytes - got));
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &entry = state->palette[i];
        entry.red = buffer[3 * i];
        entry.green = buffer[3 * i + 1];
        entry.blue = buffer[3 * i + 2];
        entry.zero = 0;
    }
    HostFree(buffer);
    return FLT_SUCCESS;
}
