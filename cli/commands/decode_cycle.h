// decode_cycle.h - `ilbm decode --cycle`: a page's colour cycling as an
// animated PNG.
#pragma once

#include <string>

#include "options.h"

namespace ilbmcli {

// The most frames, and seconds, an animation of colour cycling plays: a
// period of more steps, or longer, is cut there, with a warning.
constexpr int32_t kMaxCycleFrames = 3600;
constexpr int32_t kMaxCycleSeconds = 300;

// Writes the page `page` of the file at path ("-": standard input) to
// outArg ("-": standard output) as an animated PNG of one whole period of
// its cycling ranges. Returns the exit status.
int DecodeCycling(const std::string &path, const PageArg &page, bool opaque,
                  const std::string &outArg);

}  // namespace ilbmcli
