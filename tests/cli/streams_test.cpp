// streams_test.cpp - `ilbm decode --all`, standard input and output as
// FILE, IN and OUT, and the files that cannot be read as files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test.h"
#include "files/pnm.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

Page Numbered(int width, int planes) {
    Page page = PageOf(width, 3, planes, 1, [&](int x, int y) { return uint32_t((x + y) % (1 << planes)); });
    std::vector<Rgb> map;
    for (int i = 0; i < (1 << planes); ++i) map.push_back({uint8_t(i * 9), uint8_t(i * 5), 77});
    page.cmap = map;
    return page;
}

// Every page into a file of its own, numbered into OUT's name.
TEST_F(CliTest, DecodeAllWritesEveryPage) {
    const std::vector<Page> pages = {Numbered(5, 1), Numbered(9, 3), Numbered(12, 8)};
    const std::string album = dir_.Put("album.iff", Cat({PageForm(pages[0]), PageForm(pages[1]),
                                                         PageForm(pages[2])}));
    RunResult r = RunIlbm({"decode", album, dir_.File("album.ppm"), "--all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_.File("album.ppm")));
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string name = dir_.File("album-" + std::to_string(i + 1) + ".ppm");
        SCOPED_TRACE(name);
        const RunResult one = RunIlbm({"decode", album, dir_.File("one.ppm"), "--page",
                                       std::to_string(i + 1)});
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(testproc::ReadFile(name), testproc::ReadFile(dir_.File("one.ppm")));
    }
    const std::string single = dir_.Put("single.iff", PageForm(pages[1]));
    r = RunIlbm({"decode", single, dir_.File("out/single.png"), "--all"});
    EXPECT_EQ(r.status, 1) << "no folder out/";
    fs::create_directory(dir_.File("out"));
    r = RunIlbm({"decode", single, dir_.File("out/single.png"), "--all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_.File("out/single-1.png")));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"decode", album, dir_.File("a.png"), "--all", "--page", "2"},
          std::vector<std::string>{"decode", album, "-", "--all", "--format", "png"}}) {
        EXPECT_EQ(RunIlbm(args).status, 2);
    }
}

// '-' as FILE or IN reads standard input and as OUT writes standard output,
// with the same bytes as the files give.
TEST_F(CliTest, PipesGiveTheSameBytesAsFiles) {
    const std::string album = dir_.Put("album.iff", Cat({PageForm(Numbered(5, 1)), PageForm(Numbered(9, 3))}));
    testproc::RunOptions fromAlbum;
    fromAlbum.stdinPath = album;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", "@", "--page", "2", "--json"},
          std::vector<std::string>{"pages", "@"}, std::vector<std::string>{"chunks", "@"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> named = args, piped = args;
        named[1] = album;
        piped[1] = "-";
        const RunResult file = RunIlbm(named), pipe = RunIlbm(piped, fromAlbum);
        ASSERT_EQ(pipe.status, 0) << pipe.err;
        EXPECT_EQ(pipe.out, file.out);
    }
    const RunResult words = RunIlbm({"info", "-"}, fromAlbum);
    EXPECT_EQ(words.out.rfind("standard input\n", 0), 0u) << words.out;

    // decode: FILE '-', OUT '-' with --format, and both.
    ASSERT_EQ(RunIlbm({"decode", album, dir_.File("file.png"), "--page", "2"}).status, 0);
    const testproc::Bytes png = testproc::ReadFile(dir_.File("file.png"));
    ASSERT_EQ(RunIlbm({"decode", "-", dir_.File("in.png"), "--page", "2"}, fromAlbum).status, 0);
    EXPECT_EQ(testproc::ReadFile(dir_.File("in.png")), png);
    testproc::RunOptions both = fromAlbum;
    both.stdoutPath = dir_.File("out.png");
    RunResult r = RunIlbm({"decode", "-", "-", "--page", "2", "--format", "png"}, both);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testproc::ReadFile(dir_.File("out.png")), png);
    // A failure writes nothing to standard output.
    testproc::RunOptions toFile;
    toFile.stdoutPath = dir_.File("none.ppm");
    r = RunIlbm({"decode", album, "-", "--page", "3", "--format", "ppm"}, toFile);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testproc::ReadFile(dir_.File("none.ppm")).size(), 0u);

    // encode: IN '-' (read twice, from the copy) and OUT '-'.
    const std::string ppm = dir_.File("in.ppm");
    ASSERT_EQ(RunIlbm({"decode", album, ppm, "--page", "2"}).status, 0);
    ASSERT_EQ(RunIlbm({"encode", ppm, dir_.File("file.iff")}).status, 0);
    const testproc::Bytes iff = testproc::ReadFile(dir_.File("file.iff"));
    testproc::RunOptions fromPpm;
    fromPpm.stdinPath = ppm;
    ASSERT_EQ(RunIlbm({"encode", "-", dir_.File("in.iff")}, fromPpm).status, 0);
    EXPECT_EQ(testproc::ReadFile(dir_.File("in.iff")), iff);
    fromPpm.stdoutPath = dir_.File("out.iff");
    r = RunIlbm({"encode", "-", "-"}, fromPpm);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testproc::ReadFile(dir_.File("out.iff")), iff);
    EXPECT_EQ(RunIlbm({"encode", ppm, "-", "--multi"}).status, 2);
    EXPECT_EQ(RunIlbm({"delete", "-", "1"}).status, 2);
    // Nothing is left in the folder but what the tests wrote.
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A PPM or PAM holds its header and rows and nothing more, whether it is
// a new file, replaces a larger one or goes to standard output.
TEST_F(CliTest, PnmOutputHoldsItsRowsAndNothingMore) {
    const std::string page = dir_.Put("page.iff", PageForm(Numbered(7, 3)));  // 7 x 3
    const std::string big(100000, 'x');
    struct Case {
        const char *out;
        std::vector<std::string> more;
        std::string header;
        size_t pixelBytes;
    } cases[] = {
        {"new.ppm", {}, "P6\n7 3\n255\n", 3},
        {"old.ppm", {}, "P6\n7 3\n255\n", 3},
        {"wide.ppm", {"--depth", "16"}, "P6\n7 3\n65535\n", 6},
        {"new.pam", {}, "P7\nWIDTH 7\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", 3},
        {"-", {"--format", "ppm"}, "P6\n7 3\n255\n", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = c.out == std::string("-") ? dir_.File("stdout.ppm") : dir_.File(c.out);
        if (c.out == std::string("old.ppm")) dir_.Put(c.out, testproc::Bytes(big.begin(), big.end()));
        std::vector<std::string> args{"decode", page, c.out == std::string("-") ? "-" : out};
        args.insert(args.end(), c.more.begin(), c.more.end());
        testproc::RunOptions options;
        if (c.out == std::string("-")) options.stdoutPath = out;
        const RunResult r = RunIlbm(args, options);
        ASSERT_EQ(r.status, 0) << r.err;
        const testproc::Bytes bytes = testproc::ReadFile(out);
        EXPECT_EQ(bytes.size(), c.header.size() + 7 * 3 * c.pixelBytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(std::min(bytes.size(), c.header.size()))),
                  c.header);
    }
}

// Standard output under any of its names gets PPM unless --format says
// otherwise, and a --format that OUT's name contradicts is a usage error.
TEST_F(CliTest, StandardOutputGetsPnmAndFormatMustAgreeWithTheName) {
    const std::string single = dir_.Put("one.iff", PageForm(Numbered(9, 3)));
    ASSERT_EQ(RunIlbm({"decode", single, dir_.File("one.ppm")}).status, 0);
    ASSERT_EQ(RunIlbm({"decode", single, dir_.File("one.png")}).status, 0);
    const testproc::Bytes ppm = testproc::ReadFile(dir_.File("one.ppm"));
    const testproc::Bytes png = testproc::ReadFile(dir_.File("one.png"));
    const struct {
        std::vector<std::string> args;
        const testproc::Bytes &expected;
    } piped[] = {
        {{"decode", single, "-"}, ppm},
        {{"decode", single, "/dev/stdout"}, ppm},
        {{"decode", single, "/dev/fd/1"}, ppm},
        {{"decode", single, "/dev/stdout", "--format", "png"}, png},
    };
    for (const auto &c : piped) {
        SCOPED_TRACE(c.args[2] + " " + std::to_string(c.args.size()));
        const std::string out = dir_.File("stdout");
        fs::remove(out);
        testproc::RunOptions toFile;
        toFile.stdoutPath = out;
        const RunResult run = RunIlbm(c.args, toFile);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(testproc::ReadFile(out), c.expected);
    }
    const struct {
        std::string out;
        std::string format;
        int status;
    } named[] = {
        {"y.png", "ppm", 2}, {"y.ppm", "png", 2}, {"y.PNG", "png", 0}, {"y.out", "ppm", 0},
    };
    for (const auto &c : named) {
        SCOPED_TRACE(c.out + " --format " + c.format);
        const RunResult r = RunIlbm({"decode", single, dir_.File(c.out), "--format", c.format});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.err, "ilbm: --format " + c.format + " contradicts OUT's name '" +
                                 dir_.File(c.out) + "': give OUT a ." + c.format +
                                 " name, or leave --format out\nsee 'ilbm --help'\n");
            EXPECT_FALSE(fs::exists(dir_.File(c.out)));
        } else {
            EXPECT_EQ(testproc::ReadFile(dir_.File(c.out)), c.format == "png" ? png : ppm);
        }
    }
}

// Named pipes, folders and devices are refused before anything waits on them.
TEST_F(CliTest, FilesThatAreNotFilesAreRefusedUpFront) {
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_.path().string();
    const struct {
        std::string file;
        std::string sentence;
    } cases[] = {
        {fifo, "the file is a named pipe, which cannot be read twice: give it as standard input, "
               "as in 'ilbm info - < FILE'"},
        {folder, "the file is a folder"},
        {"/dev/null", "the file is a device, not a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"info", c.file}, std::vector<std::string>{"pages", c.file},
              std::vector<std::string>{"chunks", c.file},
              std::vector<std::string>{"decode", c.file, dir_.File("out.png")},
              std::vector<std::string>{"encode", c.file, dir_.File("out.iff")}}) {
            const RunResult r = RunIlbm(args);
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(r.err, "ilbm: " + c.file + ": " + c.sentence + " (FLT_ERR_OPEN_READ, -10)\n")
                << args[0];
        }
        const RunResult d = RunIlbm({"delete", c.file, "1"});
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.err, "ilbm: " + c.file + ": " + c.sentence + " (FLT_ERR_OPEN, -14)\n");
    }
}

}  // namespace
}  // namespace clitest
