// hostile_input_test.cpp - small inputs that must not cost much: standard
// input looked at before it is kept, long tails after a picture judged by a
// bounded read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_test.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

Bytes SmallPage() { return PageForm(PageOf(5, 2, 2, 1, [](int x, int y) { return uint32_t(x + y) & 3; })); }

// A file of the bytes, followed by `zeros` bytes of a sparse tail.
std::string PutWithTail(const testproc::ScratchDir &dir, const std::string &name, const Bytes &bytes,
                        uint64_t zeros) {
    const std::string path = dir.Put(name, bytes);
    fs::resize_file(path, bytes.size() + zeros);
    return path;
}

// The command may keep no more than a megabyte of its own: a stream it
// copied whole would fail on the limit.
constexpr uint64_t kKeepLimit = 1 << 20;

TEST_F(CliTest, StandardInputOfAnotherKindIsRefusedAtOnce) {
    const std::string zeros = PutWithTail(dir_, "zeros", {}, uint64_t(256) << 20);
    testproc::RunOptions options;
    options.stdinPath = zeros;
    options.fileSizeLimit = kKeepLimit;
    for (const char *command : {"info", "pages", "chunks"}) {
        const RunResult r = RunIlbm({command, "-"}, options);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "ilbm: standard input: it does not begin as an IFF file does (FORM, CAT "
                         "or LIST), and nothing more of it was read (FLT_ERR_FORMAT, -9)\n")
            << command;
    }
    const RunResult encode = RunIlbm({"encode", "-", dir_.File("out.iff")}, options);
    EXPECT_EQ(encode.status, 1);
    EXPECT_NE(encode.err.find("it does not begin as a PNG, PPM or PGM picture does"),
              std::string::npos)
        << encode.err;
    EXPECT_FALSE(fs::exists(dir_.File("out.iff")));
}

TEST_F(CliTest, StandardInputIsKeptAsFarAsItsOuterChunkAndABoundedTail) {
    testproc::RunOptions options;
    options.stdinPath = PutWithTail(dir_, "padded.iff", SmallPage(), uint64_t(256) << 20);
    options.fileSizeLimit = kKeepLimit;
    const RunResult r = RunIlbm({"info", "-", "--json"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"width\":5,\"height\":2,"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "ilbm: standard input: ignoring the bytes after the picture (the first "
                     "65536 are padding; the rest were not read)\n");
}

TEST_F(CliTest, ALongSparseTailIsJudgedWithoutReadingIt) {
    const uint64_t tail = uint64_t(2) << 30;
    const std::string path = PutWithTail(dir_, "sparse.iff", SmallPage(), tail);
    const RunResult r = RunIlbm({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ilbm: " + path + ": ignoring " + std::to_string(tail) +
                         " bytes after the picture\n");
    const RunResult chunks = RunIlbm({"chunks", path});
    ASSERT_EQ(chunks.status, 0) << chunks.err;
    EXPECT_NE(chunks.out.find(std::to_string(tail) + "  (bytes after the outer chunk: transfer padding)"),
              std::string::npos)
        << chunks.out;
}

}  // namespace
}  // namespace clitest
