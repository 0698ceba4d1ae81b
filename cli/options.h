// options.h - reading a command's arguments: positional arguments, the
// --page number and flags, and the decimal numbers they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ilbmcli {

// A whole decimal 32-bit integer, an optional sign included: "-1" and
// "2147483647" are numbers, "", "1x", "0x10" and "2147483648" are not.
std::optional<int32_t> ParseInt32(const std::string &text);

struct ParsedArgs {
    std::vector<std::string> positional;
    int32_t page = 0;  // 0: the first page
    bool pageGiven = false;
    bool json = false;
    bool help = false;
};

// Which options a command takes.
struct OptionSet {
    bool page = false;
    bool json = false;
};

// Splits args into positional arguments and the options the command takes
// ("--page N", "--page=N", "--json", "--help"; "--" ends the options). On a
// wrong command line, returns false with the reason in *error.
bool ParseArgs(const std::vector<std::string> &args, OptionSet allowed, ParsedArgs *out,
               std::string *error);

}  // namespace ilbmcli
