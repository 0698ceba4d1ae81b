// decode_cycle.h - `ilbm decode --cycle`: a page's colour cycling as an
// animated PNG.
#pragma once

#include <string>

#include "options.h"

namespace ilbmcli {

// Writes the page `page` of the file at path ("-": standard input) to
// outArg ("-": standard output) as an animated PNG of one whole period of
// its cycling ranges (at most the picture library's caps of frames and
// seconds; a longer one is cut there, with a warning). Returns the exit
// status.
int DecodeCycling(const std::string &path, const PageArg &page, bool opaque,
                  const std::string &outArg);

}  // namespace ilbmcli
