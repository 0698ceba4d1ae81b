// corpus_test.cpp - every real-world file of the corpus: what `ilbm info`
// says of it, and the decoded pixels against the golden checksum and against
// netpbm's ilbmtoppm.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "peer/corpus_manifest.h"
#include "peer/peer_checks.h"

namespace peer {
namespace {

namespace fs = std::filesystem;

std::string CorpusPath(const CorpusEntry &entry) {
    return (fs::path(ILBM_CORPUS_DIR) / entry.file).string();
}

std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64, v);
    return buf;
}

// The decode with the colour map as stored, as netpbm reads it: without
// --raw-palette the command shows the upper half of an extra-half-brite
// page's map as the display computed it (rt64.iff), which tests/cli checks
// against ffmpeg.
DecodeOutcome DecodeStoredColours(const ScratchDir &dir, const std::string &file) {
    testproc::IlbmDecode how;
    how.options = {"--raw-palette"};
    return testproc::DecodeWithIlbm(dir, file, how);
}

class CorpusTest : public ::testing::TestWithParam<CorpusEntry> {
protected:
    void SetUp() override {
        if (!fs::is_directory(ILBM_CORPUS_DIR))
            return ReportMissing(std::string("corpus folder ") + ILBM_CORPUS_DIR + " is absent");
        path_ = CorpusPath(GetParam());
        ASSERT_TRUE(fs::exists(path_)) << path_ << " is missing from the corpus";
        ASSERT_EQ(static_cast<long long>(fs::file_size(path_)), GetParam().bytes)
            << path_ << " is not the file the manifest describes";
    }
    std::string path_;
};

TEST_P(CorpusTest, InfoGivesTheManifestValues) {
    const CorpusEntry &e = GetParam();
    const InfoOutcome info = IlbmInfo(path_);
    if (e.result != 1) {
        ExpectRefusal(info.run, e.result);
        return;
    }
    ASSERT_EQ(info.run.status, 0) << info.run.err;
    ASSERT_TRUE(info.parsed) << "not a JSON object: " << info.run.out;
    EXPECT_EQ(info.Number("formatId"), 111);
    EXPECT_EQ(info.Number("width"), e.width);
    EXPECT_EQ(info.Number("height"), e.height);
    EXPECT_EQ(info.Number("bitsPerPixel"), e.bitsPerPixel);
    EXPECT_EQ(info.Number("imageSize"), static_cast<long long>(e.imageSize));
    EXPECT_EQ(info.Text("compressionName"), e.compressionName);
    EXPECT_EQ(info.Number("colourKind"), e.colourKind);
    EXPECT_EQ(info.Number("rowOrder"), 1);
    EXPECT_EQ(info.Number("pageNumber"), 1);
    EXPECT_EQ(info.Number("pageCount"), 1);
}

TEST_P(CorpusTest, DecodedPixelsMatchGoldenChecksumAndNetpbm) {
    const CorpusEntry &e = GetParam();
    ScratchDir dir;
    if (e.result != 1) {
        ExpectDecodeRefusal(DecodeWithIlbm(dir, path_).run, e.result);
        return;
    }
    const DecodeOutcome ours = DecodeStoredColours(dir, path_);
    ASSERT_TRUE(ours.image) << ours.why;
    EXPECT_EQ(ours.image->maxval, 255);
    ASSERT_EQ(ours.image->width, e.width);
    ASSERT_EQ(ours.image->height, e.height);
    EXPECT_EQ(Hex(PixelChecksum(*ours.image)), Hex(e.pixelChecksum));

    if (!HaveNetpbm()) return ReportMissing("ilbmtoppm is not on PATH; checked the golden checksum only");
    const DecodeOutcome theirs = DecodeWithNetpbm(dir, path_);
    ASSERT_TRUE(theirs.image) << theirs.why;
    NoteMaxval(*theirs.image, e.file);
    EXPECT_EQ(Difference(*theirs.image, *ours.image), "");
}

std::string EntryName(const ::testing::TestParamInfo<CorpusEntry> &info) {
    std::string name;
    for (const char *p = info.param.file; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(kCorpus), EntryName);

}  // namespace
}  // namespace peer
