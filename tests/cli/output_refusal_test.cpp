// output_refusal_test.cpp - an OUT that cannot be written where it stands
// is refused with a sentence and left as it is: a symbolic link that loops
// or leads into a folder that does not exist, a file its user may not
// write. A link to a missing file in a folder that exists stays a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli_test.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

struct Refusal {
    std::string name;
    std::vector<std::string> command;  // with IN and OUT as "{in}" and "{out}"
};

std::vector<std::string> Filled(const std::vector<std::string> &command, const std::string &in,
                                const std::string &out) {
    std::vector<std::string> args;
    for (const std::string &arg : command) args.push_back(arg == "{in}" ? in : arg == "{out}" ? out : arg);
    return args;
}

const std::vector<Refusal> kCommands = {
    {"decode", {"decode", "{in}", "{out}", "--format", "png"}},
    {"encode", {"encode", "{in}", "{out}"}},
};

std::string InputFor(const testproc::ScratchDir &dir, const Refusal &c) {
    return c.name == "decode" ? dir.Put("in.iff", PageForm(PageOf(4, 2, 1, 1)))
                              : dir.Put("in.ppm", std::string_view("P6\n1 1\n255\nabc"));
}

TEST_F(CliTest, OutputLinksThatLeadNowhereAreRefusedAndKept) {
    for (const Refusal &c : kCommands) {
        SCOPED_TRACE(c.name);
        const std::string in = InputFor(dir_, c);
        const std::string loop = dir_.File("loop");
        const std::string nowhere = dir_.File("nowhere");
        fs::create_symlink("loop", loop);
        fs::create_symlink(dir_.File("missing-folder/out.png"), nowhere);
        const std::pair<std::string, std::string> cases[] = {
            {loop, "is a symbolic link that loops, and is left as it is"},
            {nowhere, "is a symbolic link into a folder that does not exist (" +
                          dir_.File("missing-folder") + "), and is left as it is"},
        };
        for (const auto &[out, words] : cases) {
            const fs::path before = fs::read_symlink(out);
            const RunResult r = RunIlbm(Filled(c.command, in, out));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "ilbm: " + out + ": " + words + " (FLT_ERR_OPEN, -14)\n");
            EXPECT_TRUE(fs::is_symlink(out));
            EXPECT_EQ(fs::read_symlink(out), before);
        }
        // A link to a missing file in a folder that exists gets the file.
        const std::string toMissing = dir_.File("to-missing");
        fs::create_symlink("made.out", toMissing);
        const RunResult made = RunIlbm(Filled(c.command, in, toMissing));
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_TRUE(fs::is_symlink(toMissing));
        EXPECT_TRUE(fs::is_regular_file(dir_.File("made.out")));
        for (const auto &entry : fs::directory_iterator(dir_.path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        for (const char *name : {"loop", "nowhere", "to-missing", "made.out"}) fs::remove(dir_.File(name));
    }
}

TEST_F(CliTest, OutputFilesItsUserMayNotWriteAreRefusedAndKept) {
    // Root may write any file: the command then runs as nobody, in a folder
    // everybody may write, which renaming over the file would need.
    const bool root = geteuid() == 0;
    if (root && !testproc::OnPath("setpriv")) GTEST_SKIP() << "running as root without setpriv";
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    if (root) {
        std::vector<std::string> version = asNobody;
        version.insert(version.end(), {ILBM_COMMAND_PATH, "--version"});
        if (testproc::Run(version).status != 0)
            GTEST_SKIP() << "the command cannot be run as nobody from where it was built";
    }
    fs::permissions(dir_.path(), fs::perms::all);
    for (const Refusal &c : kCommands) {
        SCOPED_TRACE(c.name);
        const std::string in = InputFor(dir_, c);
        const Bytes kept = PageForm(PageOf(3, 1, 1, 0));  // a picture encode may replace
        const std::string out = dir_.Put("read-only.out", kept);
        fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::vector<std::string> argv = Filled(c.command, in, out);
        argv.insert(argv.begin(), ILBM_COMMAND_PATH);
        if (root) argv.insert(argv.begin(), asNobody.begin(), asNobody.end());
        const RunResult r = testproc::Run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ilbm: " + out + ": is a file its user may not write (Permission denied), "
                         "and is left as it is (FLT_ERR_OPEN, -14)\n");
        EXPECT_EQ(testproc::ReadFile(out), kept);
        fs::remove(out);
    }
}

}  // namespace
}  // namespace clitest
