// edit_race_test.cpp - several `ilbm` commands editing one container at
// once, as a user's loops of `encode --multi` and `delete` would, with
// `pages` and `decode --all` reading it meanwhile: every page reported saved
// and not deleted is there, once, every read sees a whole file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test.h"
#include "process/race_logs.h"

namespace clitest {
namespace {

using namespace ilbmtest;

std::string Pgm(int width) {
    std::string text = "P5\n" + std::to_string(width) + " 1\n255\n";
    for (int x = 0; x < width; ++x) text += char(x * 40);
    return text;
}

// Runs the command; its status.
int Ilbm(const std::vector<std::string> &args) {
    std::vector<std::string> argv{ILBM_COMMAND_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return testproc::Run(argv).status;
}

TEST_F(CliTest, EditsOfOneFileFromSeveralCommandsComeOneAfterAnother) {
    const std::string album = dir_.File("album.iff");
    ASSERT_EQ(Ilbm({"encode", dir_.Put("first.pgm", Pgm(1)), album, "--multi"}), 0);
    constexpr int kWriters = 3, kRounds = 8, kReaders = 2;
    std::vector<pid_t> children;
    std::vector<std::string> logs;
    for (int child = 0; child < kWriters + kReaders; ++child) {
        logs.push_back(dir_.File("log-" + std::to_string(child)));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            children.push_back(pid);
            continue;
        }
        FILE *log = std::fopen(logs.back().c_str(), "w");
        for (int round = 0; round < kRounds && log != nullptr; ++round) {
            if (child >= kWriters) {  // a reader
                const std::string out = dir_.File("read-" + std::to_string(child) + ".ppm");
                if (Ilbm({"pages", album}) != 0 || Ilbm({"decode", album, out, "--all"}) != 0)
                    std::fprintf(log, "!\n");
                continue;
            }
            const int width = 2 + child * 100 + round;
            const std::string in = dir_.Put("in-" + std::to_string(width) + ".pgm", Pgm(width));
            if (round % 4 == 3) {
                if (Ilbm({"delete", album, "1"}) == 0) std::fprintf(log, "-\n");
                continue;
            }
            std::vector<std::string> args = {"encode", in, album, "--multi"};
            if (round % 2 == 1) args.insert(args.end(), {"--insert", "1"});
            if (Ilbm(args) == 0) std::fprintf(log, "+%d\n", width);
        }
        if (log != nullptr) std::fclose(log);
        _exit(log != nullptr ? 0 : 3);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const testproc::RaceLogs reported = testproc::ReadRaceLogs(logs, {1});
    EXPECT_GE(reported.saved.size(), size_t(kWriters * kRounds * 3 / 4)) << "saves failed";
    const RunResult pages = RunIlbm({"pages", album});
    ASSERT_EQ(pages.status, 0) << pages.err;
    std::vector<int> widths;
    std::istringstream lines(pages.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        widths.push_back(std::stoi(line.substr(colon + 2)));
    }
    testproc::ExpectPagesLeft(reported, widths);
}

}  // namespace
}  // namespace clitest
