// batch_test.cpp - `ilbm decode FILE... --out-dir DIR`: every file into DIR
// under its own name, on several threads, the failures reported and the
// others done, and the command lines refused before any file is read.
#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

class DecodeBatch : public CliTest {
protected:
    // A page whose size and colours depend on n, so that any two outputs differ.
    std::string Picture(const std::string &name, int n) {
        const int planes = 1 + n % 8;
        Page page = PageOf(5 + n, 3 + n % 4, planes, uint8_t(n % 2),
                           [&](int x, int y) { return uint32_t((x * n + y) % (1 << planes)); });
        std::vector<Rgb> map;
        for (int i = 0; i < (1 << planes); ++i) map.push_back({uint8_t(i * 7 + n), uint8_t(i), 5});
        page.cmap = map;
        fs::create_directories(fs::path(dir_.File(name)).parent_path());
        return dir_.Put(name, PageForm(page));
    }

    // What a single decode of file writes to a file named like it.
    testproc::Bytes Single(const std::string &file, const std::string &extension) {
        const std::string out = dir_.File("single" + extension);
        EXPECT_EQ(RunIlbm({"decode", file, out}).status, 0);
        return testproc::ReadFile(out);
    }
};

// Each output is named after its FILE and holds what a single decode gives,
// however many threads share the work.
TEST_F(DecodeBatch, EveryFileGoesIntoTheFolderUnderItsOwnName) {
    std::vector<std::string> files;
    for (int n = 0; n < 12; ++n)
        files.push_back(Picture((n % 3 == 0 ? "sub/p" : "p") + std::to_string(n) + ".iff", n));
    files.push_back(Picture("noextension", 12));
    const std::string outDir = dir_.File("out");
    fs::create_directory(outDir);
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-j", "1"},
          std::vector<std::string>{"-j4", "--format", "ppm"},
          std::vector<std::string>{"--jobs=32", "--format=png"}}) {
        const bool ppm = extra.size() > 1 && extra.back().find("ppm") != std::string::npos;
        const std::string extension = ppm ? ".ppm" : ".png";
        SCOPED_TRACE(testing::PrintToString(extra));
        fs::remove_all(outDir);
        fs::create_directory(outDir);
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), {"--out-dir", outDir});
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunIlbm(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ilbm: decoded 13 of 13 files\n");
        size_t written = 0;
        for (const std::string &file : files) {
            const std::string out = outDir + "/" + fs::path(file).stem().string() + extension;
            SCOPED_TRACE(out);
            EXPECT_EQ(testproc::ReadFile(out), Single(file, extension));
            ++written;
        }
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(outDir), fs::directory_iterator())),
                  written);
    }
    const RunResult one = RunIlbm({"decode", files[0], "--out-dir", outDir});
    EXPECT_EQ(one.err, "ilbm: decoded 1 of 1 file\n");

    // On fewer CPUs than threads (as taskset gives them) the threads share them.
    cpu_set_t allowed, first;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &first);
            break;
        }
    }
    fs::remove_all(outDir);
    fs::create_directory(outDir);
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--out-dir", outDir, "-j", "3"});
    ASSERT_EQ(sched_setaffinity(0, sizeof first, &first), 0);
    const RunResult shared = RunIlbm(args);
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_EQ(shared.status, 0) << shared.err;
    for (const std::string &file : files)
        EXPECT_EQ(testproc::ReadFile(outDir + "/" + fs::path(file).stem().string() + ".png"),
                  Single(file, ".png"));
}

// A file that fails is reported with its name and the others are done;
// the exit status says that something failed.
TEST_F(DecodeBatch, AFailureIsReportedAndTheOthersAreDone) {
    const std::string good1 = Picture("good1.iff", 1), good2 = Picture("good2.iff", 2);
    const std::string bad = dir_.Put("bad.iff", std::string("not a picture at all"));
    const std::string missing = dir_.File("missing.iff");
    const std::string outDir = dir_.File("out");
    fs::create_directory(outDir);
    for (const char *jobs : {"2", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(outDir);
        fs::create_directory(outDir);
        const RunResult r =
            RunIlbm({"decode", good1, missing, bad, good2, "--out-dir", outDir, "-j", jobs});
        EXPECT_EQ(r.status, 1);
        const size_t badAt = r.err.find("ilbm: " + bad + ": the file is not an IFF file");
        const size_t missingAt =
            r.err.find("ilbm: " + missing + ": the file could not be opened for reading");
        EXPECT_NE(badAt, std::string::npos) << r.err;
        EXPECT_NE(missingAt, std::string::npos) << r.err;
        // One thread takes the files in the order given (several, the largest first).
        if (std::string(jobs) == "1") {
            EXPECT_LT(missingAt, badAt) << r.err;
        }
        const std::string summary = "ilbm: decoded 2 of 4 files; 2 failed\n";
        ASSERT_GE(r.err.size(), summary.size());
        EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary) << "the summary comes last";
        EXPECT_EQ(testproc::ReadFile(outDir + "/good1.png"), Single(good1, ".png"));
        EXPECT_EQ(testproc::ReadFile(outDir + "/good2.png"), Single(good2, ".png"));
        EXPECT_FALSE(fs::exists(outDir + "/bad.png"));
        EXPECT_FALSE(fs::exists(outDir + "/missing.png"));
    }
}

// Command lines that cannot be carried out are refused before any file is
// read or written.
TEST_F(DecodeBatch, WrongCommandLinesAreRefusedBeforeStarting) {
    const std::string a = Picture("a.iff", 1), b = Picture("b.iff", 2);
    const std::string otherA = Picture("other/a.ilbm", 3);
    const std::string outDir = dir_.File("out");
    fs::create_directory(outDir);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string reason;
    } cases[] = {
        {{a, otherA, "--out-dir", outDir}, 2,
         "'" + a + "' and '" + otherA + "' would both be written to '" + outDir +
             "/a.png': decode them into different folders"},
        {{a, a, "--out-dir", outDir}, 2, "would both be written to"},
        {{a, "-", "--out-dir", outDir}, 2, "standard input ('-') has no name"},
        {{a, b, "--out-dir", outDir, "--all"}, 2, "--all writes several files per FILE"},
        {{a, b, "--out-dir", outDir, "--format", "ppm", "--png-level", "9"}, 2,
         "--png-level is for PNG output"},
        {{a, b, "--out-dir", outDir, "-j", "0"}, 2, "-j takes a number of files"},
        {{a, b, "--out-dir", outDir, "-jx"}, 2, "-j takes a number of files"},
        {{a, b, "--out-dir"}, 2, "--out-dir needs a value"},
        {{"--out-dir", outDir}, 2, "decode --out-dir needs one FILE or more"},
        {{a, dir_.File("x.png"), "-j", "2"}, 2, "-j is for several files"},
        {{a, b, dir_.File("x.png")}, 2, "several FILEs need --out-dir DIR"},
        {{a, b, "--out-dir", dir_.File("nowhere")}, 1,
         dir_.File("nowhere") + ": there is no folder of that name to write into"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunIlbm(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(outDir));
        EXPECT_FALSE(fs::exists(dir_.File("x.png")));
    }
}

}  // namespace
}  // namespace clitest
