// frame.h - the driver frame: operation numbers, the page descriptor, the
// argument blocks and the two dispatchers through which the entry points
// reach the format code.
#pragma once

#include <cstdint>

#include "host/host_services.h"

// Driver operations.
enum : int32_t {
    OP_GET_READ_STATE_SIZE = 1,
    OP_GET_WRITE_STATE_SIZE = 2,
    OP_READ_HEADER = 3,
    OP_SETUP_WRITE = 4,
    OP_WRITE_HEADER = 5,
    OP_READ_ROW = 6,
    OP_WRITE_ROW = 7,
    OP_READ_PALETTE = 8,
    OP_WRITE_PALETTE = 9,
    OP_QUERY_10 = 10,
    OP_CLEANUP = 11,
    OP_RESERVED_12 = 12,
    OP_INIT = 13,
    OP_RESERVED_14 = 14,
    OP_BEGIN_READ_ROWS = 15,
    OP_END_READ_ROWS = 16,
    OP_BEGIN_WRITE_ROWS = 17,
    OP_END_WRITE_ROWS = 18,
};

// The description of one page, shared by every operation of one call.
// Each entry point keeps it as a local and clears it before the first
// operation.
struct PageDescriptor {
    int32_t colourKind;
    int32_t width;
    int32_t height;
    int32_t formatId;
    uint32_t imageSize;
    uint32_t saveFlags;
    uint32_t pageNumber;
    uint32_t pageCount;
    int32_t bytesPerPlaneRow;
    void *state;
    uint32_t bodyOffset;
    int32_t stateSize;
    int32_t bitsPerPixel;
    char compressionName[20];
    int32_t rowOrder;
    int32_t bodyRowBytes;
    int32_t rowBytes;
};

// The pair of buffers of the row operations, owned by the entry point.
struct RowBuffers {
    uint8_t *row;   // one row in the host's pixel layout, rowBytes bytes
    uint8_t *body;  // one BODY row of bitplanes, bodyRowBytes bytes
};

// The three-word argument block of the operations that take more than the
// page descriptor.
struct OpArgs {
    union {
        PageDescriptor *descriptor;  // word 0
        intptr_t answer;             // word 0 of OP_QUERY_10
    };
    void *data;    // word 1: SaveRequest, RowBuffers or palette, by operation
    intptr_t row;  // word 2: 1-based row number of the row operations
};

int32_t ReadDispatch(int32_t operation, HostFile file, void *argument);
int32_t WriteDispatch(int32_t operation, HostFile file, void *argument);
int32_t DefaultOp(int32_t operation, HostFile file, void *argument);

using DispatchFunction = int32_t (*)(int32_t operation, HostFile file, void *argument);

// Asks the side's dispatcher for its state size (stateOperation is
// OP_GET_READ_STATE_SIZE or OP_GET_WRITE_STATE_SIZE) and gives the
// descriptor a cleared state block of that size through HostAlloc; a size of
// 0 gives no block. Returns FLT_SUCCESS, the dispatcher's failure, or
// FLT_ERR_NO_MEMORY with no block. FreeStateBlock gives it back, if any.
int32_t AllocateStateBlock(DispatchFunction dispatch, int32_t stateOperation, PageDescriptor *d);
void FreeStateBlock(PageDescriptor *d);

// Bytes of one packed host row: width x bitsPerPixel bits padded to 4 bytes.
// Computed in unsigned 32-bit arithmetic, as the image size is.
inline uint32_t PackedRowBytes(uint32_t width, uint32_t bitsPerPixel) {
    return ((width * bitsPerPixel + 31u) >> 3) & ~3u;
}

// Bytes of one plane row: a whole number of 16-bit words.
inline int32_t PlaneRowBytes(int32_t width) { return ((width + 15) >> 3) & ~1; }
