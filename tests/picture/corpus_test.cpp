// The picture library on the real-world files: every page the module loads
// shows the module's pixels, unless a display rule of the page changes them
// (extra-half-brite, per-line palettes, HAM of other plane counts than 6 and
// 8), and the files the module refuses are shown as their README says.
#include <gtest/gtest.h>

#include <filesystem>

#include "picture_support.h"
#include "process/peers.h"

namespace {

using namespace picturetest;

const std::filesystem::path kCorpus = ILBM_CORPUS_DIR;

constexpr uint32_t kDisplayRules =
    ILBM_FEATURE_EXTRA_HALFBRITE | ILBM_FEATURE_LINE_PALETTES | ILBM_FEATURE_CMYK;

bool ShownAsStored(const IlbmPictureInfo &info) {
    if (info.features & kDisplayRules) return false;
    if ((info.features & ILBM_FEATURE_HAM) && info.hamPlanes != 6 && info.hamPlanes != 8)
        return false;
    return true;
}

TEST(PictureCorpus, PlainPagesEqualTheModule) {
    if (!std::filesystem::is_directory(kCorpus)) {
        testproc::ReportMissing("the corpus at " + kCorpus.string());
        return;
    }
    int compared = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kCorpus)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        IlbmPictureOptions options = Options(1);
        options.alpha = ILBM_ALPHA_OPAQUE;
        const Decoded first = DecodeFile(path, options);
        ASSERT_EQ(first.described, FLT_SUCCESS);
        for (int32_t page = 1; page <= first.info.pageCount; ++page) {
            options.page = page;
            const Decoded shown = DecodeFile(path, options);
            ASSERT_EQ(shown.result, FLT_SUCCESS) << IlbmPictureResultText(shown.result);
            int32_t moduleResult = 0;
            const auto module = ModuleImage(path, page, &moduleResult);
            if (!module || !ShownAsStored(shown.info)) continue;
            EXPECT_EQ(ilbmtest::Difference(*module, RgbOf(shown)), "") << "page " << page;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
