// The information query as the host sees it: what it writes into FileInfo,
// what it leaves alone, and what it does with the host's open file.
#include <gtest/gtest.h>

#include <cstring>

#include "files/ilbm_builder.h"
#include "test_host/test_host.h"
#include "ilbm_filter.h"

namespace {

using ilbmtest::Bytes;

Bytes TwoPages() {
    ilbmtest::Page page;
    page.width = 17;
    page.height = 1;
    page.planes = 1;
    page.compression = 1;
    page.cmap = std::vector<ilbmtest::Rgb>{{0, 0, 0}, {255, 255, 255}};
    page.pixels.assign(17, 1);
    ilbmtest::Page second = page;
    second.width = 40;
    second.pixels.assign(40, 0);
    return ilbmtest::Cat({ilbmtest::PageForm(page), ilbmtest::PageForm(second)});
}

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::Reset();
        testhost::PutFile("two.iff", TwoPages());
        file = HostOpen("two.iff", HOST_OPEN_BINARY, HOST_PERMIT_READ);
        ASSERT_GE(file, 0);
        std::memset(&info, 0xA5, sizeof info);
        request.fileHandle = file;
        request.fileInfo = &info;
        std::memset(untouched, 0xA5, sizeof untouched);
    }
    void TearDown() override {
        HostClose(file);
        EXPECT_EQ(testhost::Ledger(), "");
    }
    HostFile file = -1;
    FileInfo info;
    InfoRequest request{};
    uint8_t untouched[sizeof(FileInfo)];
};

TEST_F(InfoTest, WritesOnlyItsFields) {
    request.pageNumber = 0;
    ASSERT_EQ(fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(info.formatId, FLT_FORMAT_ILBM_MULTI);
    EXPECT_EQ(info.width, 17);
    EXPECT_EQ(info.imageSize, 4u);
    EXPECT_EQ(info.pageNumber, 1u);
    EXPECT_EQ(info.pageCount, 2u);
    EXPECT_STREQ(info.compressionName, "Run Length");
    // The host's own bytes: the reserved fields and the name's field beyond
    // its terminating zero.
    EXPECT_EQ(info.reserved0, int32_t(0xA5A5A5A5));
    EXPECT_EQ(std::memcmp(info.reserved8, untouched, sizeof info.reserved8), 0);
    EXPECT_EQ(info.reserved36, int32_t(0xA5A5A5A5));
    EXPECT_EQ(uint8_t(info.compressionName[11]), 0xA5);
    EXPECT_EQ(uint8_t(info.compressionName[19]), 0xA5);
}

TEST_F(InfoTest, ReadsFromTheStartWhereverTheHostLeftTheFile) {
    ASSERT_EQ(HostSeek(file, 30, HOST_SEEK_SET), 30);
    request.pageNumber = 2;
    ASSERT_EQ(fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.pageNumber, 2u);
}

TEST_F(InfoTest, LeavesTheFileOpenForTheHost) {
    ASSERT_EQ(fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(testhost::OpenHandles(), 1);
    ASSERT_EQ(HostSeek(file, 0, HOST_SEEK_SET), 0);
    uint8_t id[4];
    EXPECT_EQ(HostRead(file, id, 4), 4);
    EXPECT_EQ(std::memcmp(id, "CAT ", 4), 0);
    // And it answers again on the same handle.
    request.pageNumber = 2;
    EXPECT_EQ(fltInfo(&request), FLT_SUCCESS);
    EXPECT_EQ(info.width, 40);
}

TEST_F(InfoTest, NoStateBlockNoWork) {
    testhost::InjectFault(testhost::Call::Alloc, 1);
    EXPECT_EQ(fltInfo(&request), FLT_ERR_NO_MEMORY);
    EXPECT_TRUE(testhost::FaultFired());
    testhost::ClearFaults();
    EXPECT_EQ(std::memcmp(&info, untouched, sizeof info), 0);
    EXPECT_EQ(testhost::Calls(testhost::Call::Read), 0);
}

TEST_F(InfoTest, NotAnIlbmFile) {
    testhost::PutFile("two.iff", Bytes(64, 'x'));
    EXPECT_EQ(fltInfo(&request), FLT_ERR_FORMAT);
    EXPECT_EQ(std::memcmp(&info, untouched, sizeof info), 0);
}

}  // namespace
