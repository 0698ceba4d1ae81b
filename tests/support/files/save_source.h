// save_source.h - rows and a palette held in memory, handed to fltSave
// through its three callbacks, for any host (the test host, the kernel) and
// any program that drives the module: tests, fuzz targets, benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ilbm_filter.h"

namespace ilbmtest {

// What fltSave fetches: `height` rows of rowBytes bytes each, one after the
// other, and up to 256 palette entries.
struct SaveSource {
    std::vector<uint8_t> rows;
    size_t rowBytes = 0;
    std::vector<PaletteEntry> palette;
    // Filled by the begin callback: the row buffer handed to the module (a
    // word longer than a row, as a host may make it) and the palette block.
    std::vector<uint8_t> row;
    std::vector<uint8_t> paletteBlock;
};

inline int32_t FLTAPI SaveSourceBegin(HostBitmap *, FltHostValue *, int32_t, uint32_t *,
                                      uint8_t **rowBuffer, int32_t, FltHostValue source,
                                      FltHostValue, void **palette) {
    auto *s = reinterpret_cast<SaveSource *>(source);
    s->row.assign(s->rowBytes + 4, 0);
    *rowBuffer = s->row.data();
    s->paletteBlock.assign(FLT_PALETTE_BLOCK_ENTRIES + 256 * sizeof(PaletteEntry), 0);
    if (!s->palette.empty())
        std::memcpy(s->paletteBlock.data() + FLT_PALETTE_BLOCK_ENTRIES, s->palette.data(),
                    std::min<size_t>(s->palette.size(), 256) * sizeof(PaletteEntry));
    *palette = s->paletteBlock.data();
    return FLT_SUCCESS;
}

inline int32_t FLTAPI SaveSourceRow(HostBitmap *, FltHostValue, uint8_t *rowBuffer,
                                    int32_t rowIndex, int32_t, uint32_t, FltHostValue source,
                                    FltHostValue, void *) {
    auto *s = reinterpret_cast<SaveSource *>(source);
    if (s->rowBytes != 0)
        std::memcpy(rowBuffer, s->rows.data() + s->rowBytes * size_t(rowIndex), s->rowBytes);
    return FLT_SUCCESS;
}

inline int32_t FLTAPI SaveSourceEnd(HostBitmap *, FltHostValue *, uint32_t *, uint8_t **, void **) {
    return FLT_SUCCESS;
}

// A request that saves bitmap (its width and height are the page's) from
// source at bits per pixel.
inline SaveRequest SaveRequestFrom(SaveSource *source, const char *fileName, HostBitmap *bitmap,
                                   int32_t bits, int32_t formatId, uint32_t placement = 0,
                                   int32_t page = 1) {
    SaveRequest request{};
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.bitsPerPixel = bits;
    request.formatId = formatId;
    request.placementFlags = placement;
    request.pageNumber = page;
    request.beginCallback = SaveSourceBegin;
    request.getRowCallback = SaveSourceRow;
    request.endCallback = SaveSourceEnd;
    request.callbackParamA = reinterpret_cast<FltHostValue>(source);
    return request;
}

}  // namespace ilbmtest
