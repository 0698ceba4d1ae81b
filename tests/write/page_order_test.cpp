// Page orders of multi-page files built with `ilbm encode --multi` and
// changed with `ilbm delete`, read back with `ilbm pages --json` and
// `ilbm decode --page`; the container's size field after every step. Pages
// are told apart by their widths (page "A" is 11 pixels wide, "B" 12, ...),
// and each page's pixels are checked too.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "write_support.h"

namespace writetest {
namespace {

struct Step {
    std::vector<std::string> args;  // after the command name; FILE stands for the container
};

class PageOrder : public testing::Test {
protected:
    ScratchDir dir;
    std::string file = dir.File("pages.iff");
    std::map<char, Image> pictures;

    // The picture of page `name`, written once as name.ppm.
    std::string Picture(char name) {
        if (!pictures.count(name)) {
            const int width = 11 + (name - 'A');
            // Different depths as well: 2, 16 and more than 256 colours.
            const int kind = (name - 'A') % 3;
            pictures[name] = kind == 2 ? NoisePicture(width, 20, uint32_t(name))
                                       : RandomPicture(width, 7, kind == 0 ? 2 : 16, uint32_t(name));
            WriteFile(dir.File(std::string(1, name) + ".ppm"), PnmBytes(pictures[name]));
        }
        return dir.File(std::string(1, name) + ".ppm");
    }

    RunResult Encode(char name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"encode", Picture(name), file, "--multi"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunIlbm(args);
    }

    void Build(const std::string &names) {
        for (const char name : names) {
            const RunResult run = Encode(name);
            ASSERT_EQ(run.status, 0) << run.err;
            ExpectSizeField();
        }
    }

    void ExpectSizeField() {
        const Bytes bytes = ReadFile(file);
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(SizeField(bytes), bytes.size() - 8) << "container size field";
        EXPECT_EQ(bytes.size() % 2, 0u);
    }

    // The pages in order, as names, checked by their pixels as well.
    std::string Order() {
        const RunResult run = RunIlbm({"pages", file, "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<long long> widths = JsonNumbers(run.out, "width");
        const std::vector<long long> numbers = JsonNumbers(run.out, "pageNumber");
        std::string order;
        for (size_t i = 0; i < widths.size(); ++i) {
            EXPECT_EQ(numbers.at(i), (long long)(i + 1));
            const char name = char('A' + (widths[i] - 11));
            order += name;
            const DecodeOutcome decoded = DecodeWithIlbm(dir, file, (long long)(i + 1));
            EXPECT_TRUE(decoded.image) << decoded.why;
            if (decoded.image && pictures.count(name)) {
                EXPECT_EQ(Difference(pictures[name], *decoded.image), "") << "page " << i + 1;
            }
        }
        return order;
    }
};

struct PlacementCase {
    const char *name;
    std::vector<std::string> option;  // of the encode of page D
    const char *expected;
};

TEST_F(PageOrder, AppendInsertReplace) {
    const std::vector<PlacementCase> cases = {
        {"append", {}, "ABCD"},
        {"insert before 1", {"--insert", "1"}, "DABC"},
        {"insert before 2", {"--insert", "2"}, "ADBC"},
        {"insert before 3", {"--insert", "3"}, "ABDC"},
        {"insert before the last", {"--insert", "last"}, "ABDC"},
        {"insert as page count + 1 appends", {"--insert", "4"}, "ABCD"},
        {"replace 1", {"--replace", "1"}, "DBC"},
        {"replace 2", {"--replace", "2"}, "ADC"},
        {"replace 3", {"--replace", "3"}, "ABD"},
        {"replace the last", {"--replace=last"}, "ABD"},
        {"uncompressed page", {"--uncompressed", "--insert", "2"}, "ADBC"},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        Build("ABC");
        const RunResult run = Encode('D', c.option);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        ExpectSizeField();
        EXPECT_EQ(Order(), c.expected);
    }
}

// Page numbers that name no page, and no place for one: the container is
// left byte for byte as it was.
TEST_F(PageOrder, PlacementsOutsideThePagesAreRefused) {
    Build("ABC");
    const Bytes before = ReadFile(file);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--insert", "0"}, "0"},    {{"--insert", "5"}, "5"},
        {{"--insert", "-1"}, "-1"},  {{"--replace", "0"}, "0"},
        {{"--replace", "4"}, "4"},   {{"--replace=-2"}, "-2"},
        {{"--replace", "2147483647"}, "2147483647"},
    };
    for (const auto &[option, page] : cases) {
        SCOPED_TRACE(option[0] + (option.size() > 1 ? " " + option[1] : ""));
        const RunResult run = Encode('D', option);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ilbm: " + file + ": there is no page " + page +
                               " (the file has 3 pages) (FLT_ERR_PAGE_NOT_FOUND, -310)\n");
        EXPECT_EQ(ReadFile(file), before);
    }
    for (const char *page : {"0", "4", "-1", "-5"}) {
        SCOPED_TRACE(std::string("delete ") + page);
        const RunResult run = RunIlbm({"delete", file, page});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ilbm: " + file + ": there is no page " + page +
                               " (the file has 3 pages) (FLT_ERR_PAGE_NOT_FOUND, -310)\n");
        EXPECT_EQ(ReadFile(file), before);
    }
}

// A missing file has no pages: inserting before page 1 makes a container of
// one page; any other place is refused and makes no file.
TEST_F(PageOrder, PlacementIntoAMissingFile) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"--insert", "1"}, true},
        {{"--insert", "last"}, false},
        {{"--insert", "2"}, false},
        {{"--replace", "1"}, false},
        {{"--replace", "last"}, false},
    };
    for (const auto &[option, made] : cases) {
        SCOPED_TRACE(option[0] + " " + option[1]);
        std::filesystem::remove(file);
        const RunResult run = Encode('B', option);
        if (!made) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "ilbm: " + file + ": there is no page " + option[1] +
                                   " (the file has 0 pages) (FLT_ERR_PAGE_NOT_FOUND, -310)\n");
            EXPECT_FALSE(Exists(file));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectSizeField();
        EXPECT_EQ(Order(), "B");
        const Bytes bytes = ReadFile(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CAT ");
    }
}

TEST_F(PageOrder, Delete) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"1", "BC"}, {"2", "AC"}, {"3", "AB"}, {"last", "AB"}};
    for (const auto &[page, expected] : cases) {
        SCOPED_TRACE(std::string("delete ") + page);
        std::filesystem::remove(file);
        Build("ABC");
        const RunResult run = RunIlbm({"delete", file, page});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        ExpectSizeField();
        EXPECT_EQ(Order(), expected);
    }
}

TEST_F(PageOrder, ASequenceOfChanges) {
    Build("AB");
    const std::vector<std::pair<std::vector<std::string>, const char *>> steps = {
        {{"encode", "C", "--insert", "1"}, "CAB"},
        {{"delete", "2"}, "CB"},
        {{"encode", "D", "--replace", "2"}, "CD"},
        {{"encode", "E"}, "CDE"},
        {{"delete", "1"}, "DE"},
        {{"encode", "F", "--insert", "2"}, "DFE"},
        {{"delete", "3"}, "DF"},
        {{"delete", "1"}, "F"},
    };
    for (const auto &[step, expected] : steps) {
        SCOPED_TRACE(step[0] + " " + step[1]);
        RunResult run;
        if (step[0] == "encode") {
            run = Encode(step[1][0], std::vector<std::string>(step.begin() + 2, step.end()));
        } else {
            run = RunIlbm({"delete", file, step[1]});
        }
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectSizeField();
        EXPECT_EQ(Order(), expected);
    }
}

struct DeleteRefusal {
    const char *page;
    int pages;  // in the container
    const char *tag;
};

TEST_F(PageOrder, DeleteRefusalsLeaveTheFileAlone) {
    const std::vector<DeleteRefusal> cases = {
        {"0", 3, "(FLT_ERR_PAGE_NOT_FOUND, -310)"},
        {"4", 3, "(FLT_ERR_PAGE_NOT_FOUND, -310)"},
        {"1", 1, "(FLT_ERR_ONLY_PAGE, -311)"},
        {"2", 1, "(FLT_ERR_PAGE_NOT_FOUND, -310)"},
    };
    for (const DeleteRefusal &c : cases) {
        SCOPED_TRACE(std::string("page ") + c.page + " of " + std::to_string(c.pages));
        std::filesystem::remove(file);
        Build(std::string("ABC").substr(0, size_t(c.pages)));
        const Bytes before = ReadFile(file);
        const RunResult run = RunIlbm({"delete", file, c.page});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.tag), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(file), before);
    }

    // Not a container at all, and no file.
    const std::string single = dir.File("single.iff");
    ASSERT_EQ(RunIlbm({"encode", Picture('A'), single}).status, 0);
    const Bytes before = ReadFile(single);
    RunResult run = RunIlbm({"delete", single, "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("(FLT_ERR_FORMAT, -9)"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(single), before);
    const std::string missing = dir.File("missing.iff");
    run = RunIlbm({"delete", missing, "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("(FLT_ERR_OPEN, -14)"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(missing));
    EXPECT_EQ(RunIlbm({"delete", single, "x"}).status, 2);
    EXPECT_EQ(RunIlbm({"delete", single}).status, 2);
}

TEST_F(PageOrder, PagesOfASinglePageFile) {
    const std::string single = dir.File("single.iff");
    ASSERT_EQ(RunIlbm({"encode", Picture('C'), single, "--uncompressed"}).status, 0);
    RunResult run = RunIlbm({"pages", single, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"pageNumber\":1,\"width\":13,\"height\":20,\"bitsPerPixel\":24,"
                       "\"compressionName\":\"No Compression\"}]\n");
    run = RunIlbm({"pages", single});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1: 13 x 20 pixels, 24 bits per pixel, \"No Compression\"\n");
}

// A file system that runs full while a page is inserted: the container is as
// it was and the command says it failed. The limit falls while the new page
// is written at the end of the file, or later, while the tail is moved to
// open the gap for it.
TEST_F(PageOrder, FullFileSystemDuringAnInsertLeavesTheContainerUnchanged) {
    Build("ABC");
    // The size of page F (24 planes) as a page of its own container.
    const std::string alone = dir.File("alone.iff");
    ASSERT_EQ(RunIlbm({"encode", Picture('F'), alone, "--multi", "--uncompressed"}).status, 0);
    const uint64_t pageSize = ReadFile(alone).size() - 12;
    const Bytes before = ReadFile(file);
    ASSERT_GT(pageSize, 200u);

    for (const uint64_t extra : {uint64_t(100), pageSize + 100}) {
        SCOPED_TRACE("limit " + std::to_string(extra) + " bytes above the container");
        RunOptions options;
        options.fileSizeLimit = before.size() + extra;
        const RunResult run = RunIlbm(
            {"encode", Picture('F'), file, "--multi", "--uncompressed", "--insert", "1"}, options);
        if (run.limitFailed) GTEST_SKIP() << "the file-size limit cannot be set here";
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(FLT_ERR_WRITE, -5)"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(file), before);
    }
    EXPECT_EQ(Order(), "ABC");
}

}  // namespace
}  // namespace writetest
