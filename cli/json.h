// json.h - the pieces of JSON the command prints.
#pragma once

#include <string>

namespace ilbmcli {

// text as a JSON string, quotes included. Bytes beyond ASCII are code points
// of their own value, so that the output stays valid UTF-8 whatever a field
// holds.
std::string JsonString(const std::string &text);

}  // namespace ilbmcli
