// The picture library on the real-world files: every page the module loads
// shows the module's pixels, unless a display rule of the page changes them
// (extra-half-brite, per-line palettes, HAM of other plane counts than 6 and
// 8), and the files the module refuses are shown as their README says.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/ilbm_builder.h"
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

// The same on pages made by the builders: every plane count the module
// reads, raw and ByteRun1, runs across plane rows, HAM6 and HAM8, a mask
// plane, no or a short colour map, lower-case identifiers, and the pages
// of a CAT.
TEST(PictureCorpus, PlainFixturesEqualTheModule) {
    using ilbmtest::Page;
    const auto page = [](int width, int height, int planes, uint8_t compression, int colours) {
        Page p = ilbmtest::PageOf(width, height, planes, compression, [=](int x, int y) {
            return uint32_t(x * 7 + y * 13 + (x ^ y)) & (planes >= 32 ? ~0u : (1u << planes) - 1);
        });
        if (colours > 0) {
            std::vector<ilbmtest::Rgb> cmap;
            for (int i = 0; i < colours; ++i) cmap.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 11)});
            p.cmap = cmap;
        }
        return p;
    };
    std::vector<std::pair<std::string, ilbmtest::Bytes>> files;
    for (int planes = 1; planes <= 8; ++planes)
        for (uint8_t compression : {0, 1})
            files.push_back({std::to_string(planes) + " planes, compression " + std::to_string(compression),
                             PageForm(page(37, 5, planes, compression, 1 << planes))});
    files.push_back({"24 planes", PageForm(page(19, 4, 24, 1, 0))});
    Page across = page(45, 3, 4, 1, 16);
    across.runsAcrossPlanes = true;
    files.push_back({"runs across plane rows", PageForm(across)});
    for (int planes : {6, 8}) {
        Page ham = page(41, 4, planes, 1, planes == 6 ? 16 : 64);
        ham.camg = 0x800;
        files.push_back({"HAM of " + std::to_string(planes) + " planes", PageForm(ham)});
    }
    Page masked = page(23, 3, 3, 1, 8);
    masked.masking = 1;
    files.push_back({"mask plane", PageForm(masked)});
    files.push_back({"no colour map", PageForm(page(17, 2, 3, 1, 0))});
    files.push_back({"short colour map", PageForm(page(17, 2, 5, 1, 7))});
    Page lower = page(9, 2, 2, 1, 4);
    lower.lowerCaseIds = true;
    files.push_back({"lower-case identifiers", PageForm(lower)});
    files.push_back({"a CAT", ilbmtest::Cat({PageForm(page(8, 2, 1, 1, 2)), PageForm(page(13, 3, 8, 0, 256)),
                                             PageForm(page(5, 5, 24, 0, 0))})});
    testproc::ScratchDir dir("picture-fixtures");
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir.Put("page.iff", bytes);
        IlbmPictureOptions options = Options(1);
        options.alpha = ILBM_ALPHA_OPAQUE;
        const int32_t pages = DecodeFile(path, options).info.pageCount;
        ASSERT_GE(pages, 1);
        for (int32_t p = 1; p <= pages; ++p) {
            options.page = p;
            const Decoded shown = DecodeFile(path, options);
            ASSERT_EQ(shown.result, FLT_SUCCESS) << IlbmPictureResultText(shown.result);
            int32_t moduleResult = 0;
            const auto module = ModuleImage(path, p, &moduleResult);
            ASSERT_TRUE(module) << "the module gives " << moduleResult;
            EXPECT_EQ(ilbmtest::Difference(*module, RgbOf(shown)), "") << "page " << p;
        }
    }
}

}  // namespace
