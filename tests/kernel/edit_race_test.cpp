// edit_race_test.cpp - several processes editing one container at once:
// appends, inserts and deletions through the module on the kernel, each
// followed by a reading of every page through one open handle (the module
// opening the file again meanwhile), by edit_racer processes. The kernel
// locks a file while a handle is open on it, so the edits come one after
// another: every page reported saved and not deleted is there, once, the
// file is whole, and no reader sees half an edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "process/process.h"
#include "process/race_logs.h"

namespace {

namespace fs = std::filesystem;

// edit_racer, beside this test program.
std::string Racer() {
#if defined(_WIN32)
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return (fs::path(std::string(self, n)).parent_path() / "edit_racer.exe").string();
#else
    return (fs::read_symlink("/proc/self/exe").parent_path() / "edit_racer").string();
#endif
}

// Starts the racer with args; a handle to wait for, or -1.
intptr_t Start(const std::vector<std::string> &args) {
    const std::string racer = Racer();
    std::vector<char *> argv{const_cast<char *>(racer.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
#if defined(_WIN32)
    return _spawnv(_P_NOWAIT, racer.c_str(), argv.data());
#else
    pid_t pid = -1;
    return posix_spawn(&pid, racer.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
#endif
}

// Its exit status, or -1.
int Wait(intptr_t process) {
#if defined(_WIN32)
    int status = -1;
    return _cwait(&status, process, 0) == -1 ? -1 : status;
#else
    int status = 0;
    return waitpid(pid_t(process), &status, 0) == pid_t(process) && WIFEXITED(status)
               ? WEXITSTATUS(status)
               : -1;
#endif
}

int RunRacer(const std::vector<std::string> &args) {
    const intptr_t process = Start(args);
    return process == -1 ? -1 : Wait(process);
}

TEST(EditRace, EditsOfOneFileFromSeveralProcessesComeOneAfterAnother) {
    testproc::ScratchDir dir{"ilbm-race"};
    const std::string path = dir.File("album.iff");
    ASSERT_EQ(RunRacer({path, "start"}), 0) << Racer();

    constexpr int kWorkers = 6, kRounds = 24;
    std::vector<std::string> logs;
    std::vector<intptr_t> racers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        logs.push_back(dir.File("log-" + std::to_string(worker)));
        racers.push_back(Start({path, std::to_string(worker), std::to_string(kRounds), logs.back()}));
        ASSERT_NE(racers.back(), -1);
    }
    for (const intptr_t racer : racers) ASSERT_EQ(Wait(racer), 0);

    const testproc::RaceLogs reported = testproc::ReadRaceLogs(logs, {1, 1});
    const std::string list = dir.File("list");
    ASSERT_EQ(RunRacer({path, "list", list}), 0);
    std::vector<int> widths;
    std::istringstream lines(testproc::ReadText(list));
    for (std::string line; std::getline(lines, line);) {
        ASSERT_NE(line, "!") << "the file is whole";
        widths.push_back(std::stoi(line));
    }
    testproc::ExpectPagesLeft(reported, widths);
}

}  // namespace
