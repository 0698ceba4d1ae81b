// ppm_writer.h - binary PPM (P6) files of RGB rows, 8 bits a sample.
#pragma once

#include <memory>

#include "output/picture_file.h"

namespace ilbmcli {

std::unique_ptr<PictureFileWriter> MakePpmWriter(OutputStream *out);

}  // namespace ilbmcli
