// Packed pixels to bitplanes: the bit order on hand-made rows, and the way
// back through the read side's conversion.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ilbm/format/kernels.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;

using unittest::WriteDescriptor;

// The module's conversion into a BODY row that starts out as body.
Bytes Convert(const PageDescriptor &d, const Bytes &source, int32_t count, Bytes body) {
    std::vector<uint8_t *> planes;
    for (int32_t p = 0; p < d.bitsPerPixel; ++p)
        planes.push_back(body.data() + size_t(p) * size_t(d.bytesPerPlaneRow));
    PackedToPlanes(source.data(), count, d.bitsPerPixel, d.bytesPerPlaneRow, planes.data());
    return body;
}

Bytes Plane(const Bytes &body, const PageDescriptor &d, int32_t p) {
    auto first = body.begin() + long(p) * d.bytesPerPlaneRow;
    return Bytes(first, first + d.bytesPerPlaneRow);
}

TEST(WritePlanesTest, BitOrder) {
    {
        SCOPED_TRACE("1 bit, width 8, 0xA5");
        const PageDescriptor d = WriteDescriptor(1, 8);
        const Bytes body = Convert(d, {0xA5, 0, 0, 0}, 4, Bytes(2, 0));
        EXPECT_EQ(body, (Bytes{0xA5, 0x00}));
    }
    {
        SCOPED_TRACE("2 bits, pixels 3 1 2 0");
        const PageDescriptor d = WriteDescriptor(2, 4);
        const Bytes body = Convert(d, {0xD8, 0, 0, 0}, 4, Bytes(4, 0));
        EXPECT_EQ(Plane(body, d, 0), (Bytes{0xC0, 0x00}));
        EXPECT_EQ(Plane(body, d, 1), (Bytes{0xA0, 0x00}));
    }
    {
        SCOPED_TRACE("4 bits, pixels 1 2 3 4");
        const PageDescriptor d = WriteDescriptor(4, 4);
        const Bytes body = Convert(d, {0x12, 0x34, 0, 0}, 4, Bytes(8, 0));
        const uint8_t expected[] = {0xA0, 0x60, 0x10, 0x00};
        for (int p = 0; p < 4; ++p) EXPECT_EQ(body[size_t(2 * p)], expected[p]) << "plane " << p;
    }
    {
        SCOPED_TRACE("24 bits, one pixel blue 0x01 green 0x02 red 0x80, fill 0xFF");
        const PageDescriptor d = WriteDescriptor(24, 1);
        const Bytes body = Convert(d, {0x01, 0x02, 0x80, 0xFF}, 4, Bytes(48, 0));
        for (int p = 0; p < 24; ++p) {
            // Position 0 holds the pixel; position 1 the fill byte, in
            // planes 23 to 16, after which the row buffer is used up.
            uint8_t expected = 0;
            if (p == 16 || p == 9 || p == 7) expected |= 0x80;
            if (p >= 16) expected |= 0x40;
            EXPECT_EQ(Plane(body, d, p), (Bytes{expected, 0x00})) << "plane " << p;
        }
    }
}

struct Shape {
    int32_t bits;
    int32_t width;
};

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 12, 24, 32}) {
        for (int32_t width = 1; width <= 65; ++width) shapes.push_back({bits, width});
        for (int32_t width : {100, 257, 1000}) shapes.push_back({bits, width});
    }
    return shapes;
}

TEST(WritePlanesTest, NothingToConvert) {
    const PageDescriptor d = WriteDescriptor(8, 16);
    const Bytes start(size_t(d.bodyRowBytes), 0x11);
    const Bytes source(size_t(d.rowBytes), 0xFF);
    EXPECT_EQ(Convert(d, source, 0, start), start);
    EXPECT_EQ(Convert(d, source, -4, start), start);
}

// Rows whose fill bits are 0 come back whole through the read side.
TEST(WritePlanesTest, ReadSideGivesTheRowBack) {
    std::mt19937 random(11);
    for (const Shape &s : Shapes()) {
        SCOPED_TRACE(std::to_string(s.bits) + " bits, width " + std::to_string(s.width));
        const PageDescriptor d = WriteDescriptor(s.bits, s.width);
        Bytes row(size_t(d.rowBytes), 0);
        const size_t pixelBits = size_t(s.width) * size_t(s.bits);
        for (size_t bit = 0; bit < pixelBits; ++bit)
            if (random() & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        Bytes body = Convert(d, row, d.rowBytes, Bytes(size_t(d.bodyRowBytes), 0));

        std::vector<const uint8_t *> planes;
        for (int32_t p = 0; p < s.bits; ++p)
            planes.push_back(body.data() + size_t(p) * size_t(d.bytesPerPlaneRow));
        Bytes back(size_t(d.rowBytes), 0xCD);
        PlanesToPacked(planes.data(), s.bits, d.bytesPerPlaneRow, back.data(), d.rowBytes);
        ASSERT_EQ(back, row);
    }
}

}  // namespace
