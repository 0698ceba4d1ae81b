// command.h - the subcommands of `ilbm` and what they share: the table of
// commands, the exit statuses and the usage text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ilbmcli {

// Exit statuses of the command.
enum ExitStatus {
    kExitOk = 0,       // the requested work is done
    kExitFailure = 1,  // a file was refused or could not be read or written
    kExitUsage = 2     // the command line was wrong; the reason went to stderr
};

// A subcommand takes the arguments after its own name and returns an exit
// status. It prints its refusals itself, through messages.h.
using CommandFunction = int (*)(const std::vector<std::string> &args);

struct Command {
    const char *name;
    const char *synopsis;  // the arguments, as the usage shows them
    const char *summary;   // one line saying what the command does
    const char *options;   // the lines of its options, or ""
    CommandFunction run;
};

// The commands in the order the usage lists them.
const std::vector<Command> &Commands();
const Command *FindCommand(const std::string &name);

// The usage of the whole program, and of one command with its options.
std::string UsageText();
std::string CommandUsage(const Command &command);

// Where the command `name` stops before its work: with --help, its usage on
// standard output and kExitOk; with other than `count` positional arguments,
// a usage error saying `fewer` when there are fewer, else `more`. Nothing
// when the command goes on.
std::optional<int> StopBeforeWork(const char *name, bool help, size_t given, size_t count,
                                  const char *fewer, const char *more);

// Prints text on standard output: kExitOk, or kExitFailure with the reason
// on standard error when it cannot be written.
int PrintOutput(const std::string &text);

// One command per file.
int RunInfo(const std::vector<std::string> &args);
int RunDecode(const std::vector<std::string> &args);
int RunEncode(const std::vector<std::string> &args);
int RunPages(const std::vector<std::string> &args);
int RunChunks(const std::vector<std::string> &args);
int RunDelete(const std::vector<std::string> &args);

}  // namespace ilbmcli
