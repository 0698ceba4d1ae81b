// The ByteRun1 encoder of one stream: the run rules on hand-made sequences,
// and on random streams that a plain decoder must turn back into the input.
#include <gtest/gtest.h>

#include <string>

#include "ilbm/format/kernels.h"
#include "reference/write_reference.h"

namespace {

using writeref::Bytes;

Bytes Encode(const Bytes &data) {
    Bytes out(size_t(ByteRun1Bound(int32_t(data.size()))), 0xEE);
    const int32_t n = PackByteRun1(data.data(), int32_t(data.size()), out.data());
    EXPECT_GE(n, 0);
    EXPECT_LE(n, int32_t(out.size()));
    out.resize(size_t(n));
    return out;
}

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// Bytes of which no two neighbours are equal, first..first + n - 1.
Bytes Distinct(size_t n, size_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Literal(const Bytes &bytes) { return Cat({{uint8_t(bytes.size() - 1)}, bytes}); }

struct EncodeCase {
    std::string name;
    Bytes input;
    Bytes expected;
};

TEST(WriteEncodeTest, RunRules) {
    const uint8_t x = 0x5A;
    const EncodeCase cases[] = {
        {"empty", {}, {}},
        {"one byte", {7}, {0x00, 7}},
        {"two equal", {9, 9}, {0xFF, 9}},
        {"two different", {1, 2}, {0x01, 1, 2}},
        {"16 equal", Repeat(16, x), {0xF1, x}},
        {"128 equal", Repeat(128, x), {0x81, x}},
        {"129 equal: a single byte left is a literal", Repeat(129, x), {0x81, x, 0x00, x}},
        {"200 equal", Repeat(200, x), {0x81, x, 0xB9, x}},
        {"literal then replicate", {1, 2, 3, 3, 3}, {0x01, 1, 2, 0xFE, 3}},
        {"a pair inside is a replicate run", {1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {"pair first", {1, 1, 2}, {0xFF, 1, 0x00, 2}},
        {"a closing pair stays literal", {1, 2, 2}, {0x02, 1, 2, 2}},
        {"128 distinct", Distinct(128), Literal(Distinct(128))},
        {"129 distinct", Distinct(129), Cat({Literal(Distinct(128)), {0x00, 128}})},
        {"130 distinct", Distinct(130), Cat({Literal(Distinct(127)), Literal(Distinct(3, 127))})},
        {"300 distinct", Distinct(300),
         Cat({Literal(Distinct(127)), Literal(Distinct(127, 127)), Literal(Distinct(46, 254))})},
        {"a long literal stretch before a pair is cut at 127",
         Cat({Distinct(128, 10), {5, 5}, {1}}),
         Cat({Literal(Distinct(127, 10)), {0x00, 137}, {0xFF, 5}, {0x00, 1}})},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(c.input), c.expected);
    }
}

// Random streams of every length up to 300 and some longer ones, with runs
// of every length mixed into noise: the output decodes to the input, stays
// within the bound and never uses the control byte 0x80.
TEST(WriteEncodeTest, RandomStreamsDecodeToTheirInput) {
    for (const writeref::RunStream &stream : writeref::RunStreams(20240611)) {
        const Bytes &data = stream.data;
        const size_t n = data.size();
        SCOPED_TRACE(stream.name);
        const Bytes encoded = Encode(data);
        const auto decoded = writeref::DecodeByteRun1(encoded, 0, n);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->bytes, data);
        EXPECT_EQ(decoded->used, encoded.size());
        size_t p = 0;
        while (p < encoded.size()) {  // walk the control bytes
            const int v = int8_t(encoded[p]);
            ASSERT_NE(v, -128) << "at " << p;
            p += v >= 0 ? size_t(v) + 2 : 2;
        }
    }
}

}  // namespace
