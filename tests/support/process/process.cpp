// process.cpp - programs for the tests: PATH lookup and runs without a shell
// (the scratch folders and files are in scratch.cpp).
#include "process/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace testproc {

std::string Which(const std::string &program) {
    if (program.find('/') != std::string::npos) return program;
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool OnPath(const std::string &program) { return !Which(program).empty(); }

namespace {

// What the child reports through its close-on-exec pipe before it gives up:
// a stage and an errno value. Nothing arrives when exec succeeds.
enum ChildStage : int { kRedirect = 1, kLimit = 2, kExec = 3 };
struct ChildReport {
    int stage = 0;
    int error = 0;
};

[[noreturn]] void ChildFails(int fd, int stage) {
    const ChildReport report{stage, errno};
    ssize_t ignored = write(fd, &report, sizeof report);
    (void)ignored;
    _exit(127);
}

}  // namespace

RunResult Run(const std::vector<std::string> &argv, const RunOptions &options) {
    RunResult result;
    const std::string program = Which(argv.at(0));
    if (program.empty()) {
        result.err = argv[0] + ": not found";
        return result;
    }
    ScratchDir capture("ilbm-run");
    const std::string inPath = options.stdinPath.empty() ? "/dev/null" : options.stdinPath;
    const std::string outPath = options.stdoutPath.empty() ? capture.File("stdout") : options.stdoutPath;
    const std::string errPath = capture.File("stderr");
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        close(report[0]);
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ChildFails(report[1], kRedirect);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) ChildFails(report[1], kRedirect);
        if (options.fileSizeLimit) {
            // Ignored, SIGXFSZ stays ignored across exec: a write beyond the
            // limit then fails with EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            limit.rlim_cur = rlim_t(*options.fileSizeLimit);
            limit.rlim_max = rlim_t(*options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails(report[1], kLimit);
        }
        execv(program.c_str(), args.data());
        ChildFails(report[1], kExec);
    }
    close(report[1]);
    ChildReport failure;
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) break;
    }
    result.peakKilobytes = usage.ru_maxrss;
    if (got == ssize_t(sizeof failure)) {
        result.limitFailed = failure.stage == kLimit;
        const char *what = failure.stage == kRedirect ? ": cannot redirect its streams: "
                           : failure.stage == kLimit  ? ": cannot limit its file size: "
                                                      : ": cannot start: ";
        result.err = program + what + std::strerror(failure.error);
        return result;
    }
    result.started = true;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.err = "killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
    if (options.stdoutPath.empty()) result.out = ReadText(outPath);
    result.err += ReadText(errPath);
    return result;
}

RunResult RunToFile(const std::vector<std::string> &argv, const std::string &stdoutPath) {
    RunOptions options;
    options.stdoutPath = stdoutPath;
    return Run(argv, options);
}

RunResult RunIlbm(const std::vector<std::string> &args, const RunOptions &options) {
    std::vector<std::string> argv{ILBM_COMMAND};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = Run(argv, options);
    if (!result.started) ADD_FAILURE() << "could not run " << ILBM_COMMAND << ": " << result.err;
    return result;
}

}  // namespace testproc
