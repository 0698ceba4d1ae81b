// kinds.h - the photo-like picture as the kinds of file the picture library
// reads beyond the module's pages: chunky PBM, ACBM, RGB8, DEEP, and pages
// whose palette changes from line to line (PCHG, SHAM).
#pragma once

#include <string>
#include <vector>

namespace bench {

// pbm, pbm_raw, acbm, rgb8, deep_raw, deep_rle, pchg, sham.
const std::vector<std::string> &PictureKinds();
bool IsPictureKind(const std::string &name);

// Writes the picture of kind `name` at side x side pixels to path.
void WritePictureKind(const std::string &name, int side, const std::string &path);

}  // namespace bench
