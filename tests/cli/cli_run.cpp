// cli_run.cpp - running the command under test.
#include "cli_run.h"

namespace clitest {

std::string CliTest::Put(const std::string &name, const ilbmtest::Bytes &bytes) const {
    const std::string path = Path(name);
    testproc::WriteFile(path, bytes);
    return path;
}

RunResult CliTest::Run(const std::vector<std::string> &args) const {
    RunResult result = testproc::RunIlbm(args);
    if (!result.started)
        ADD_FAILURE() << "could not run " << ILBM_COMMAND << ": " << result.err;
    return result;
}

}  // namespace clitest
