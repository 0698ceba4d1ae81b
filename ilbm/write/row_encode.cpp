// Row encoding: one row of packed pixels from the host becomes one BODY row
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
    PackedToPlanes(descriptor, rowBuffer, descriptor->rowBytes, planeRows);
    const int32_t result = WriteBodyRow(file, descriptor, bodyBuffer);
    HostFree(planeRows);
    return result;
}

// Deals the bit stream of the packed row out to the planes: position k takes
// the next n bits, the first of them going to plane n - 1 and the last to
// plane 0, into bit 7 - (k mod 8) of byte k / 8. The walk stops when the
// source is used up, even inside a position, or at the end of the plane rows.
//
// The bits of eight positions are gathered per plane and or-ed into the plane
// rows one byte at a time; the source is read through a 64-bit window.
void PackedToPlanes(const PageDescriptor *descriptor, const uint8_t *source, int32_t count,
                    uint8_t *const *planeRows) {
    if (count <= 0) return;
    const int32_t n = descriptor->bitsPerPixel;
    const int32_t planeBytes = descriptor->bytesPerPlaneRow;
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;

    uint64_t window = 0;  // the next unread bits of the source, in its low bits
    int32_t windowBits = 0;
    int32_t next = 0;     // the next source byte to enter the window
    for (int32_t j = 0; j < planeBytes; ++j) {
        uint8_t gathered[32] = {};
        bool sourceLeft = true;
        for (int32_t s = 7; s >= 0 && sourceLeft; --s) {
            while (windowBits < n && next < count) {
                window = (window << 8) | source[next++];
                windowBits += 8;
            }
            uint32_t value;
            if (windowBits >= n) {
                windowBits -= n;
                value = uint32_t(window >> windowBits) & mask;
            } else {
                // The source ends inside this position: the bits that are
                // there go to the highest planes, the rest stay 0.
                value = uint32_t(window << (n - windowBits)) & mask;
                windowBits = 0;
                sourceLeft = false;
            }
            if (windowBits == 0 && next == count) sourceLeft = false;
            for (int32_t p = 0; p < n; ++p)
                gathered[p] |= uint8_t(((value >> p) & 1u) << s);
        }
        for (int32_t p = 0; p < n; ++p) planeRows[p][j] |= gathered[p];
        if (!sourceLeft) return;
    }
}

int32_t WriteBodyRow(HostFile file, const PageDescriptor *descriptor, const uint8_t *body) {
    const int32_t bodyBytes = descriptor->bodyRowBytes;
    if (bodyBytes <= 0) return FLT_SUCCESS;  // a row of width 0: nothing to write
    const bool compressed = descriptor->formatId == FLT_FORMAT_ILBM ||
                            descriptor->formatId == FLT_FORMAT_ILBM_MULTI;
    if (!compressed)
        return HostWrite(file, body, bodyBytes) == bodyBytes ? FLT_SUCCESS : FLT_ERR_WRITE;

    const int32_t planes = descriptor->bitsPerPixel;
    const int32_t planeBytes = descriptor->bytesPerPlaneRow;
    auto *encoded = static_cast<uint8_t *>(HostAlloc(planes * ByteRun1Bound(planeBytes)));
    if (encoded == nullptr) return FLT_ERR_NO_WORK_BUFFER;
    int32_t length = 0;
    for (int32_t p = 0; p < planes; ++p)
        length += EncodeByteRun1Row(body + p * planeBytes, planeBytes, encoded + length);
    const int32_t written = HostWrite(file, encoded, length);
    HostFree(encoded);
    return written == length ? FLT_SUCCESS : FLT_ERR_WRITE;
}

// Run rules:
// - two or more equal bytes make a replicate run of at most 128 bytes,
//   control byte 1 - L;
// - other bytes make a literal run, control byte L - 1, that ends in front
//   of the next pair of equal neighbours; a pair that closes the stream stays
//   in the literal run. A literal stretch is cut into pieces of 127 bytes; a
//   literal run of 128 bytes occurs only at the end of the stream;
// - a single byte left at the end is a literal run of 1.
// The control byte 0x80 is never written.
int32_t EncodeByteRun1Row(const uint8_t *data, int32_t n, uint8_t *out) {
    int32_t o = 0;
    int32_t s = 0;
    while (s < n - 1) {
        if (data[s] == data[s + 1]) {
            const int32_t limit = n - s < 128 ? n - s : 128;
            int32_t run = 2;
            while (run < limit && data[s + run] == data[s]) ++run;
            out[o++] = uint8_t(257 - run);
            out[o++] = data[s];
            s += run;
            continue;
        }
        // The first pair of equal neighbours that does not end on the last
        // byte, looked for as far as it can shorten the run.
        const int32_t last = n - 3 < s + 127 ? n - 3 : s + 127;
        int32_t p = s + 1;
        while (p <= last && data[p] != data[p + 1]) ++p;
        int32_t take;
        if (p <= last) {
            take = p - s;
        } else {
            const int32_t rest = n - s;
            take = rest <= 128 ? rest : rest == 129 ? 128 : 127;
        }
        out[o++] = uint8_t(take - 1);
        std::memcpy(out + o, data + s, size_t(take));
        o += take;
        s += take;
    }
    if (s == n - 1) {
        out[o++] = 0;
        out[o++] = data[s];
    }
    return o;
}
