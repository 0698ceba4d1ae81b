// cli_run.h - runs the built `ilbm` command in a fresh folder and gives back
// its exit status and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"

namespace clitest {

struct RunResult {
    int status = -1;  // the exit status, or -1 when the command did not exit
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs ILBM_COMMAND with args; its standard input is empty.
RunResult RunIlbm(const std::vector<std::string> &args, const std::filesystem::path &workDir);

std::string ReadFile(const std::filesystem::path &path);

// A fresh folder per test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    std::string Put(const std::string &name, const ilbmtest::Bytes &bytes) const;
    RunResult Run(const std::vector<std::string> &args) const { return RunIlbm(args, dir_); }

    std::filesystem::path dir_;
};

}  // namespace clitest
