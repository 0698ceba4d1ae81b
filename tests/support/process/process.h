// process.h - what the tests on real files and programs share: a scratch
// folder, whole-file reads and writes, PATH lookup, programs started without
// a shell (standard streams redirected or captured, optionally under a
// file-size limit), and the built `ilbm` command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testproc {

using Bytes = std::vector<uint8_t>;

// A fresh folder in the temporary directory, named prefix-XXXXXX, removed
// with everything in it on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &prefix = "ilbm-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::string File(const std::string &name) const { return (path_ / name).string(); }
    // Writes the named file of the folder; its path.
    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) const;
    std::string Put(const std::string &name, std::string_view text) const;

private:
    std::filesystem::path path_;
};

Bytes ReadFile(const std::string &path);       // empty when the file is missing
std::string ReadText(const std::string &path);  // the same, as text
void WriteFile(const std::string &path, const Bytes &data);  // throws when it cannot
bool Exists(const std::string &path);

// Where program is found: itself when it has a slash, else the first
// executable of that name in the folders of PATH (/usr/bin:/bin when PATH is
// unset; an empty entry is the current folder); "" when there is none.
std::string Which(const std::string &program);
bool OnPath(const std::string &program);

struct RunResult {
    bool started = false;      // the program was found and started
    int status = -1;           // exit status, -1 when the program did not exit normally
    std::string out;           // standard output, unless it went to a file
    std::string err;           // standard error, after a note of the signal that killed it
    bool limitFailed = false;  // the file-size limit could not be set in the child
    long peakKilobytes = 0;    // the child's largest resident set
};

struct RunOptions {
    std::string stdinPath;                  // standard input from this file, else /dev/null
    std::string stdoutPath;                 // standard output into this file, else captured
    std::optional<uint64_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, SIGXFSZ ignored
};

// Runs argv[0], looked up with Which, with argv. Captured streams go to
// files in a private folder, so that a chatty child cannot block on a full
// pipe. A program that cannot be started has status -1 and the reason in err.
RunResult Run(const std::vector<std::string> &argv, const RunOptions &options = {});
// Run with standard output into the file at stdoutPath.
RunResult RunToFile(const std::vector<std::string> &argv, const std::string &stdoutPath);

// Runs the built `ilbm` command with args; a command that cannot be started
// fails the running test.
RunResult RunIlbm(const std::vector<std::string> &args, const RunOptions &options = {});

}  // namespace testproc
