// png_writer.h - PNG files through libpng: indexed rows with their palette
// (and a transparent colour), or RGB rows; the pixel shape in pHYs.
#pragma once

#include <memory>

#include "output/picture_file.h"

namespace ilbmcli {

// level: zlib level 0 to 9 with libpng's own choice of filters, or -1: the
// writer chooses for speed (output/png_compressor.h) on large pictures and
// keeps libpng's usual settings on small ones.
std::unique_ptr<PictureFileWriter> MakePngWriter(OutputStream *out, int level);

}  // namespace ilbmcli
