// png_rgb.h - a PNG file's pixels as 8-bit RGB, read with libpng's
// simplified reader, for the command's tests.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

// The pixels row by row, or nothing (and a test failure) when the file does
// not read; *width and *height when given.
inline std::vector<uint8_t> ReadPngRgb(const std::string &path, int *width = nullptr,
                                       int *height = nullptr) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    if (width != nullptr) *width = int(image.width);
    if (height != nullptr) *height = int(image.height);
    return rgb;
}

}  // namespace clitest
