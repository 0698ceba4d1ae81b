// Row reading: one BODY row per call, raw or ByteRun1, turned from bitplanes
// into packed pixels (and for HAM pages into 3-byte colours, by way of one
// code a byte).
#include "ilbm/read/ilbm_read.h"

namespace {

ReadState *StateOf(const PageDescriptor *descriptor) {
    return static_cast<ReadState *>(descriptor->state);
}

int32_t RoundUp4(int32_t n) { return (n + 3) & ~3; }

template <typename T>
void Release(T *&block) {
    if (block != nullptr) HostFree(block);
    block = nullptr;
}

}  // namespace

int32_t BeginReadRows(HostFile, PageDescriptor *descriptor, uint8_t *rowBuffer,
                      uint8_t *bodyBuffer) {
    ReadState *state = StateOf(descriptor);
    const int32_t planes = state->bitMapHeader.nPlanes;
    const int32_t width = descriptor->width;
    if (state->isHam) {
        const int32_t entries = RoundUp4(width);
        state->hamPixels =
            static_cast<uint8_t **>(HostAlloc(entries * int32_t(sizeof(uint8_t *))));
        if (state->hamPixels == nullptr) return FLT_ERR_NO_MEMORY;
        state->hamIndexRow = static_cast<uint8_t *>(HostAlloc(entries));
        if (state->hamIndexRow == nullptr) {
            Release(state->hamPixels);
            return FLT_ERR_NO_MEMORY;
        }
        for (int32_t x = 0; x < width; ++x) state->hamPixels[x] = rowBuffer + 3 * x;
    }
    state->planeRows = static_cast<uint8_t **>(HostAlloc(planes * int32_t(sizeof(uint8_t *))));
    if (state->planeRows == nullptr) {
        if (state->isHam) {
            Release(state->hamIndexRow);
            Release(state->hamPixels);
        }
        return FLT_ERR_NO_MEMORY;
    }
    for (int32_t p = 0; p < planes; ++p)
        state->planeRows[p] = bodyBuffer + p * descriptor->bytesPerPlaneRow;
    return FLT_SUCCESS;
}

int32_t ReadRow(HostFile file, PageDescriptor *descriptor, uint8_t *rowBuffer,
                uint8_t *bodyBuffer, int32_t) {
    ReadState *state = StateOf(descriptor);
    uint8_t *target = state->isHam ? state->hamIndexRow : rowBuffer;
    const int32_t bodyBytes = descriptor->bodyRowBytes;
    if (state->bitMapHeader.compression != 0) {
        int32_t result = DecodeByteRun1Row(descriptor, file, bodyBuffer, bodyBytes);
        if (result != FLT_SUCCESS) return result;
    } else if (HostRead(file, bodyBuffer, bodyBytes) != bodyBytes) {
        return FLT_ERR_READ;
    }
    const int32_t planes = state->bitMapHeader.nPlanes;
    if (state->isHam) {
        // The codes go from the planes to one a byte and on to colours, with
        // no packing to nPlanes bits a pixel between: the result is that of
        // packing them and DecodeHamRow.
        PlanesToBytes(state->planeRows, planes, descriptor->bytesPerPlaneRow, target,
                      descriptor->width);
        HamCodesToRgb(target, planes, descriptor->width, state->palette, state->paletteCount,
                      state->hamPixels);
        return FLT_SUCCESS;
    }
    PlanesToPacked(state->planeRows, planes, descriptor->bytesPerPlaneRow, target,
                   descriptor->rowBytes);
    return FLT_SUCCESS;
}

int32_t EndReadRows(HostFile, PageDescriptor *descriptor, uint8_t *, uint8_t *) {
    ReadState *state = StateOf(descriptor);
    Release(state->planeRows);
    if (state->isHam) {
        Release(state->hamIndexRow);
        Release(state->hamPixels);
        if (state->palette != nullptr) HostFreePalette(state->palette);
        state->palette = nullptr;
    }
    return FLT_SUCCESS;
}
