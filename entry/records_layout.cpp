// The host records at the byte offsets the host expects. On a 32-bit build
// every field must sit exactly there; on a 64-bit build pointers widen.
#include <cstddef>

#include "ilbm_filter.h"

static_assert(offsetof(FileInfo, formatId) == 4);
static_assert(offsetof(FileInfo, width) == 24);
static_assert(offsetof(FileInfo, height) == 28);
static_assert(offsetof(FileInfo, bitsPerPixel) == 32);
static_assert(offsetof(FileInfo, imageSize) == 40);
static_assert(offsetof(FileInfo, compressionName) == 44);
static_assert(offsetof(FileInfo, rowOrder) == 64);
static_assert(offsetof(FileInfo, colourKind) == 68);
static_assert(offsetof(FileInfo, pageNumber) == 72);
static_assert(offsetof(FileInfo, pageCount) == 76);

static_assert(offsetof(HostBitmap, width) == 12);
static_assert(offsetof(HostBitmap, height) == 16);
static_assert(offsetof(HostBitmap, bitsPerPixel) == 20);
static_assert(offsetof(HostBitmap, rowOrder) == 48);
static_assert(offsetof(HostBitmap, colourKind) == 52);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(InfoRequest, fileHandle) == 4);
static_assert(offsetof(InfoRequest, fileInfo) == 8);
static_assert(offsetof(InfoRequest, pageNumber) == 524);

static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == 4);
static_assert(offsetof(LoadRequest, rowCallback) == 12);
static_assert(offsetof(LoadRequest, userData) == 16);
static_assert(offsetof(LoadRequest, callbackInfo) == 88);
static_assert(offsetof(LoadRequest, pageNumber) == 1780);

static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == 4);
static_assert(offsetof(SaveRequest, bitsPerPixel) == 8);
static_assert(offsetof(SaveRequest, formatId) == 12);
static_assert(offsetof(SaveRequest, flags) == 16);
static_assert(offsetof(SaveRequest, callbackParamA) == 20);
static_assert(offsetof(SaveRequest, callbackParamB) == 24);
static_assert(offsetof(SaveRequest, placementFlags) == 56);
static_assert(offsetof(SaveRequest, pageNumber) == 64);
static_assert(offsetof(SaveRequest, beginCallback) == 1694);
static_assert(offsetof(SaveRequest, endCallback) == 1698);
static_assert(offsetof(SaveRequest, getRowCallback) == 1702);

static_assert(offsetof(PageRef, fileName) == 0);
static_assert(offsetof(PageRef, pageNumber) == 4);
#endif
