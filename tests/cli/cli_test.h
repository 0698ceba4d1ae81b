// cli_test.h - the fixture of the command's tests: each test runs the built
// `ilbm` command in a fresh folder of its own, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "files/ilbm_builder.h"
#include "process/process.h"

namespace clitest {

using testproc::ReadText;
using testproc::RunIlbm;
using testproc::RunResult;

class CliTest : public ::testing::Test {
protected:
    testproc::ScratchDir dir_{"ilbm-cli"};
};

}  // namespace clitest
