// write_options.h - the command lines of the commands that change files:
// encode (depth, compression, multi-page placement) and delete (a page
// number or `last`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace ilbmcli {

enum class Placement { kAppend, kInsert, kReplace };

struct WriteArgs {
    std::vector<std::string> positional;
    int32_t bits = 0;  // 0: the fewest that hold the picture's colours
    bool uncompressed = false;
    bool multi = false;
    bool force = false;  // replace OUT whatever it is
    bool flatten = false;  // composite a picture's transparent pixels onto black
    Placement placement = Placement::kAppend;
    PageArg page;  // of --insert / --replace
    bool help = false;
};

// Which options a command takes. Without any, every argument but --help,
// -h and -- is positional, so that "delete FILE -1" needs no "--".
struct WriteOptionSet {
    // --bits N, --uncompressed, --multi, --insert N, --replace N, --force,
    // --flatten, --format iff
    bool encode = false;
};

// Splits args ("--bits N" and "--bits=N" alike). On a wrong command line,
// returns false with the reason in *error.
bool ParseWriteArgs(const std::vector<std::string> &args, WriteOptionSet allowed,
                    WriteArgs *out, std::string *error);

}  // namespace ilbmcli
