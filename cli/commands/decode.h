// decode.h - `ilbm decode` on one file, which the batch form runs for each
// of its files.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"
#include "output/picture_writer.h"

namespace ilbmcli {

struct DecodeOptions {
    ImageFormat format = ImageFormat::kPpm;
    bool rawPalette = false;
    bool opaque = false;
    int32_t pngLevel = -1;
    PageArg page;       // the page to decode, unless all
    bool all = false;   // every page, numbered into OUT's name
};

// "png" or ".png", "ppm" or ".ppm" in any case; false for anything else.
bool FormatOf(const std::string &name, ImageFormat *format);

// Decodes the pages that options name of the file at path (an ILBM file,
// "-" standard input) into outArg ("-" standard output). Returns the exit
// status, having told the user what failed. Safe to run on several threads
// at once, each on files of its own.
int DecodeFile(const std::string &path, const std::string &outArg, const DecodeOptions &options);

// `ilbm decode FILE... --out-dir DIR [-j N]`, once the arguments are read.
int RunDecodeBatch(const ParsedArgs &parsed);

}  // namespace ilbmcli
