// Placeholders of the write side until it is built.
#include "ilbm/write/ilbm_write.h"

int32_t SetupWrite(const SaveRequest *, PageDescriptor *) { return FLT_ERR_FORMAT; }
int32_t WriteHeader(HostFile, PageDescriptor *) { return FLT_ERR_FORMAT; }
int32_t WritePalette(HostFile, PageDescriptor *, const void *) { return FLT_ERR_FORMAT; }
int32_t BeginWriteRows(HostFile, PageDescriptor *) { return FLT_ERR_FORMAT; }
int32_t EndWriteRows(HostFile, PageDescriptor *) { return FLT_ERR_FORMAT; }
int32_t WriteRow(HostFile, PageDescriptor *, const uint8_t *, uint8_t *, int32_t) {
    return FLT_ERR_FORMAT;
}
