// picture_support.h - what the picture library's tests share: a page decoded
// through the C API into memory, the same page loaded by the filter module
// (the oracle for plain pages), and pictures as 8-bit RGB(A) for comparing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/pnm.h"
#include "ilbm_picture.h"

namespace picturetest {

using Bytes = std::vector<uint8_t>;
using ilbmtest::Image;

// One page through IlbmPictureDescribe and IlbmPictureDecode.
struct Decoded {
    int32_t described = 0;  // the describe call's result
    int32_t result = 0;     // the decode call's result (0 when not decoded)
    IlbmPictureInfo info{};
    IlbmDecodeReport report{};
    int32_t rows = 0;
    Bytes pixels;  // rows one after another, info.rowBytes each
};

IlbmPictureOptions Options(int32_t page = 1);
Decoded DecodeBytes(const Bytes &file, const IlbmPictureOptions &options = Options());
Decoded DecodeFile(const std::string &path, const IlbmPictureOptions &options = Options());

// The decoded page as red, green, blue of 8 bits (indices through the
// palette, alpha dropped, 16-bit samples rounded to 8 bits).
Image RgbOf(const Decoded &decoded);
// The alpha samples (8-bit) of each pixel, 255 where the output has none.
Bytes AlphaOf(const Decoded &decoded);

// The module's pixels of a page (fltLoad through the host kernel), with its
// palette applied: nothing when the module does not load it.
std::optional<Image> ModuleImage(const std::string &path, int32_t page, int32_t *result = nullptr);

}  // namespace picturetest
