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

// A page as a person names it: a number, or `last`. Numbers are checked
// against the file's pages (PickPage) only once the file has been read.
struct PageArg {
    int32_t number = 1;
    bool last = false;
};
std::optional<PageArg> ParsePageArg(const std::string &text);
std::string PageArgText(const PageArg &page);

// "the file has 1 page", "the file has 3 pages".
std::string PageCountWords(uint32_t count);

// The page that arg names among count pages: 1 to count, `last` the last
// page; with orNext, count + 1 too (a page inserted there is appended).
// Anything else gives nothing, with *sentence "there is no page N (the file
// has M pages)".
std::optional<int32_t> PickPage(const PageArg &arg, uint32_t count, bool orNext,
                                std::string *sentence);

struct ParsedArgs {
    std::vector<std::string> positional;
    PageArg page;
    bool pageGiven = false;
    bool json = false;
    bool all = false;
    bool rawPalette = false;
    bool opaque = false;
    std::string format;  // of --format, "" when not given
    int32_t pngLevel = -1;  // of --png-level, -1 when not given
    std::string outDir;     // of --out-dir
    bool outDirGiven = false;
    int32_t jobs = 0;       // of -j (--jobs), 0 when not given
    bool help = false;
};

// Which options a command takes.
struct OptionSet {
    bool page = false;
    bool json = false;
    bool decode = false;  // --all, --raw-palette, --opaque, --format, --png-level, --out-dir, -j
};

// Splits args into positional arguments and the options the command takes
// ("--page N", "--page=N", "--json", "--help"; "--" ends the options; "-"
// alone is a positional argument). On a wrong command line, returns false
// with the reason in *error.
bool ParseArgs(const std::vector<std::string> &args, OptionSet allowed, ParsedArgs *out,
               std::string *error);

// "--name N" or "--name=N": *matched tells whether args[*i] is the option,
// *value holds its value; *i moves past a value given as its own argument.
// Returns false with *error set when the value is missing.
bool OptionValue(const std::vector<std::string> &args, size_t *i, const std::string &name,
                 std::string *value, bool *matched, std::string *error);

}  // namespace ilbmcli
