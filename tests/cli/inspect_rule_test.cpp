// inspect_rule_test.cpp - the inspect library takes the chunks the module
// takes: on the crafted files of crafted_pages.h, what fltInfo says and what
// the library says of the same page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "brontal.h"
#include "files/crafted_pages.h"
#include "ilbm_inspect.h"
#include "process/process.h"

namespace {

using namespace ilbmtest;

class InspectRule : public ::testing::TestWithParam<CraftedPage> {
protected:
    testproc::ScratchDir dir_{"ilbm-inspect"};
};

TEST_P(InspectRule, TakesTheChunksTheModuleTakes) {
    const CraftedPage &c = GetParam();
    const std::string path = dir_.Put(c.name + ".iff", c.file);

    FileInfo info{};
    InfoRequest ask{};
    const HostFile file = HostOpen(path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    ASSERT_GE(file, 0);
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = uint32_t(c.page);
    const int32_t described = fltInfo(&ask);
    HostClose(file);
    ASSERT_EQ(described, c.result);
    if (described == FLT_SUCCESS) {
        EXPECT_EQ(info.pageCount, uint32_t(c.pageCount));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    }

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    IlbmLayout layout;
    ASSERT_EQ(IlbmInspectLayout(fd, &layout), FLT_SUCCESS);
    EXPECT_EQ(layout.pageCount, c.pageCount);
    IlbmPageChunks chunks;
    const int32_t found = IlbmFindPageChunks(fd, c.page, &chunks);
    EXPECT_EQ(found, described == FLT_SUCCESS ? FLT_SUCCESS : c.result);
    IlbmPageFacts facts;
    ASSERT_EQ(IlbmInspectPage(fd, c.page, &facts), FLT_SUCCESS);
    close(fd);
    EXPECT_EQ(facts.pageCount, c.pageCount);
    EXPECT_EQ(facts.hasBitmapHeader != 0, c.width > 0);
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.height);
    EXPECT_EQ(facts.colourMapEntries, c.colourMapEntries);
    EXPECT_EQ(facts.hasDisplayMode && (facts.displayMode & ILBM_MODE_HAM) != 0, c.ham);
    EXPECT_EQ(IlbmIsExtraHalfBrite(&facts), c.extraHalfBrite ? 1 : 0);

    // The command says the same.
    const testproc::RunResult r =
        testproc::RunIlbm({"info", path, "--page", std::to_string(c.page), "--json"});
    ASSERT_EQ(r.status, described == FLT_SUCCESS ? 0 : 1) << r.err;
    if (described != FLT_SUCCESS) return;
    const auto has = [&](const std::string &field) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
    };
    has("\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
        ",\"bitsPerPixel\":" + std::to_string(c.bitsPerPixel) + ",");
    has("\"pageNumber\":" + std::to_string(c.page) + ",\"pageCount\":" +
        std::to_string(c.pageCount) + ",");
    has("\"colourMapEntries\":" +
        (c.colourMapEntries < 0 ? std::string("null") : std::to_string(c.colourMapEntries)) + ",");
    has(std::string("\"ham\":") + (c.ham ? "true" : "false") + ",\"extraHalfBrite\":" +
        (c.extraHalfBrite ? "true" : "false"));
}

// A FORM inside a page is no second page; a CAT member FORM of size 0 that
// the module takes for a page is one, in every listing.
TEST(InspectPages, ListingsLabelThePagesTheModuleCounts) {
    testproc::ScratchDir dir{"ilbm-inspect"};
    Page inner = PageOf(2, 1, 1, 1);
    inner.chunksAfterBody = {Form("ILBM", {Chunk("BMHD", BmhdData(1, 1, 1))})};
    const std::string single = dir.Put("nested.iff", PageForm(inner));
    testproc::RunResult r = testproc::RunIlbm({"chunks", single});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FORM ILBM  (page 1)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(page 1)"), r.out.rfind("(page 1)")) << r.out;

    for (const CraftedPage &c : CraftedPages()) {
        if (c.name != "empty-form-then-ilbm") continue;
        const std::string path = dir.Put("empty.iff", c.file);
        r = testproc::RunIlbm({"chunks", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  FORM  (page 2)\n"), std::string::npos) << r.out;
        r = testproc::RunIlbm({"pages", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1: 3 x 2 pixels, 1 bit per pixel, \"Run Length\"\n"
                         "2: 2 x 1 pixels, 1 bit per pixel, \"Run Length\"\n");
        r = testproc::RunIlbm({"info", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  page:         1 of 2\n"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Crafted, InspectRule, ::testing::ValuesIn(CraftedPages()),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// `ilbm pages` describes each crafted page of a container as fltInfo does.
TEST(InspectPages, PagesListsEachCraftedPageAsTheModuleReadsIt) {
    testproc::ScratchDir dir{"ilbm-inspect"};
    std::vector<Bytes> members;
    std::string expected;
    for (const CraftedPage &c : CraftedPages()) {
        if (c.result != FLT_SUCCESS || c.pageCount != 1) continue;
        members.push_back(Bytes(c.file.begin(), c.file.end()));
        expected += std::to_string(members.size()) + ": " + std::to_string(c.width) + " x " +
                    std::to_string(c.height) + " pixels, " + std::to_string(c.bitsPerPixel) +
                    (c.bitsPerPixel == 1 ? " bit" : " bits") + " per pixel, \"" +
                    (c.ham ? (c.bitsPerPixel == 24 ? "Run Length + HAM6 " : "") : "Run Length") +
                    "\"\n";
    }
    const testproc::RunResult r = testproc::RunIlbm({"pages", dir.Put("album.iff", Cat(members))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

// One walk lists every page with its chunks, as the layout counts them.
TEST(InspectPages, OneWalkListsEveryPage) {
    testproc::ScratchDir dir{"ilbm-inspect"};
    std::vector<Bytes> members;
    for (int i = 1; i <= 40; ++i) members.push_back(PageForm(PageOf(i, 1, 1, 1)));
    members.insert(members.begin() + 3, Chunk("JUNK", Bytes(5, 1)));
    const std::string path = dir.Put("album.iff", Cat(members));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<IlbmPageChunks> pages;
    const auto take = [](const IlbmPageChunks *page, void *user) -> int32_t {
        static_cast<std::vector<IlbmPageChunks> *>(user)->push_back(*page);
        return FLT_SUCCESS;
    };
    ASSERT_EQ(IlbmWalkPages(fd, take, &pages), FLT_SUCCESS);
    ASSERT_EQ(pages.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(pages[i].pageNumber, i + 1);
        EXPECT_EQ(pages[i].result, FLT_SUCCESS);
        EXPECT_EQ(pages[i].bitmapHeader[1], i + 1) << "width";
        IlbmPageChunks one;
        ASSERT_EQ(IlbmFindPageChunks(fd, i + 1, &one), FLT_SUCCESS);
        EXPECT_EQ(one.bodyOffset, pages[i].bodyOffset);
        EXPECT_GT(one.bodyOffset, one.bmhdOffset);
        EXPECT_GT(one.bmhdOffset, one.formOffset);
    }
    IlbmPageChunks none;
    EXPECT_EQ(IlbmFindPageChunks(fd, 41, &none), FLT_ERR_PAGE_NOT_FOUND);
    EXPECT_EQ(IlbmFindPageChunks(fd, 0, &none), FLT_ERR_PAGE_NOT_FOUND);
    close(fd);
}

}  // namespace
