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
