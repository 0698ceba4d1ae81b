// ByteRun1 decoding of one BODY row. The row's compressed bytes are fetched
// with one read that may run ahead of the row's end; what was read but not
// used is given back with one relative seek, so the next row starts on its
// first control byte.
#include <cstring>

#include "ilbm/read/ilbm_read.h"

namespace {

// Bytes fetched per row: enough for the row stored entirely as 1-byte
// literal runs, whatever the page holds (a mask plane row included).
int32_t ReadAheadSize(const PageDescriptor *descriptor) {
    int32_t planar = descriptor->bitsPerPixel * descriptor->bytesPerPlaneRow;
    int32_t body = descriptor->bodyRowBytes;
    return 2 * (planar > body ? planar : body) + 5;
}

// Expands runs from in[0 .. n) into out[0 .. count). *used receives the
// offset of the first control byte not consumed.
int32_t ExpandRuns(const uint8_t *in, int32_t n, uint8_t *out, int32_t count, int32_t *used) {
    int32_t p = 0;
    int32_t o = 0;
    int32_t result = FLT_SUCCESS;
    while (o < count) {
        if (p >= n) {
            result = FLT_ERR_DATA_OVERRUN;
            break;
        }
        const int8_t b = int8_t(in[p]);
        if (b >= 0) {
            const int32_t k = b + 1;
            if (o + k > count) {
                result = FLT_ERR_FORMAT;
                break;
            }
            if (p + k > n - 1) {
                result = FLT_ERR_DATA_OVERRUN;
                break;
            }
            std::memcpy(out + o, in + p + 1, size_t(k));
            p += k + 1;
            o += k;
        } else if (b != -128) {
            const int32_t k = 1 - b;
            if (o + k > count) {
                result = FLT_ERR_FORMAT;
                break;
            }
            if (p >= n - 1) {
                result = FLT_ERR_DATA_OVERRUN;
                break;
            }
            std::memset(out + o, in[p + 1], size_t(k));
            p += 2;
            o += k;
        } else {
            p += 1;  // no operation
        }
    }
    *used = p;
    return result;
}

}  // namespace

int32_t DecodeByteRun1Row(const PageDescriptor *descriptor, HostFile file, uint8_t *out,
                          int32_t count) {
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
        int32_t used = 0;
        if (count >= 1) result = ExpandRuns(buffer, n, out, count, &used);
        // A failed give-back would leave the next row on the wrong byte.
        if (HostSeek(file, used - n, HOST_SEEK_CUR) < 0 && result == FLT_SUCCESS)
            result = FLT_ERR_SEEK;
    }
    HostFree(buffer);
    return result;
}
