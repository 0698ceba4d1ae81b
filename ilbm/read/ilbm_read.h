// ilbm_read.h - the read side of the ILBM driver: header reading, palette,
// ByteRun1 decoding, row reading and HAM decoding.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "ilbm/format/format.h"
#include "ilbm/format/kernels.h"

// The read side's state block, allocated by the entry point in the size that
// OP_GET_READ_STATE_SIZE reports and cleared to zero.
struct ReadState {
    BitMapHeader bitMapHeader;  // as stored in the file
    uint32_t reservedOffset;
    uint32_t cmapOffset;        // first byte of the CMAP data; 0 without CMAP
    uint32_t bodyOffset;        // first byte of the BODY data
    uint32_t reservedSize;
    int32_t cmapSize;           // CMAP data size rounded up to even
    int32_t bodySize;           // BODY data size rounded up to even
    int32_t isHam;              // 1 when CAMG has the HAM bit
    uint8_t **planeRows;        // nPlanes pointers into the BODY row buffer
    uint8_t **hamPixels;        // HAM: width pointers into the row buffer
    uint8_t *hamIndexRow;       // HAM: one row of HAM codes (ReadRow: one a byte)
    int32_t paletteCount;
    PaletteEntry *palette;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ReadState) == 68);
#endif

// Compression names, indexed as header reading selects them.
extern const char kCompressionNames[6][20];

// Member classes of NextCatMember.
enum : int32_t {
    MEMBER_ILBM = 1,        // a FORM of type ILBM: a page
    MEMBER_OTHER_CHUNK = 2, // a chunk that is not a FORM
    MEMBER_OTHER_FORM = 3,  // a FORM of another type
    MEMBER_END = 4          // no bytes left in the file
};

int32_t ReadHeader(HostFile file, PageDescriptor *descriptor);
int32_t NextCatMember(HostFile file, int64_t *skip);
int32_t ParseIlbmForm(HostFile file, PageDescriptor *descriptor);

int32_t ReadPalette(HostFile file, PageDescriptor *descriptor);

int32_t DecodeByteRun1Row(const PageDescriptor *descriptor, HostFile file, uint8_t *out,
                          int32_t count);

int32_t BeginReadRows(HostFile file, PageDescriptor *descriptor, uint8_t *rowBuffer,
                      uint8_t *bodyBuffer);
int32_t ReadRow(HostFile file, PageDescriptor *descriptor, uint8_t *rowBuffer,
                uint8_t *bodyBuffer, int32_t rowNumber);
int32_t EndReadRows(HostFile file, PageDescriptor *descriptor, uint8_t *rowBuffer,
                    uint8_t *bodyBuffer);

int32_t DecodeHamRow(const PageDescriptor *descriptor, const uint8_t *hamIndexRow,
                     uint8_t *const *hamPixels);
