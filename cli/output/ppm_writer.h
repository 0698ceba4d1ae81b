// ppm_writer.h - binary PPM (P6) files of RGB rows, and PAM (P7) files of
// RGB or RGBA rows, 8 or 16 bits a sample.
#pragma once

#include <memory>

#include "output/picture_file.h"

namespace ilbmcli {

std::unique_ptr<PictureFileWriter> MakePpmWriter(OutputStream *out, bool pam = false);

}  // namespace ilbmcli
