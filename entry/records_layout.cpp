// The host records at the byte offsets the host expects, and the module's own
// blocks as its driver operations lay them out. On a 32-bit build every field
// must sit exactly there; on a 64-bit build pointers widen.
#include <cstddef>

#include "frame/frame.h"
#include "ilbm/read/ilbm_read.h"
#include "ilbm_filter.h"

// Compile-time checks only: nothing here runs, and a field that moves stops the build instead of
// letting wrong bytes be read at run time. The palette, file and bitmap records are checked on
// every build. The request records and the module's own blocks, which hold pointers, are checked
// only where a pointer has 32 bits.
static_assert(sizeof(PaletteEntry) == 4);
static_assert(offsetof(PaletteEntry, blue) == 0);
static_assert(offsetof(PaletteEntry, green) == 1);
static_assert(offsetof(PaletteEntry, red) == 2);
static_assert(offsetof(PaletteEntry, zero) == 3);

static_assert(offsetof(FileInfo, formatId) == 4);
static_assert(offsetof(FileInfo, width) == 24);
static_assert(offsetof(FileInfo, height) == 28);
static_assert(offsetof(FileInfo, bitsPerPixel) == 32);
static_assert(offsetof(FileInfo, imageSize) == 40);
// The name has at most 20 bytes before rowOrder (64 - 44), the same room as in PageDescriptor (72
// - 52). The longest copy fltInfo can make, 19 characters and the zero, therefore ends just before
// rowOrder.
static_assert(offsetof(FileInfo, compressionName) == 44);
static_assert(offsetof(FileInfo, rowOrder) == 64);
static_assert(offsetof(FileInfo, colourKind) == 68);
static_assert(offsetof(FileInfo, pageNumber) == 72);
static_assert(offsetof(FileInfo, pageCount) == 76);

// These offsets hold for 64-bit builds too, so a handle that widens with the pointer size must not
// push width beyond 12.
static_assert(offsetof(HostBitmap, handle) == 0);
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
// 1694 is not a multiple of 4, so natural alignment would move this callback to 1696. The record
// has to be packed for the three callbacks to sit 4 bytes apart from here.
static_assert(offsetof(SaveRequest, beginCallback) == 1694);
static_assert(offsetof(SaveRequest, endCallback) == 1698);
static_assert(offsetof(SaveRequest, getRowCallback) == 1702);

static_assert(offsetof(PageRef, fileName) == 0);
static_assert(offsetof(PageRef, pageNumber) == 4);

// The size is checked besides the offsets because a field added behind rowBytes would move none of
// them: 80 + 4 = 84.
static_assert(sizeof(PageDescriptor) == 84);
static_assert(offsetof(PageDescriptor, colourKind) == 0);
static_assert(offsetof(PageDescriptor, width) == 4);
static_assert(offsetof(PageDescriptor, height) == 8);
static_assert(offsetof(PageDescriptor, formatId) == 12);
static_assert(offsetof(PageDescriptor, imageSize) == 16);
static_assert(offsetof(PageDescriptor, saveFlags) == 20);
static_assert(offsetof(PageDescriptor, pageNumber) == 24);
static_assert(offsetof(PageDescriptor, pageCount) == 28);
static_assert(offsetof(PageDescriptor, bytesPerPlaneRow) == 32);
static_assert(offsetof(PageDescriptor, state) == 36);
static_assert(offsetof(PageDescriptor, bodyOffset) == 40);
static_assert(offsetof(PageDescriptor, stateSize) == 44);
static_assert(offsetof(PageDescriptor, bitsPerPixel) == 48);
static_assert(offsetof(PageDescriptor, compressionName) == 52);
static_assert(offsetof(PageDescriptor, rowOrder) == 72);
static_assert(offsetof(PageDescriptor, bodyRowBytes) == 76);
static_assert(offsetof(PageDescriptor, rowBytes) == 80);

static_assert(sizeof(OpArgs) == 12);
static_assert(offsetof(OpArgs, descriptor) == 0);
// The answer shares its place with the descriptor pointer, so storing one overwrites the other; a
// block that has received an answer needs its descriptor set again before further use.
static_assert(offsetof(OpArgs, answer) == 0);
static_assert(offsetof(OpArgs, data) == 4);
static_assert(offsetof(OpArgs, row) == 8);

static_assert(sizeof(RowBuffers) == 8);
static_assert(offsetof(RowBuffers, row) == 0);
static_assert(offsetof(RowBuffers, body) == 4);

static_assert(sizeof(ReadState) == 68);
static_assert(offsetof(ReadState, bitMapHeader) == 0);
// The bitmap header in front may take at most 20 bytes.
static_assert(offsetof(ReadState, reservedOffset) == 20);
static_assert(offsetof(ReadState, cmapOffset) == 24);
static_assert(offsetof(ReadState, bodyOffset) == 28);
static_assert(offsetof(ReadState, reservedSize) == 32);
static_assert(offsetof(ReadState, cmapSize) == 36);
static_assert(offsetof(ReadState, bodySize) == 40);
static_assert(offsetof(ReadState, isHam) == 44);
static_assert(offsetof(ReadState, planeRows) == 48);
static_assert(offsetof(ReadState, hamPixels) == 52);
static_assert(offsetof(ReadState, hamIndexRow) == 56);
static_assert(offsetof(ReadState, paletteCount) == 60);
// The last field: 64 + 4 gives the 68 bytes checked above, so nothing follows the palette pointer.
static_assert(offsetof(ReadState, palette) == 64);
#endif
