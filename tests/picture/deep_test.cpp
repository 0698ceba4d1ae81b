// DEEP: the layouts DPEL describes and the three DBOD codings (none, pixel
// runs, TVDC deltas), fed whole and in small pieces. The expected samples
// of the run and delta cases are what ffmpeg gives for the same bytes.
#include <gtest/gtest.h>

#include <vector>

#include "deep.h"
#include "files/ilbm_builder.h"
#include "process/peers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;  // red, green, blue, alpha of each pixel

Bytes Dgbl(uint16_t w, uint16_t h, uint16_t compression) {
    return {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), uint8_t(compression >> 8),
            uint8_t(compression), 1, 1};
}

Bytes Dpel(const std::vector<std::pair<uint16_t, uint16_t>> &elements) {
    Bytes b = {0, 0, 0, uint8_t(elements.size())};
    for (auto [type, bits] : elements)
        b.insert(b.end(), {uint8_t(type >> 8), uint8_t(type), uint8_t(bits >> 8), uint8_t(bits)});
    return b;
}

const std::vector<std::pair<uint16_t, uint16_t>> kRgba = {{1, 8}, {2, 8}, {3, 8}, {4, 8}};

picture::DeepLayout Layout(uint16_t w, uint16_t h, uint16_t compression,
                           const std::vector<std::pair<uint16_t, uint16_t>> &elements) {
    picture::DeepLayout l;
    const Bytes g = Dgbl(w, h, compression), p = Dpel(elements);
    EXPECT_EQ(picture::ParseDgbl(g.data(), int32_t(g.size()), &l), FLT_SUCCESS);
    EXPECT_EQ(picture::ParseDpel(p.data(), int32_t(p.size()), &l), FLT_SUCCESS);
    return l;
}

// Decodes every row, `piece` bytes at a time (0: all at once).
int32_t Decode(const picture::DeepLayout &l, const Bytes &body, size_t piece, Samples *out) {
    picture::DeepDecoder d;
    int32_t r = picture::DeepStart(&d, l);
    if (r != FLT_SUCCESS) return r;
    Samples row(4 * size_t(l.width));
    size_t at = 0;
    for (int32_t y = 0; y < l.height;) {
        const size_t n = piece ? std::min(piece, body.size() - at) : body.size() - at;
        int32_t used = 0;
        r = picture::DeepDecodeRow(&d, body.data() + at, int32_t(n), &used, row.data());
        at += size_t(used);
        if (r == FLT_SUCCESS) {
            out->insert(out->end(), row.begin(), row.end());
            ++y;
        } else if (r != FLT_ERR_DATA_OVERRUN || at >= body.size()) {
            return r;
        }
    }
    return r;
}

// Decode's samples from DeepDecodeRow8 with 3 and 4 channels, as 16-bit
// samples (v x 257, alpha 65535 for 3 channels); FLT_ERR_NOT_SUPPORTED for
// a layout of wider samples.
int32_t Decode8(const picture::DeepLayout &l, const Bytes &body, size_t piece, int32_t channels,
                Samples *out) {
    if (!picture::DeepSamplesAre8Bit(l)) return FLT_ERR_NOT_SUPPORTED;
    picture::DeepDecoder d;
    int32_t r = picture::DeepStart(&d, l);
    if (r != FLT_SUCCESS) return r;
    Bytes row(size_t(channels) * size_t(l.width));
    size_t at = 0;
    for (int32_t y = 0; y < l.height;) {
        const size_t n = piece ? std::min(piece, body.size() - at) : body.size() - at;
        int32_t used = 0;
        r = picture::DeepDecodeRow8(&d, body.data() + at, int32_t(n), &used, row.data(), channels);
        at += size_t(used);
        if (r == FLT_SUCCESS) {
            for (size_t i = 0; i < row.size(); ++i) {
                out->push_back(uint16_t(row[i] * 257));
                if (channels == 3 && i % 3 == 2) out->push_back(65535);
            }
            ++y;
        } else if (r != FLT_ERR_DATA_OVERRUN || at >= body.size()) {
            return r;
        }
    }
    return r;
}

// The 3-channel form of 16-bit samples: alpha opaque.
Samples Opaque(Samples s) {
    for (size_t i = 3; i < s.size(); i += 4) s[i] = 65535;
    return s;
}

Samples Eight(std::initializer_list<int> values) {
    Samples s;
    for (int v : values) s.push_back(uint16_t(v * 257));
    return s;
}

Bytes Pixel(int i) { return {uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2), 255}; }
Samples PixelSamples(int i) { return Eight({i * 10, i * 10 + 1, i * 10 + 2, 255}); }

Bytes Join(const std::vector<Bytes> &parts) {
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Samples JoinSamples(const std::vector<Samples> &parts) {
    Samples s;
    for (const Samples &p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

TEST(Deep, ElementLayoutsGiveRedGreenBlueAlpha) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint16_t, uint16_t>> elements;
        Bytes pixel;
        Samples samples;
        int32_t bitsPerChannel;
        bool eightBitRows;  // DeepDecodeRow8 reads it
    };
    const std::vector<Case> cases = {
        {"RGB", {{1, 8}, {2, 8}, {3, 8}}, {1, 2, 3}, Eight({1, 2, 3, 255}), 8, true},
        {"BGRA", {{3, 8}, {2, 8}, {1, 8}, {4, 8}}, {1, 2, 3, 4}, Eight({3, 2, 1, 4}), 8, true},
        {"ARGB with a Z element skipped", {{4, 8}, {1, 8}, {2, 8}, {3, 8}, {10, 16}},
         {9, 1, 2, 3, 0xAB, 0xCD}, Eight({1, 2, 3, 9}), 8, true},
        {"16 bits a channel", {{1, 16}, {2, 16}, {3, 16}}, {0x12, 0x34, 0, 1, 0xFF, 0xFF},
         {0x1234, 1, 0xFFFF, 0xFFFF}, 16, false},
        {"5:6:5", {{1, 5}, {2, 6}, {3, 5}}, {0xF8, 0x1F}, {65535, 0, 65535, 65535}, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = Layout(1, 1, 0, c.elements);
        EXPECT_EQ(l.bitsPerChannel, c.bitsPerChannel);
        Samples out;
        EXPECT_EQ(Decode(l, c.pixel, 0, &out), FLT_SUCCESS);
        EXPECT_EQ(out, c.samples);
        // The 8-bit samples, where the layout's channels have 8 bits.
        for (int32_t channels : {3, 4}) {
            Samples eight;
            const int32_t r = Decode8(l, c.pixel, 0, channels, &eight);
            EXPECT_EQ(r, c.eightBitRows ? FLT_SUCCESS : FLT_ERR_NOT_SUPPORTED);
            if (r == FLT_SUCCESS) {
                EXPECT_EQ(eight, channels == 4 ? c.samples : Opaque(c.samples)) << channels;
            }
        }
    }
}

TEST(Deep, CodingsGiveTheirRows) {
    const Bytes tvdc = {0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7,
                        0xFF, 0xF8, 0xFF, 0xF9, 0xFF, 0xFA, 0xFF, 0xFB,
                        0xFF, 0xFC, 0xFF, 0xFD, 0xFF, 0xFE, 0xFF, 0xFF};
    // One TVDC row of 3 pixels: red +5 +1 +1; green 0 repeated 3 times;
    // blue +7 +7 -1; alpha +7 then repeated twice. Each plane row starts on
    // a byte.
    const Bytes tvdcRow = {0x51, 0x10, 0x02, 0x77, 0xF0, 0x70, 0x10};
    const Samples tvdcSamples = Eight({5, 0, 7, 7, 6, 0, 14, 7, 7, 0, 13, 7});
    struct Case {
        const char *name;
        uint16_t compression;
        Bytes body;
        Samples samples;  // of a 3 x 2 RGBA page
    };
    const std::vector<Case> cases = {
        {"none", 0, Join({Pixel(0), Pixel(1), Pixel(2), Pixel(3), Pixel(4), Pixel(5)}),
         JoinSamples({PixelSamples(0), PixelSamples(1), PixelSamples(2), PixelSamples(3),
                      PixelSamples(4), PixelSamples(5)})},
        {"runs: literal, repeat across the rows", 1,
         Join({{1}, Pixel(1), Pixel(2), {0xFD}, Pixel(3)}),
         JoinSamples({PixelSamples(1), PixelSamples(2), PixelSamples(3), PixelSamples(3),
                      PixelSamples(3), PixelSamples(3)})},
        {"runs: -128 repeats 129 times", 1, Join({{0x80}, Pixel(7)}),
         JoinSamples({PixelSamples(7), PixelSamples(7), PixelSamples(7), PixelSamples(7),
                      PixelSamples(7), PixelSamples(7)})},
        {"TVDC", 5, Join({tvdcRow, tvdcRow}), JoinSamples({tvdcSamples, tvdcSamples})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto l = Layout(3, 2, c.compression, kRgba);
        ASSERT_EQ(picture::ParseTvdc(tvdc.data(), int32_t(tvdc.size()), &l), FLT_SUCCESS);
        for (size_t piece : {size_t(0), size_t(1), size_t(5)}) {
            Samples out;
            EXPECT_EQ(Decode(l, c.body, piece, &out), FLT_SUCCESS);
            EXPECT_EQ(out, c.samples) << "pieces of " << piece;
            for (int32_t channels : {3, 4}) {
                Samples eight;
                EXPECT_EQ(Decode8(l, c.body, piece, channels, &eight), FLT_SUCCESS);
                EXPECT_EQ(eight, channels == 4 ? c.samples : Opaque(c.samples))
                    << "8-bit samples, " << channels << " channels, pieces of " << piece;
            }
        }
    }
}

TEST(Deep, MalformedHeadersAndShortBodiesAreRefused) {
    picture::DeepLayout l;
    const Bytes zero = Dgbl(0, 4, 0);
    EXPECT_EQ(picture::ParseDgbl(zero.data(), int32_t(zero.size()), &l), FLT_ERR_FORMAT);
    EXPECT_EQ(picture::ParseDgbl(zero.data(), 7, &l), FLT_ERR_FORMAT);
    struct Case {
        const char *name;
        Bytes dpel;
        int32_t result;
    };
    Bytes cut = Dpel(kRgba);
    cut.pop_back();
    Bytes many = Dpel(std::vector<std::pair<uint16_t, uint16_t>>(17, {1, 8}));
    const std::vector<Case> cases = {
        {"cut", cut, FLT_ERR_FORMAT},
        {"no elements", Dpel({}), FLT_ERR_FORMAT},
        {"too many elements", many, FLT_ERR_NOT_SUPPORTED},
        {"an element of 17 bits", Dpel({{1, 17}, {2, 8}, {3, 7}}), FLT_ERR_NOT_SUPPORTED},
        {"pixels not whole bytes", Dpel({{1, 8}, {2, 8}, {3, 4}}), FLT_ERR_NOT_SUPPORTED},
        {"no blue", Dpel({{1, 8}, {2, 8}, {4, 8}}), FLT_ERR_NOT_SUPPORTED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(picture::ParseDpel(c.dpel.data(), int32_t(c.dpel.size()), &l), c.result) << c.name;

    picture::DeepDecoder d;
    EXPECT_EQ(picture::DeepStart(&d, Layout(2, 2, 2, kRgba)), FLT_ERR_NOT_SUPPORTED);
    EXPECT_EQ(picture::DeepStart(&d, Layout(2, 2, 5, kRgba)), FLT_ERR_NOT_SUPPORTED);  // no TVDC
    // Every cut of a run-coded body runs out cleanly.
    const Bytes body = Join({{1}, Pixel(1), Pixel(2), {0xFD}, Pixel(3)});
    for (size_t n = 0; n < body.size(); ++n) {
        Samples out;
        EXPECT_EQ(Decode(Layout(3, 2, 1, kRgba), Bytes(body.begin(), body.begin() + long(n)), 0, &out),
                  FLT_ERR_DATA_OVERRUN)
            << n;
    }
    // DLOC sizes the body.
    auto located = Layout(8, 8, 0, kRgba);
    const Bytes dloc = {0, 1, 0, 1, 0xFF, 0xFE, 0, 3};
    ASSERT_EQ(picture::ParseDloc(dloc.data(), int32_t(dloc.size()), &located), FLT_SUCCESS);
    EXPECT_EQ(located.width, 1);
    EXPECT_EQ(located.x, -2);
    Samples out;
    EXPECT_EQ(Decode(located, Pixel(4), 0, &out), FLT_SUCCESS);
    EXPECT_EQ(out, PixelSamples(4));
}

// The same bytes in whole DEEP files, read by ffmpeg: its pictures are ours.
TEST(Deep, FfmpegReadsCraftedFilesAsWeDo) {
    if (!testproc::HaveFfmpeg()) return testproc::ReportMissing("ffmpeg");
    const Bytes tvdc = {0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7,
                        0xFF, 0xF8, 0xFF, 0xF9, 0xFF, 0xFA, 0xFF, 0xFB,
                        0xFF, 0xFC, 0xFF, 0xFD, 0xFF, 0xFE, 0xFF, 0xFF};
    const Bytes tvdcRow = {0x51, 0x10, 0x02, 0x77, 0xF0, 0x70, 0x10};
    struct Case {
        const char *name;
        uint16_t compression;
        std::vector<std::pair<uint16_t, uint16_t>> elements;
        Bytes body;
    };
    std::vector<Case> cases = {
        {"raw RGB", 0, {{1, 8}, {2, 8}, {3, 8}}, {}},
        {"raw BGRA", 0, {{3, 8}, {2, 8}, {1, 8}, {4, 8}}, {}},
        {"runs, a repeat across rows", 1, kRgba,
         Join({{2}, Pixel(1), Pixel(2), Pixel(3), {0xFE}, Pixel(4)})},
        {"runs of -128", 1, kRgba, Join({{0x80}, Pixel(5)})},
        {"TVDC", 5, kRgba, Join({tvdcRow, tvdcRow})},
    };
    for (int i = 0; i < 6; ++i) {
        cases[0].body.insert(cases[0].body.end(), {uint8_t(i * 40), uint8_t(i * 3), uint8_t(250 - i)});
        const Bytes p = Pixel(i);
        cases[1].body.insert(cases[1].body.end(), p.begin(), p.end());
    }
    testproc::ScratchDir dir("ilbm-deep");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> chunks = {ilbmtest::Chunk("DGBL", Dgbl(3, 2, c.compression)),
                                     ilbmtest::Chunk("DPEL", Dpel(c.elements))};
        if (c.compression == 5) chunks.push_back(ilbmtest::Chunk("TVDC", tvdc));
        chunks.push_back(ilbmtest::Chunk("DBOD", c.body));
        const std::string file = dir.Put("crafted.iff", ilbmtest::Form("DEEP", chunks));
        const auto peer = testproc::DecodeWithFfmpeg(dir, file, 3, 2);
        ASSERT_TRUE(peer.image) << peer.why;
        auto l = Layout(3, 2, c.compression, c.elements);
        ASSERT_EQ(picture::ParseTvdc(tvdc.data(), int32_t(tvdc.size()), &l), FLT_SUCCESS);
        Samples ours;
        ASSERT_EQ(Decode(l, c.body, 0, &ours), FLT_SUCCESS);
        Bytes rgb;
        for (size_t i = 0; i < ours.size(); i += 4)
            for (size_t k = 0; k < 3; ++k) rgb.push_back(uint8_t(ours[i + k] >> 8));
        EXPECT_EQ(rgb, peer.image->rgb);
    }
}

}  // namespace
