// png_writer.h - PNG files through libpng: indexed rows with their palette
// (and a transparent colour), or RGB and RGBA rows of 8 or 16 bits a sample;
// the pixel shape in pHYs.
#pragma once

#include <memory>

#include "output/picture_file.h"

namespace ilbmcli {

// level: zlib level 0 to 9 with libpng's own choice of filters, or -1: the
// writer compresses the rows itself, in stripes on several threads, and
// chooses for speed on all but small pictures (output/png_compressor.h).
std::unique_ptr<PictureFileWriter> MakePngWriter(OutputStream *out, int level);

}  // namespace ilbmcli
