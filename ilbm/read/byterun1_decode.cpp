// ByteRun1 decoding of one BODY row. The row's compressed bytes are fetched
// with one read that may run ahead of the row's end; what was read but not
// used is given back with one relative seek, so the next row starts on its
// first control byte.
#include "ilbm/read/ilbm_read.h"

namespace {

// Bytes fetched per row: enough for the row stored entirely as 1-byte
// literal runs, whatever the page holds (a mask plane row included).
int32_t ReadAheadSize(const PageDescriptor *descriptor) {
    int32_t planar = descriptor->bitsPerPixel * descriptor->bytesPerPlaneRow;
    int32_t body = descriptor->bodyRowBytes;
    return 2 * (planar > body ? planar : body) + 5;
}

}  // namespace

int32_t DecodeByteRun1Row(const PageDescriptor *descriptor, HostFile file, uint8_t *out,
                          int32_t count) {
    // A row of no bytes (a page without columns) holds no runs: reading
    // for it could only fail at the end of the file.
    if (count == 0) return FLT_SUCCESS;
    const int32_t size = ReadAheadSize(descriptor);
    auto *buffer = static_cast<uint8_t *>(HostAlloc(size));
    if (buffer == nullptr) return FLT_ERR_NO_WORK_BUFFER;

    int32_t result = FLT_SUCCESS;
    const int32_t n = HostRead(file, buffer, size);
    if (n < 0) {
        result = FLT_ERR_READ;
    } else if (n == 0) {
        result = FLT_ERR_NO_DATA;
    } else {
        const RunExpansion runs = ExpandByteRun1(buffer, n, out, count);
        if (runs.stop == RunStop::InputEnded) result = FLT_ERR_DATA_OVERRUN;
        if (runs.stop == RunStop::Overshoot) result = FLT_ERR_FORMAT;
        // A failed give-back would leave the next row on the wrong byte.
        if (HostSeek(file, runs.consumed - n, HOST_SEEK_CUR) < 0 && result == FLT_SUCCESS)
            result = FLT_ERR_SEEK;
    }
    HostFree(buffer);
    return result;
}
