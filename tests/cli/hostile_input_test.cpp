// hostile_input_test.cpp - small inputs that must not cost much: standard
// input looked at before it is kept, long tails after a picture judged by a
// bounded read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "cli_test.h"
#include "files/crafted_pages.h"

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
    EXPECT_NE(encode.err.find("it does not begin as a PNG or netpbm picture does"),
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

// A picture for encode is kept as far as its header (netpbm) or its IEND
// chunk (PNG) says, and a bounded tail.
TEST_F(CliTest, StandardInputPicturesAreKeptAsFarAsTheySay) {
    const std::string png = dir_.File("page.png");
    ASSERT_EQ(RunIlbm({"decode", dir_.Put("page.iff", SmallPage()), png}).status, 0);
    const Bytes pngBytes = testproc::ReadFile(png);
    const std::string pgm = "P5\n# a comment\n3 2\n255\n\x01\x02\x03\x04\x05\x06";
    const std::pair<std::string, Bytes> pictures[] = {
        {"png", pngBytes},
        {"pgm", Bytes(pgm.begin(), pgm.end())},
    };
    for (const auto &[name, bytes] : pictures) {
        testproc::RunOptions options;
        options.stdinPath = PutWithTail(dir_, name + "-tail", bytes, uint64_t(256) << 20);
        options.fileSizeLimit = kKeepLimit;
        const RunResult r = RunIlbm({"encode", "-", dir_.File(name + ".iff")}, options);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
}

TEST_F(CliTest, ALongSparseTailIsJudgedWithoutReadingIt) {
    // Close to 2 GiB, and no more than a 32-bit build's files reach.
    const Bytes page = SmallPage();
    const uint64_t tail = uint64_t(INT32_MAX) - page.size();
    const std::string path = PutWithTail(dir_, "sparse.iff", page, tail);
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

// encode writes no page wider or higher than the module reads back, alone
// or into a container, which stays readable.
TEST_F(CliTest, EncodeRefusesPicturesLargerThanTheModuleReads) {
    const auto pgm = [&](const std::string &name, int width, int height) {
        std::string text = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        text.append(size_t(width) * size_t(height), char(7));
        return dir_.Put(name, text);
    };
    const std::string album = dir_.Put("album.iff", Cat({PageForm(PageOf(3, 1, 1, 1))}));
    const Bytes before = testproc::ReadFile(album);
    for (const auto &[width, height] : {std::pair{64001, 1}, std::pair{1, 64001}, std::pair{65535, 1}}) {
        const std::string in = pgm("big.pgm", width, height);
        const std::string words = "ilbm: " + in + ": the picture is " + std::to_string(width) +
                                  " x " + std::to_string(height) +
                                  " pixels, and ILBM pages are read up to 64000 x 64000 pixels";
        const RunResult single = RunIlbm({"encode", in, dir_.File("big.iff")});
        EXPECT_EQ(single.status, 1);
        EXPECT_EQ(single.err.rfind(words, 0), 0u) << single.err;
        EXPECT_FALSE(fs::exists(dir_.File("big.iff")));
        const RunResult multi = RunIlbm({"encode", in, album, "--multi"});
        EXPECT_EQ(multi.status, 1);
        EXPECT_EQ(testproc::ReadFile(album), before);
    }
    const RunResult widest = RunIlbm({"encode", pgm("widest.pgm", 64000, 1), album, "--multi"});
    ASSERT_EQ(widest.status, 0) << widest.err;
    const RunResult pages = RunIlbm({"pages", album});
    ASSERT_EQ(pages.status, 0) << pages.err;
    EXPECT_NE(pages.out.find("2: 64000 x 1 pixels"), std::string::npos) << pages.out;
}

// Whatever bytes a file's identifiers and texts hold, info, chunks and
// pages print none that a terminal acts on: each is escaped as \xNN, and a
// NUL cuts nothing off.
TEST_F(CliTest, BytesOfTheFileArePrintedEscaped) {
    Page page = PageOf(4, 2, 1, 1);
    page.chunksAfterBmhd = {Chunk(std::string("\x1B[2J", 4), {1, 2}), Chunk(std::string("A\0B\x9B", 4), {3}),
                            Chunk("NAME", {'o', 'k', 0x1B, ']', '0', ';', 0xE9, 0x07, '!'})};
    const std::string path = dir_.Put("odd.iff", Cat({PageForm(page), PageForm(PageOf(2, 1, 1, 0))}));
    const auto clean = [](const std::string &out) {
        for (const char c : out) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\n') || byte >= 0x7F) return false;
        }
        return true;
    };
    const RunResult info = RunIlbm({"info", path});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(clean(info.out)) << info.out;
    EXPECT_NE(info.out.find("  name:         \"ok\\x1B]0;\\xE9\\x07!\"\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  other chunks: \\x1B[2J, A\\x00B\\x9B\n"), std::string::npos)
        << info.out;
    const RunResult json = RunIlbm({"info", path, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(clean(json.out)) << json.out;
    EXPECT_EQ(json.out.back(), '\n');
    for (const char *command : {"chunks", "pages"}) {
        const RunResult r = RunIlbm({command, path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(clean(r.out)) << command << ": " << r.out;
    }
}

// decode --all loads each page without walking the pages before it; what
// it writes is what decoding each page on its own writes, also for a page
// whose rows run on past its BODY into the member after it, and for the
// pages that share chunks with the members after them.
TEST_F(CliTest, DecodeAllWritesWhatEachPageDecodesTo) {
    std::vector<Bytes> members;
    for (const CraftedPage &c : CraftedPages()) {
        if (c.result == 1 && c.pageCount == 1) members.push_back(c.file);
    }
    Page shortBody = PageOf(16, 4, 2, 1);
    shortBody.cmap = std::vector<Rgb>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    Bytes form = PageForm(shortBody);
    // Its BODY holds 2 bytes; the member after it holds the rest of its runs.
    const Bytes body = {0x01, 0xAA};
    form = Form("ILBM", {Chunk("BMHD", BmhdData(16, 4, 2, 0, 1)),
                         Chunk("CMAP", CmapData(*shortBody.cmap)), Chunk("BODY", body)});
    members.insert(members.begin() + 2, form);
    Bytes rest = Bytes(32, 0);
    members.insert(members.begin() + 3, RawChunk(std::string("\x00\x01\x02\x03", 4), 32, rest));
    // Pages of a CAT member FORM of size 0, which read on into what follows.
    for (const CraftedPage &c : CraftedPages()) {
        if (c.name == "empty-form-then-ilbm") members.push_back(Bytes(c.file.begin() + 12, c.file.end()));
    }
    members.push_back(PageForm(PageOf(9, 3, 8, 1, [](int x, int y) { return uint32_t(x * y); })));
    const std::string album = dir_.Put("album.iff", Cat(members));

    const RunResult pages = RunIlbm({"pages", album});
    ASSERT_EQ(pages.status, 0) << pages.err;
    const size_t count = size_t(std::count(pages.out.begin(), pages.out.end(), '\n'));
    ASSERT_GE(count, 10u);
    const RunResult all = RunIlbm({"decode", album, dir_.File("all.ppm"), "--all"});
    ASSERT_EQ(all.status, 0) << all.err;
    for (size_t page = 1; page <= count; ++page) {
        const std::string one = dir_.File("one-" + std::to_string(page) + ".ppm");
        const RunResult r = RunIlbm({"decode", album, one, "--page", std::to_string(page)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testproc::ReadFile(dir_.File("all-" + std::to_string(page) + ".ppm")),
                  testproc::ReadFile(one))
            << "page " << page;
    }
}

}  // namespace
}  // namespace clitest
