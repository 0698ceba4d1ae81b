// ilbm_write.h - the write side of the ILBM driver: page setup, the page
// frame (FORM, BMHD, CMAP, BODY) and row encoding.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "ilbm/format/format.h"

// The write side's state block.
struct WriteState {
    int32_t formOffset;  // first byte of the page's FORM identifier
    int32_t reserved;
    int32_t bodyOffset;  // first byte of the BODY data
};
static_assert(sizeof(WriteState) == 12);

int32_t SetupWrite(const SaveRequest *request, PageDescriptor *descriptor);
int32_t WriteHeader(HostFile file, PageDescriptor *descriptor);
int32_t WritePalette(HostFile file, PageDescriptor *descriptor, const void *paletteBlock);
int32_t BeginWriteRows(HostFile file, PageDescriptor *descriptor);
int32_t EndWriteRows(HostFile file, PageDescriptor *descriptor);
int32_t WriteRow(HostFile file, PageDescriptor *descriptor, const uint8_t *rowBuffer,
                 uint8_t *bodyBuffer, int32_t rowNumber);

// Reduces the ratio a : b in place by Euclid's algorithm. For a, b >= 0 both
// are divided by their greatest common divisor; 0 : b becomes 0 : 1, and
// a : 0, 1 : b and a : 1 are left as they are.
void ReduceRatio(int32_t &a, int32_t &b);

// Deals count bytes of packed pixels (bitsPerPixel bits each, most
// significant bit first) out to the plane rows of bytesPerPlaneRow bytes:
// bit p of each pixel is or-ed into plane p. Stops when the source is used
// up or the plane rows are full. For 24 bits per pixel in blue, green, red
// order, planes 0-7 get red, 8-15 green and 16-23 blue.
void PackedToPlanes(const PageDescriptor *descriptor, const uint8_t *source, int32_t count,
                    uint8_t *const *planeRows);

// Appends one BODY row of bodyRowBytes bytes: raw, or for the formats 111 and
// 112 each plane row ByteRun1-compressed on its own, all in one write.
// Returns 1, FLT_ERR_NO_WORK_BUFFER or FLT_ERR_WRITE.
int32_t WriteBodyRow(HostFile file, const PageDescriptor *descriptor, const uint8_t *body);

// Most bytes that EncodeByteRun1Row writes for a stream of n bytes.
constexpr int32_t ByteRun1Bound(int32_t n) { return 2 * n + 5; }

// Compresses one stream of n bytes with ByteRun1 into out, which holds at
// least ByteRun1Bound(n) bytes, and returns the number of bytes produced.
int32_t EncodeByteRun1Row(const uint8_t *data, int32_t n, uint8_t *out);
