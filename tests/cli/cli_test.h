// cli_test.h - the fixture of the command's tests: each test runs the built
// `ilbm` command in a fresh folder of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "files/png_file.h"
#include "process/process.h"

namespace clitest {

using testproc::ReadText;
using testproc::RunIlbm;
using testproc::RunResult;

// A PNG's pixels as RGB, or nothing and a test failure: the older name of
// ilbmtest::ReadPng(path)->picture.rgb, kept until the tests that call it
// are moved onto ReadPng.
inline std::vector<uint8_t> ReadPngRgb(const std::string &path) {
    std::string why;
    std::optional<ilbmtest::PngFile> png = ilbmtest::ReadPng(path, &why);
    if (!png) {
        ADD_FAILURE() << why;
        return {};
    }
    return std::move(png->picture.rgb);
}

class CliTest : public ::testing::Test {
protected:
    testproc::ScratchDir dir_{"ilbm-cli"};
};

}  // namespace clitest
