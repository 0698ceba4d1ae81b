// samples_test.cpp - the sample pictures in samples/ are what the README
// says they are, and each decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_test.h"

namespace clitest {
namespace {

TEST_F(CliTest, CommittedSamplesAreDescribedAndDecode) {
    const std::string dir = ILBM_SAMPLES_DIR;
    const struct {
        std::string file;
        std::string page;
        std::string json;
    } cases[] = {
        {"gradient8.iff", "1",
         R"({"formatId":111,"width":64,"height":48,"bitsPerPixel":8,"imageSize":3072,)"
         R"("compressionName":"Run Length","rowOrder":1,"colourKind":0,"pageNumber":1,"pageCount":1})"},
        {"direct24.iff", "1",
         R"({"formatId":111,"width":32,"height":24,"bitsPerPixel":24,"imageSize":2304,)"
         R"("compressionName":"Run Length","rowOrder":1,"colourKind":1,"pageNumber":1,"pageCount":1})"},
        {"ham6.iff", "1",
         R"({"formatId":111,"width":64,"height":32,"bitsPerPixel":24,"imageSize":6144,)"
         R"("compressionName":"Run Length + HAM6 ","rowOrder":1,"colourKind":0,"pageNumber":1,"pageCount":1})"},
        {"pages2.iff", "1",
         R"({"formatId":112,"width":32,"height":16,"bitsPerPixel":4,"imageSize":256,)"
         R"("compressionName":"Run Length","rowOrder":1,"colourKind":0,"pageNumber":1,"pageCount":2})"},
        {"pages2.iff", "2",
         R"({"formatId":112,"width":16,"height":16,"bitsPerPixel":1,"imageSize":64,)"
         R"("compressionName":"No Compression","rowOrder":1,"colourKind":0,"pageNumber":2,"pageCount":2})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " page " + c.page);
        const std::string file = dir + "/" + c.file;
        const RunResult info = RunIlbm({"info", file, "--json", "--page", c.page});
        ASSERT_EQ(info.status, 0) << info.err;
        // The module's keys first, as they always were, then the page's facts.
        EXPECT_EQ(info.out.rfind(c.json.substr(0, c.json.size() - 1) + ",\"planes\":", 0), 0u)
            << info.out;
        const RunResult decode =
            RunIlbm({"decode", file, dir_.File("sample.png"), "--page", c.page});
        EXPECT_EQ(decode.status, 0) << decode.err;
    }
}

}  // namespace
}  // namespace clitest
