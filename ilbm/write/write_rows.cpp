// Row writing: one row of packed pixels from the host becomes one BODY row
// of bitplanes, appended to the BODY raw or ByteRun1-compressed.
//
// ByteRun1 as written here packs each plane row as a stream of its own, so
// no run reaches from one plane row into the next, and all streams of one
// image row go to the file in a single write.
#include <cstring>

#include "ilbm/write/ilbm_write.h"

int32_t WriteRow(HostFile file, PageDescriptor *descriptor, const uint8_t *rowBuffer,
                 uint8_t *bodyBuffer, int32_t) {
    const int32_t planes = descriptor->bitsPerPixel;
    const int32_t planeBytes = descriptor->bytesPerPlaneRow;
    if (descriptor->bodyRowBytes > 0) std::memset(bodyBuffer, 0, size_t(descriptor->bodyRowBytes));

    auto **planeRows = static_cast<uint8_t **>(HostAlloc(planes * int32_t(sizeof(uint8_t *))));
    if (planeRows == nullptr) return FLT_ERR_NO_WORK_BUFFER;
    for (int32_t p = 0; p < planes; ++p) planeRows[p] = bodyBuffer + p * planeBytes;
    PackedToPlanes(rowBuffer, descriptor->rowBytes, planes, planeBytes, planeRows);
    const int32_t result = WriteBodyRow(file, descriptor, bodyBuffer);
    HostFree(planeRows);
    return result;
}

int32_t WriteBodyRow(HostFile file, const PageDescriptor *descriptor, const uint8_t *body) {
    const int32_t bodyBytes = descriptor->bodyRowBytes;
    if (bodyBytes <= 0) return FLT_SUCCESS;  // a row of width 0: nothing to write
    const bool compressed = descriptor->formatId == FLT_FORMAT_ILBM ||
                            descriptor->formatId == FLT_FORMAT_ILBM_MULTI;
    if (compressed) return EncodeByteRun1Row(file, descriptor, body);
    return HostWrite(file, body, bodyBytes) == bodyBytes ? FLT_SUCCESS : FLT_ERR_WRITE;
}

int32_t EncodeByteRun1Row(HostFile file, const PageDescriptor *descriptor, const uint8_t *body) {
    const int32_t planes = descriptor->bitsPerPixel;
    const int32_t planeBytes = descriptor->bytesPerPlaneRow;
    auto *encoded = static_cast<uint8_t *>(HostAlloc(planes * ByteRun1Bound(planeBytes)));
    if (encoded == nullptr) return FLT_ERR_NO_WORK_BUFFER;
    int32_t length = 0;
    for (int32_t p = 0; p < planes; ++p)
        length += PackByteRun1(body + p * planeBytes, planeBytes, encoded + length);
    const int32_t written = HostWrite(file, encoded, length);
    HostFree(encoded);
    return written == length ? FLT_SUCCESS : FLT_ERR_WRITE;
}
