// The picture library on the real files of the kinds the module refuses or
// cannot express (../shared/corpus/variants and a few of the corpus), each
// compared pixel for pixel with the peer its README names, run as a black
// box.
#include <gtest/gtest.h>

#include <filesystem>

#include "picture_support.h"
#include "process/peers.h"

namespace {

using namespace picturetest;

const std::filesystem::path kCorpus = ILBM_CORPUS_DIR;

enum class Peer { Netpbm, Ffmpeg };

struct Variant {
    const char *file;  // under the corpus folder
    Peer peer;
    int32_t kind;
    uint32_t features;  // that the description must name
    uint32_t warnings;
    int32_t bitsPerChannel;
    bool alpha;
};

std::ostream &operator<<(std::ostream &os, const Variant &v) { return os << v.file; }

class PictureVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(PictureVariants, ShowsWhatThePeerShows) {
    const Variant &v = GetParam();
    const std::string path = (kCorpus / v.file).string();
    if (!std::filesystem::exists(path)) {
        testproc::ReportMissing(path);
        return;
    }
    const Decoded shown = DecodeFile(path);
    ASSERT_EQ(shown.described, FLT_SUCCESS) << IlbmPictureResultText(shown.described);
    ASSERT_EQ(shown.result, FLT_SUCCESS) << IlbmPictureResultText(shown.result);
    EXPECT_EQ(shown.info.kind, v.kind);
    EXPECT_EQ(shown.info.features & v.features, v.features);
    EXPECT_EQ(shown.info.warnings, v.warnings);
    EXPECT_EQ(shown.info.bitsPerChannel, v.bitsPerChannel);
    EXPECT_EQ(shown.info.hasAlpha != 0, v.alpha);

    const bool netpbm = v.peer == Peer::Netpbm;
    if (netpbm ? !testproc::HaveNetpbm() : !testproc::HaveFfmpeg()) {
        testproc::ReportMissing(netpbm ? "netpbm" : "ffmpeg");
        return;
    }
    testproc::ScratchDir dir("picture-variants");
    const testproc::DecodeOutcome peer =
        netpbm ? testproc::DecodeWithNetpbm(dir, path)
               : testproc::DecodeWithFfmpeg(dir, path, shown.info.width, shown.info.height);
    ASSERT_TRUE(peer.image) << peer.why << peer.run.err;
    EXPECT_EQ(ilbmtest::Difference(*peer.image, RgbOf(shown)), "");
}

constexpr uint32_t kNone = 0;

INSTANTIATE_TEST_SUITE_P(
    Files, PictureVariants,
    ::testing::Values(
        Variant{"variants/ham5.iff", Peer::Ffmpeg, ILBM_KIND_ILBM, ILBM_FEATURE_HAM, kNone, 8, false},
        Variant{"variants/ps_testcard_cmyk.iff", Peer::Netpbm, ILBM_KIND_ILBM, ILBM_FEATURE_CMYK,
                kNone, 8, false},
        Variant{"variants/meta_rgba.iff", Peer::Ffmpeg, ILBM_KIND_ILBM, kNone, kNone, 8, true},
        Variant{"variants/sv5_testcard_rgb16.iff", Peer::Netpbm, ILBM_KIND_ILBM, kNone, kNone, 16,
                false},
        Variant{"variants/testcard_acbm.iff", Peer::Ffmpeg, ILBM_KIND_ACBM, kNone, kNone, 8, false},
        Variant{"variants/testcard_pbm.iff", Peer::Netpbm, ILBM_KIND_PBM, kNone, kNone, 8, false},
        Variant{"variants/testcard_rlepbm.iff", Peer::Netpbm, ILBM_KIND_PBM, kNone, kNone, 8, false},
        Variant{"stone_circle.lbm", Peer::Netpbm, ILBM_KIND_PBM, kNone, kNone, 8, false},
        Variant{"porsche930.iff", Peer::Netpbm, ILBM_KIND_ILBM, kNone, kNone, 8,
                false},
        Variant{"rt64.iff", Peer::Ffmpeg, ILBM_KIND_ILBM, ILBM_FEATURE_EXTRA_HALFBRITE, kNone, 8,
                false},
        Variant{"variants/aga_pchg_amiga_16cl.iff", Peer::Netpbm, ILBM_KIND_ILBM, ILBM_FEATURE_PCHG,
                kNone, 8, false},
        Variant{"variants/ocs_pchg_amiga_64cl.iff", Peer::Netpbm, ILBM_KIND_ILBM,
                ILBM_FEATURE_PCHG | ILBM_FEATURE_EXTRA_HALFBRITE, kNone, 8, false},
        Variant{"variants/sham-16x4-ham6.ilbm", Peer::Netpbm, ILBM_KIND_ILBM,
                ILBM_FEATURE_SHAM | ILBM_FEATURE_HAM, kNone, 8, false},
        Variant{"variants/sv5_testcard_rgb_rgb8.iff", Peer::Netpbm, ILBM_KIND_RGB8, kNone, kNone, 8,
                false},
        Variant{"variants/sv5_unc_rgb8_deep.iff", Peer::Ffmpeg, ILBM_KIND_DEEP, kNone, kNone, 8,
                false},
        Variant{"variants/sample-ilbm-4bit-compressed-atari.iff", Peer::Ffmpeg, ILBM_KIND_ILBM,
                ILBM_FEATURE_VERTICAL, kNone, 8, false}));

}  // namespace
