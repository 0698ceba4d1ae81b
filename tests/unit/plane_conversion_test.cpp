// Plane conversion: the plane rows of one BODY row into packed pixels, pixel
// 0 in the most significant bits, bit p of each value from plane p.
#include <gtest/gtest.h>

#include <vector>

#include "ilbm/format/kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xCD;
constexpr size_t kGuard = 16;

// Runs the module's conversion over a BODY row of `planes` plane rows into
// an output that starts as kUntouched and is kGuard bytes longer than count.
Bytes Convert(int planes, int planeBytes, const Bytes &body, int count) {
    std::vector<const uint8_t *> rows;
    for (int p = 0; p < planes; ++p) rows.push_back(body.data() + size_t(p) * size_t(planeBytes));
    Bytes out(size_t(count > 0 ? count : 0) + kGuard, kUntouched);
    PlanesToPacked(rows.data(), planes, planeBytes, out.data(), count);
    return out;
}

// Plane rows holding the given pixel values, columns beyond them 0.
Bytes BodyOf(int planes, int planeBytes, const std::vector<uint32_t> &values) {
    Bytes body(size_t(planes) * size_t(planeBytes), 0);
    for (size_t x = 0; x < values.size(); ++x)
        for (int p = 0; p < planes; ++p)
            if ((values[x] >> p) & 1u)
                body[size_t(p) * size_t(planeBytes) + x / 8] |= uint8_t(0x80u >> (x % 8));
    return body;
}

Bytes Guarded(Bytes head) {
    head.insert(head.end(), kGuard, kUntouched);
    return head;
}

TEST(PlaneConversionTest, Layouts) {
    struct Case {
        const char *name;
        int planes;
        int planeBytes;
        Bytes body;
        int count;
        Bytes expected;  // the count bytes
    } cases[] = {
        // width 10: 16 columns of which the last 6 are the plane row's filler
        {"1 plane, width 10, filler converted", 1, 2, {0xA5, 0xC3}, 4, {0xA5, 0xC3, 0, 0}},
        // 22 = 10110b, 13 = 01101b: 10110 011 | 01 000000
        {"5 planes straddle bytes", 5, 2, BodyOf(5, 2, {22, 13}), 4, {0xB3, 0x40, 0, 0}},
        {"8 planes, one byte per value", 8, 2, BodyOf(8, 2, {0x00, 0x81, 0x7E, 0xFF, 0x12}), 8,
         {0x00, 0x81, 0x7E, 0xFF, 0x12, 0, 0, 0}},
        {"4 planes, first pixel in the high half", 4, 2, BodyOf(4, 2, {0x9, 0x6, 0xF}), 4,
         {0x96, 0xF0, 0, 0}},
        // planes 0-7 red, 8-15 green, 16-23 blue
        {"24 planes as blue, green, red", 24, 2, BodyOf(24, 2, {0x332211, 0xC00BA0}), 8,
         {0x33, 0x22, 0x11, 0xC0, 0x0B, 0xA0, 0, 0}},
        {"output full inside a pixel", 3, 2, BodyOf(3, 2, {7, 7, 7, 7}), 1, {0xFF}},
        {"bytes no column reaches stay 0", 1, 2, {0xFF, 0xFF}, 8,
         {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {"12 planes, a pixel and a half per 3 bytes", 12, 2, BodyOf(12, 2, {0xABC, 0x123}), 4,
         {0xAB, 0xC1, 0x23, 0}},
        {"count 0 writes nothing", 8, 2, BodyOf(8, 2, {0xFF}), 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.planes, c.planeBytes, c.body, c.count), Guarded(c.expected));
    }
}

}  // namespace
