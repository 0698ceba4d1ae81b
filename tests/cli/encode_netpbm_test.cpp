// encode_netpbm_test.cpp - `ilbm encode` from PBM (P1, P4) and PAM (P7):
// the page each gives, shown as its picture, with the fewest planes; PAM
// pictures with alpha refused unless --flatten; damaged headers refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test.h"
#include "process/peers.h"

namespace clitest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The picture of these pixels (red, green, blue), as decoding the page shows it.
ilbmtest::Image Ppm(int width, int height, const Bytes &rgb) { return {width, height, rgb}; }

Bytes Pam(int width, int height, int depth, int maxval, const std::string &type,
          const Bytes &samples) {
    std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                         std::to_string(height) + "\n# a comment\nDEPTH " +
                         std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n";
    if (!type.empty()) header += "TUPLTYPE " + type + "\n";
    return Concat(Text(header + "ENDHDR\n"), samples);
}

constexpr uint8_t W = 255;  // white, in the expected pixels

class EncodeNetpbm : public CliTest {
protected:
    // Encodes picture with extra options, and gives the page's bits per
    // pixel and its pixels decoded to PPM, or the refusal.
    RunResult Encode(const Bytes &picture, const std::vector<std::string> &extra = {}) {
        const std::string in = dir_.Put("in.pnm", picture);
        const std::string out = dir_.File("out.iff");
        std::vector<std::string> args = {"encode", in, out, "--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunIlbm(args);
    }
    std::string BitsPerPixel() {
        const RunResult r = RunIlbm({"pages", dir_.File("out.iff"), "--json"});
        const size_t at = r.out.find("\"bitsPerPixel\":");
        return at == std::string::npos ? r.err : r.out.substr(at + 15, r.out.find(',', at) - at - 15);
    }
    // The page decoded to a PPM; "" when it shows expected, else the difference.
    std::string Decoded(const ilbmtest::Image &expected) {
        const testproc::DecodeOutcome d = testproc::DecodeWithIlbm(dir_, dir_.File("out.iff"));
        return d.image ? ilbmtest::Difference(expected, *d.image) : d.why;
    }
};

TEST_F(EncodeNetpbm, PbmAndPamPicturesBecomePagesWithTheFewestPlanes) {
    // 10 x 2: a width that leaves padding bits in every P4 row.
    const Bytes bits = {1, 0, 1, 1, 0, 0, 0, 0, 0, 1,   //
                        0, 1, 0, 0, 1, 1, 1, 1, 1, 0};
    Bytes pbmRgb;
    for (const uint8_t bit : bits) pbmRgb.insert(pbmRgb.end(), 3, bit ? 0 : W);
    const Bytes pbmRows = {0xB0, 0x40, 0x4F, 0x80};
    const Bytes bilevel = {0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
    Bytes bilevelRgb;
    for (const uint8_t bit : bilevel) bilevelRgb.insert(bilevelRgb.end(), 3, bit ? W : 0);
    const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};  // 2 x 2
    Bytes rgb16;
    for (const uint8_t v : rgb) rgb16.insert(rgb16.end(), {v, v});  // v * 257: exact in 8 bits
    const Bytes grey = {0, 128, 255, 128};
    Bytes greyRgb;
    for (const uint8_t v : grey) greyRgb.insert(greyRgb.end(), 3, v);
    const Bytes greyAlpha = {0, 255, 128, 255, 255, 255, 128, 255};
    const struct {
        const char *name;
        Bytes picture;
        const char *bitsPerPixel;
        ilbmtest::Image shown;
    } cases[] = {
        {"P1, digits with and without spaces",
         Text("P1\n# bits\n10 2\n1011000001\n0 1 0 0 1 1 1 1 1 0\n"), "1", Ppm(10, 2, pbmRgb)},
        {"P4", Concat(Text("P4 10 2\n"), pbmRows), "1", Ppm(10, 2, pbmRgb)},
        {"P1 all white", Text("P1 3 1 000"), "1", Ppm(3, 1, Bytes(9, W))},
        {"P7 BLACKANDWHITE", Pam(10, 2, 1, 1, "BLACKANDWHITE", bilevel), "1",
         Ppm(10, 2, bilevelRgb)},
        {"P7 GRAYSCALE", Pam(2, 2, 1, 255, "GRAYSCALE", grey), "2", Ppm(2, 2, greyRgb)},
        {"P7 GRAYSCALE_ALPHA, opaque", Pam(2, 2, 2, 255, "GRAYSCALE_ALPHA", greyAlpha), "2",
         Ppm(2, 2, greyRgb)},
        {"P7 RGB", Pam(2, 2, 3, 255, "RGB", rgb), "2", Ppm(2, 2, rgb)},
        {"P7 RGB of 16 bits", Pam(2, 2, 3, 65535, "RGB", rgb16), "2", Ppm(2, 2, rgb)},
        {"P7 without a tuple type", Pam(2, 2, 3, 255, "", rgb), "2", Ppm(2, 2, rgb)},
        {"P7 RGB_ALPHA, opaque",
         Pam(1, 2, 4, 255, "RGB_ALPHA", {1, 2, 3, 255, 4, 5, 6, 255}), "1",
         Ppm(1, 2, {1, 2, 3, 4, 5, 6})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Encode(c.picture);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(BitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(Decoded(c.shown), "");
    }
}

// A pixel that is not fully opaque is refused with a way out; --flatten
// composites it onto black.
TEST_F(EncodeNetpbm, TransparencyIsRefusedUnlessFlattened) {
    const Bytes picture = Pam(2, 1, 4, 255, "RGB_ALPHA", {200, 100, 50, 255, 200, 100, 50, 128});
    RunResult r = Encode(picture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ilbm: " + dir_.File("in.pnm") +
                         ": the PAM picture's pixel 1 of row 0 is not fully opaque (alpha 128 of "
                         "255), and an ILBM page written here has no transparency: give "
                         "--flatten to composite the picture onto black (FLT_ERR_NOT_SUPPORTED, "
                         "-16)\n");
    r = Encode(picture, {"--flatten"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Decoded(Ppm(2, 1, {200, 100, 50, 100, 50, 25})), "");
    r = Encode(Pam(2, 1, 2, 65535, "GRAYSCALE_ALPHA", {0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
               {"--flatten"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Decoded(Ppm(2, 1, {128, 128, 128, 0, 0, 0})), "");
}

TEST_F(EncodeNetpbm, DamagedOrForeignPicturesAreRefused) {
    const struct {
        const char *name;
        Bytes picture;
        std::string sentence;
    } cases[] = {
        {"P7 CMYK", Pam(1, 1, 4, 255, "CMYK", {1, 2, 3, 4}),
         "the PAM picture's tuple type is 'CMYK' (DEPTH 4), and encode takes GRAYSCALE, RGB and "
         "BLACKANDWHITE, with or without _ALPHA (FLT_ERR_NOT_SUPPORTED, -16)"},
        {"P7 depth against type", Pam(1, 1, 1, 255, "RGB", {1}),
         "the PAM picture's header is damaged: its tuple type RGB has 3 samples per pixel, but its "
         "DEPTH is 1 (FLT_ERR_FORMAT, -9)"},
        {"P7 without ENDHDR", Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"),
         "the PAM picture's header is damaged: it has no ENDHDR line (FLT_ERR_FORMAT, -9)"},
        {"P7 without HEIGHT", Text("P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01"),
         "the PAM picture's header is damaged: it needs WIDTH, HEIGHT, DEPTH and MAXVAL before "
         "ENDHDR (FLT_ERR_FORMAT, -9)"},
        {"P7 short", Pam(2, 2, 3, 255, "RGB", Bytes(9, 1)),
         "the PAM picture ends before its last row (row 1 of 2 is missing) (FLT_ERR_NO_DATA, -15)"},
        {"P4 short", Concat(Text("P4 10 2\n"), {0xB0, 0x40, 0x4F}),
         "the PBM picture ends before its last row (row 1 of 2 is missing) (FLT_ERR_NO_DATA, -15)"},
        {"P1 with a 2", Text("P1 2 1\n12"),
         "the PBM picture is damaged: row 0 holds something other than 0 and 1 (FLT_ERR_FORMAT, "
         "-9)"},
        {"P1 without a height", Text("P1 2\n"),
         "the PBM picture's header is damaged: it needs a width and a height (FLT_ERR_FORMAT, -9)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Encode(c.picture);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ilbm: " + dir_.File("in.pnm") + ": " + c.sentence + "\n");
    }
}

}  // namespace
}  // namespace clitest
