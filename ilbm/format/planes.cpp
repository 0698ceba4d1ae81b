// Plane conversion both ways: bitplane rows to packed pixels for reading,
// packed pixels to bitplane rows for writing.
#include <cstring>

#include "ilbm/format/kernels.h"

// Output bit k belongs to column k / planes and holds that column's bit of
// plane planes - 1 - k % planes.
void PlanesToPackedPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                         uint8_t *out, int32_t count) {
    if (count <= 0) return;
    std::memset(out, 0, size_t(count));
    if (planes <= 0) return;
    const int64_t outBits = int64_t(count) * 8;
    const int64_t columns = int64_t(planeBytes) * 8;
    for (int64_t k = 0; k < outBits; ++k) {
        const int64_t column = k / planes;
        if (column >= columns) break;
        const int32_t plane = planes - 1 - int32_t(k % planes);
        const int bit = (planeRows[plane][column / 8] >> (7 - column % 8)) & 1;
        out[k / 8] = uint8_t(out[k / 8] | (bit << (7 - k % 8)));
    }
}

// One pass over the columns: for each, the bits of planes - 1 down to 0 go
// one after another into the output, whose byte and bit are carried along.
void PlanesToPackedFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                        uint8_t *out, int32_t count) {
    if (count <= 0) return;
    std::memset(out, 0, size_t(count));
    int32_t o = 0;
    int32_t d = 7;
    for (int32_t j = 0; j < planeBytes; ++j) {
        for (int32_t s = 7; s >= 0; --s) {
            for (int32_t p = planes - 1; p >= 0; --p) {
                out[o] |= uint8_t(((planeRows[p][j] >> s) & 1) << d);
                if (--d < 0) {
                    d = 7;
                    if (++o == count) return;
                }
            }
        }
    }
}

// The source is read as a stream of bits, byte 0 first and bit 7 first;
// column k takes the next `bits` of them, the first going to plane
// bits - 1 and the last to plane 0, into bit 7 - (k mod 8) of byte k / 8.
void PackedToPlanesPlain(const uint8_t *source, int32_t count, int32_t bits,
                         int32_t planeBytes, uint8_t *const *planeRows) {
    if (count <= 0) return;
    const int64_t streamBits = int64_t(count) * 8;
    const int64_t columns = int64_t(planeBytes) * 8;
    int64_t bit = 0;
    for (int64_t k = 0; k < columns; ++k) {
        for (int32_t p = bits - 1; p >= 0; --p) {
            if (bit == streamBits) return;
            const int value = (source[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            planeRows[p][k / 8] = uint8_t(planeRows[p][k / 8] | (value << (7 - k % 8)));
        }
    }
}

// The bits of eight columns are gathered per plane and or-ed into the plane
// rows one byte at a time; the source is read through a 64-bit window.
void PackedToPlanesFast(const uint8_t *source, int32_t count, int32_t bits,
                        int32_t planeBytes, uint8_t *const *planeRows) {
    if (count <= 0) return;
    const int32_t n = bits;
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
                // The source ends inside this column: the bits that are
                // there go to the highest planes, the rest stay as they are.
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
