// ilbm_write.h - the write side of the ILBM driver: page setup, the page
// header (FORM, BMHD, CMAP, the BODY header and the sizes patched at the end)
// and row writing.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "ilbm/format/format.h"
#include "ilbm/format/kernels.h"

// The write side's state block.
struct WriteState {
    int32_t formOffset;  // first byte of the page's FORM identifier
    int32_t reserved;
    int32_t bodyOffset;  // first byte of the BODY data
};
static_assert(sizeof(WriteState) == 12);

// Whether a page of bits planes can be written: each bit of a pixel
// becomes one plane, and a row of packed pixels has no meaning beyond 32
// bits. fltSave asks before anything else, OP_SETUP_WRITE again.
inline bool WritablePlaneCount(int32_t bits) { return bits >= 1 && bits <= 32; }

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

// Appends one BODY row of bodyRowBytes bytes: raw, or for the formats 111 and
// 112 through EncodeByteRun1Row. Returns 1, FLT_ERR_NO_WORK_BUFFER or
// FLT_ERR_WRITE.
int32_t WriteBodyRow(HostFile file, const PageDescriptor *descriptor, const uint8_t *body);

// Appends one BODY row ByteRun1-compressed, each plane row packed as a
// stream of its own, all in one write. Returns 1, FLT_ERR_NO_WORK_BUFFER when
// the encode buffer cannot be had (nothing written) or FLT_ERR_WRITE.
int32_t EncodeByteRun1Row(HostFile file, const PageDescriptor *descriptor, const uint8_t *body);
