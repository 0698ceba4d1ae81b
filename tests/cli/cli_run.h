// cli_run.h - runs the built `ilbm` command in a fresh folder and gives back
// its exit status and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "process/process.h"

namespace clitest {

using testproc::RunResult;

// The file's bytes as text; empty when it is missing.
inline std::string ReadFile(const std::string &path) { return testproc::ReadText(path); }

// A fresh folder per test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir_.emplace("ilbm-cli"); }
    void TearDown() override { dir_.reset(); }

    std::string Path(const std::string &name) const { return dir_->File(name); }
    std::string Put(const std::string &name, const ilbmtest::Bytes &bytes) const;
    // Runs ILBM_COMMAND with args; its standard input is empty.
    RunResult Run(const std::vector<std::string> &args) const;

    std::optional<testproc::ScratchDir> dir_;
};

}  // namespace clitest
