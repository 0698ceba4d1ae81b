// Hold-and-modify decoding of one row, as the read side calls it: the plane
// count and the palette come from the page's read state, the decoding itself
// is HamRowToRgb (ilbm/format/kernels.h; the codes are drawn in format.h).
#include "ilbm/read/ilbm_read.h"

int32_t DecodeHamRow(const PageDescriptor *descriptor, const uint8_t *hamIndexRow,
                     uint8_t *const *hamPixels) {
    const auto *state = static_cast<const ReadState *>(descriptor->state);
    HamRowToRgb(hamIndexRow, state->bitMapHeader.nPlanes, descriptor->width, state->palette,
                state->paletteCount, hamPixels);
    return FLT_SUCCESS;
}
