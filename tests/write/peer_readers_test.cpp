// Every page `ilbm encode` writes is read back by netpbm's ilbmtoppm, by
// ffmpeg and by `ilbm decode` with exactly the pixels of the picture that
// went in: 1 to 8 and 24 planes, compressed and not, at widths around the
// 16-pixel words of a plane row (1 pixel up to 321). The pictures are random
// with fixed seeds, with 2^N colours where the picture has room for them, and
// reach the command as PPM, RGB PNG or palette PNG in turn, so that
// each input path feeds each depth.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "write_support.h"

namespace writetest {
namespace {

struct Case {
    int bits;
    int width;
    bool uncompressed;
};

std::string Label(const Case &c) {
    return std::to_string(c.bits) + "planes_" + std::to_string(c.width) + "wide_" +
           (c.uncompressed ? "raw" : "byterun1");
}
void PrintTo(const Case &c, std::ostream *os) { *os << Label(c); }

std::string Name(const testing::TestParamInfo<Case> &info) { return Label(info.param); }

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const int bits : {1, 2, 3, 4, 5, 6, 7, 8, 24})
        for (const int width : {1, 2, 15, 16, 17, 33, 100, 321})
            for (const bool uncompressed : {false, true}) cases.push_back({bits, width, uncompressed});
    return cases;
}

class PeersReadWhatEncodeWrites : public testing::TestWithParam<Case> {};

TEST_P(PeersReadWhatEncodeWrites, SamePixels) {
    const Case c = GetParam();
    ScratchDir dir;
    const int colours = c.bits == 24 ? 0 : 1 << c.bits;
    // Tall enough for every colour to appear even in a narrow picture.
    const int height = std::max(3, colours == 0 ? 3 : (colours + c.width - 1) / c.width);
    const uint32_t seed = uint32_t(c.bits * 1000 + c.width * 2 + (c.uncompressed ? 1 : 0));
    std::vector<uint32_t> palette;
    const Image picture = c.bits == 24 ? NoisePicture(c.width, height, seed)
                                     : RandomPicture(c.width, height, colours, seed, &palette);

    // The input's own form: PPM, RGB PNG, or a palette PNG of the colours.
    const std::string in = dir.File("in");
    const int form = (c.width + c.bits) % 3;
    if (form == 0 || (form == 2 && c.bits == 24)) {
        WriteFile(in, PnmBytes(picture));
    } else if (form == 1) {
        PngRecipe recipe = MakePng(c.width, height, 2, 8);
        recipe.samples.assign(picture.rgb.begin(), picture.rgb.end());
        ASSERT_TRUE(WritePng(in, recipe));
    } else {
        PngRecipe recipe = MakePng(c.width, height, 3, 8);
        recipe.palette = palette;
        for (size_t i = 0; i < picture.rgb.size(); i += 3) {
            const uint32_t rgb = uint32_t(picture.rgb[i]) << 16 |
                                 uint32_t(picture.rgb[i + 1]) << 8 | picture.rgb[i + 2];
            recipe.samples.push_back(uint16_t(
                std::find(palette.begin(), palette.end(), rgb) - palette.begin()));
        }
        ASSERT_TRUE(WritePng(in, recipe));
    }

    const std::string out = dir.File("out.iff");
    std::vector<std::string> args{"encode", in, out, "--bits", std::to_string(c.bits)};
    if (c.uncompressed) args.push_back("--uncompressed");
    const RunResult run = RunIlbm(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    const DecodeOutcome ours = DecodeWithIlbm(dir, out);
    ASSERT_TRUE(ours.image) << ours.why;
    EXPECT_EQ(Difference(picture, *ours.image), "") << "ilbm decode";

    if (OnPath("ilbmtoppm")) {
        const DecodeOutcome netpbm = DecodeWithNetpbm(dir, out);
        ASSERT_TRUE(netpbm.image) << netpbm.why;
        EXPECT_FALSE(netpbm.image->grey) << "ilbmtoppm wrote a PGM";
        EXPECT_EQ(netpbm.image->maxval, 255) << "ilbmtoppm";
        EXPECT_EQ(Difference(picture, *netpbm.image), "") << "ilbmtoppm";
    } else {
        ReportMissing("ilbmtoppm is not on PATH: netpbm's reading not checked");
    }
    if (HaveFfmpeg()) {
        const DecodeOutcome ffmpeg = DecodeWithFfmpeg(dir, out, c.width, height);
        ASSERT_TRUE(ffmpeg.image) << ffmpeg.why;
        EXPECT_EQ(Difference(picture, *ffmpeg.image), "") << "ffmpeg";
        // Shown with square pixels, whatever the page's proportions.
        const RunResult probe = testproc::Run({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                               "-show_entries", "stream=sample_aspect_ratio",
                                               "-of", "csv=p=0", out});
        EXPECT_EQ(probe.out, "1:1\n") << probe.err;
    } else {
        ReportMissing("ffmpeg is not on PATH: its reading not checked");
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsWidthsCompression, PeersReadWhatEncodeWrites,
                         testing::ValuesIn(AllCases()), Name);

}  // namespace
}  // namespace writetest
