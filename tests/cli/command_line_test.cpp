// command_line_test.cpp - the command line of `ilbm`: exit statuses, which
// stream gets what, --page numbers, the JSON object and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

// A page of the given size whose colour numbers count up from 0.
Page CountingPage(int width, int height, int planes) {
    Page page = PageOf(width, height, planes, 1,
                       [&](int x, int y) { return uint32_t((y * width + x) % (1 << planes)); });
    std::vector<Rgb> colours;
    for (int i = 0; i < (1 << planes); ++i) colours.push_back({uint8_t(i * 40), uint8_t(i), 0});
    page.cmap = colours;
    return page;
}

Bytes SinglePage() { return PageForm(CountingPage(8, 4, 2)); }

// Three pages told apart by their widths 8, 16 and 24.
Bytes ThreePages() {
    return Cat({PageForm(CountingPage(8, 2, 1)), PageForm(CountingPage(16, 2, 1)),
                PageForm(CountingPage(24, 2, 1))});
}

bool HasUsage(const std::string &text) { return text.find("usage: ilbm") != std::string::npos; }

// A usage error is its reason on one line and a pointer to the help.
bool IsUsageError(const std::string &err) {
    const std::string tail = "\nsee 'ilbm --help'\n";
    return err.rfind("ilbm: ", 0) == 0 && err.size() > tail.size() &&
           err.compare(err.size() - tail.size(), tail.size(), tail) == 0 &&
           std::count(err.begin(), err.end(), '\n') == 2;
}

TEST_F(CliTest, ExitStatusAndStreamsFollowTheOutcome) {
    const std::string page = dir_.Put("page.iff", SinglePage());
    const std::string out = dir_.File("out.ppm");
    enum Usage { kNone, kOnStdout, kOnStderr };
    const struct {
        std::vector<std::string> args;
        int status;
        Usage usage;
        bool printsToStdout;
    } cases[] = {
        {{}, 2, kOnStderr, false},
        {{"--help"}, 0, kOnStdout, true},
        {{"help"}, 0, kOnStdout, true},
        {{"--version"}, 0, kNone, true},
        {{"info", "--help"}, 0, kOnStdout, true},
        {{"help", "info"}, 0, kOnStdout, true},
        {{"help", "frobnicate"}, 2, kOnStderr, false},
        {{"help", "info", "decode"}, 2, kOnStderr, false},
        {{"frobnicate", page}, 2, kOnStderr, false},
        {{"info"}, 2, kOnStderr, false},
        {{"info", page, page}, 2, kOnStderr, false},
        {{"info", page, "--verbose"}, 2, kOnStderr, false},
        {{"info", page, "--page"}, 2, kOnStderr, false},
        {{"info", page, "--page", "1", "--page", "2"}, 2, kOnStderr, false},
        {{"decode", page}, 2, kOnStderr, false},
        {{"decode", page, out, "--json"}, 2, kOnStderr, false},
        {{"decode", page, dir_.File("out.gif")}, 2, kOnStderr, false},
        {{"info", dir_.File("missing.iff")}, 1, kNone, false},
        {{"decode", dir_.File("missing.iff"), out}, 1, kNone, false},
        {{"info", page}, 0, kNone, true},
        {{"info", page, "--json"}, 0, kNone, true},
        {{"info", "--page=1", "--", page}, 0, kNone, true},
        {{"decode", page, out}, 0, kNone, false},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = RunIlbm(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(HasUsage(r.out), c.usage == kOnStdout);
        EXPECT_FALSE(HasUsage(r.err));
        EXPECT_EQ(IsUsageError(r.err), c.usage == kOnStderr) << r.err;
        EXPECT_EQ(!r.out.empty(), c.printsToStdout) << r.out;
        if (c.status == 0 && c.usage == kNone) {
            EXPECT_EQ(r.err, "");
        }
        if (c.status != 0) {
            EXPECT_EQ(r.err.rfind("ilbm: ", 0), 0u) << r.err;
        }
    }
}

// The help of one command is its own usage and options; the version is
// the project's.
TEST_F(CliTest, HelpOfACommandShowsThatCommand) {
    const struct {
        std::vector<std::string> args;
        std::string begins;
        std::string mentions;
    } cases[] = {
        {{"help", "decode"}, "usage: ilbm decode FILE OUT", "--page N"},
        {{"decode", "--help"}, "usage: ilbm decode FILE OUT", "--page N"},
        {{"encode", "-h"}, "usage: ilbm encode IN OUT", "--force"},
        {{"help", "delete"}, "usage: ilbm delete FILE N", "'last'"},
        {{"pages", "--help"}, "usage: ilbm pages FILE", "--json"},
        {{"--help"}, "usage: ilbm --help | --version | help COMMAND\n", "ilbm help COMMAND"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const RunResult r = RunIlbm(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.mentions), std::string::npos) << r.out;
        if (c.args[0] != "--help") {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') > 0 &&
                          r.out.find("usage: ilbm", 1) == std::string::npos,
                      true)
                << "only one command's usage: " << r.out;
        }
    }
    EXPECT_EQ(RunIlbm({"--version"}).out, "ilbm " ILBM_VERSION "\n");
}

// --page takes 1 to the page count, or `last`; any other number is refused
// before the page is read, and decode then writes nothing.
TEST_F(CliTest, PageNumbersAreOneToTheCountOrLast) {
    const std::string file = dir_.Put("three.iff", ThreePages());
    const struct {
        std::string page;
        int number;  // 0: refused
        int width;
    } cases[] = {
        {"1", 1, 8},   {"2", 2, 16},  {"+2", 2, 16},         {"3", 3, 24},
        {"last", 3, 24}, {"0", 0, 0},  {"-0", 0, 0},          {"4", 0, 0},
        {"-1", 0, 0},  {"-2", 0, 0},  {"2147483647", 0, 0}, {"-2147483648", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("--page " + c.page);
        const std::string out = dir_.File("page.ppm");
        std::filesystem::remove(out);
        const RunResult info = RunIlbm({"info", file, "--page", c.page, "--json"});
        const RunResult decode = RunIlbm({"decode", file, out, "--page=" + c.page});
        if (c.number == 0) {
            const std::string refusal = "ilbm: " + file + ": there is no page " +
                                        std::to_string(std::stoll(c.page)) +
                                        " (the file has 3 pages) (FLT_ERR_PAGE_NOT_FOUND, -310)\n";
            for (const RunResult &r : {info, decode}) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, refusal);
            }
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("\"width\":" + std::to_string(c.width) + ","), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("\"pageNumber\":" + std::to_string(c.number) + ","),
                  std::string::npos)
            << info.out;
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(ReadText(out).rfind("P6\n" + std::to_string(c.width) + " 2\n255\n", 0), 0u);
    }
    // A single-page file has page 1 only.
    const std::string single = dir_.Put("single.iff", SinglePage());
    const RunResult r = RunIlbm({"info", single, "--page", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ilbm: " + single +
                         ": there is no page 2 (the file has 1 page) (FLT_ERR_PAGE_NOT_FOUND, -310)\n");
}

TEST_F(CliTest, PageThatIsNotA32BitNumberIsAUsageError) {
    const std::string file = dir_.Put("three.iff", ThreePages());
    const std::string out = dir_.File("out.png");
    for (const std::string page : {"", "abc", "1x", "0x10", "1.0", " 1", "1 ", "++1", "+-1",
                                   "2147483648", "-2147483649", "4294967297",
                                   "99999999999999999999", "Last", "first"}) {
        SCOPED_TRACE("--page '" + page + "'");
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"info", file, "--page", page},
              std::vector<std::string>{"decode", file, out, "--page", page}}) {
            const RunResult r = RunIlbm(args);
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("--page"), std::string::npos) << r.err;
            EXPECT_TRUE(IsUsageError(r.err)) << r.err;
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(CliTest, JsonIsOneObjectWithExactlyTheInformationKeys) {
    Page ham = PageOf(320, 2, 6, 1, [](int, int) { return 0u; });
    ham.camg = 0x800;
    ham.cmap = std::vector<Rgb>(16, Rgb{1, 2, 3});
    const std::string hamFile = dir_.Put("ham.iff", PageForm(ham));
    const std::string catFile = dir_.Put("three.iff", ThreePages());
    const struct {
        std::vector<std::string> args;
        std::string json;
    } cases[] = {
        {{"info", hamFile, "--json"},
         "{\"formatId\":111,\"width\":320,\"height\":2,\"bitsPerPixel\":24,\"imageSize\":1920,"
         "\"compressionName\":\"Run Length + HAM6 \",\"rowOrder\":1,\"colourKind\":0,"
         "\"pageNumber\":1,\"pageCount\":1,\"planes\":6,\"masking\":0,\"transparentColour\":0,"
         "\"xAspect\":1,\"yAspect\":1,\"pageWidth\":320,\"pageHeight\":2,\"colourMapEntries\":16,"
         "\"displayMode\":2048,\"displayModeNames\":\"HAM\",\"monitor\":null,\"ham\":true,"
         "\"extraHalfBrite\":false,\"name\":null,\"author\":null,\"annotation\":null,"
         "\"copyright\":null,\"otherChunks\":\"\",\"ignoredBytes\":0}\n"},
        {{"info", "--json", catFile, "--page", "2"},
         "{\"formatId\":112,\"width\":16,\"height\":2,\"bitsPerPixel\":1,\"imageSize\":8,"
         "\"compressionName\":\"Run Length\",\"rowOrder\":1,\"colourKind\":0,"
         "\"pageNumber\":2,\"pageCount\":3,\"planes\":1,\"masking\":0,\"transparentColour\":0,"
         "\"xAspect\":1,\"yAspect\":1,\"pageWidth\":16,\"pageHeight\":2,\"colourMapEntries\":2,"
         "\"displayMode\":null,\"displayModeNames\":\"\",\"monitor\":null,\"ham\":false,"
         "\"extraHalfBrite\":false,\"name\":null,\"author\":null,\"annotation\":null,"
         "\"copyright\":null,\"otherChunks\":\"\",\"ignoredBytes\":0}\n"},
    };
    for (const auto &c : cases) {
        const RunResult r = RunIlbm(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.json);
        EXPECT_EQ(r.err, "");
    }
}

// A refusal names the file, says what is wrong and names the code, the same
// for info and for decode, and decode writes nothing.
TEST_F(CliTest, RefusalsNameTheFileTheFaultAndTheCode) {
    Bytes trailing = SinglePage();  // bytes that are no padding
    trailing.push_back('x');
    trailing.push_back(0);
    Bytes list = SinglePage();
    std::copy_n("LIST", 4, list.begin());
    const Bytes bmhd = Chunk("BMHD", BmhdData(8, 4, 2));
    const struct {
        std::string name;
        Bytes bytes;
        std::string sentence;
        std::string code;
    } cases[] = {
        {"trailing.iff", trailing,
         "the outer chunk's size does not match the file's length: it says " +
             std::to_string(trailing.size() - 10) + " bytes follow its header, but " +
             std::to_string(trailing.size() - 8) + " do",
         "(FLT_ERR_FORMAT, -9)"},
        {"picture.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0},
         "the file is not an IFF file (it begins with 'GIF8', not FORM or CAT)",
         "(FLT_ERR_FORMAT, -9)"},
        {"chunky.lbm", Form("PBM ", {bmhd}), "the file is an IFF FORM of type 'PBM ', not an ILBM picture",
         "(FLT_ERR_FORMAT, -9)"},
        {"list.iff", list, "the file is an IFF LIST, which is not supported",
         "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"nopages.iff", Cat({Form("PBM ", {bmhd}), Chunk("TEXT", {'n', 'o', 't', 'e'})}),
         "the container holds no ILBM page", "(FLT_ERR_NO_PAGES, -144)"},
        {"nobody.iff", Form("ILBM", {bmhd}), "the file has no pixel data (BODY)",
         "(FLT_ERR_FORMAT, -9)"},
        {"colours.iff", Form("ILBM", {Chunk("CMAP", Bytes(6, 9))}),
         "the file has no bitmap header (BMHD)", "(FLT_ERR_READ, -7)"},
        {"nobmhd.iff", Form("ILBM", {Chunk("CMAP", Bytes(6, 9)), Chunk("BODY", Bytes(8, 0))}),
         "the file has no bitmap header (BMHD)", "(FLT_ERR_READ, -7)"},
        {"wide.iff", Form("ILBM", {Chunk("BMHD", BmhdData(64001, 4, 1)), Chunk("BODY", {})}),
         "the width or height of the picture is too large", "(FLT_ERR_RANGE, -11)"},
        {"short.iff", Bytes{'F', 'O', 'R', 'M', 0, 0}, "the file could not be read or ends too early",
         "(FLT_ERR_READ, -7)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Put(c.name, c.bytes);
        const std::string out = dir_.File("out.png");
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"info", file}, std::vector<std::string>{"decode", file, out}}) {
            const RunResult r = RunIlbm(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ilbm: " + file + ": " + c.sentence + " " + c.code + "\n");
            EXPECT_FALSE(fs::exists(out));
        }
    }
    const RunResult missing = RunIlbm({"info", dir_.File("missing.iff")});
    EXPECT_EQ(missing.err, "ilbm: " + dir_.File("missing.iff") +
                               ": the file could not be opened for reading: No such file or "
                               "directory (FLT_ERR_OPEN_READ, -10)\n");
}

}  // namespace
}  // namespace clitest

namespace clitest {
namespace {

// A count of one takes the singular wherever the command prints a count.
TEST_F(CliTest, CountsOfOneAreInTheSingular) {
    Page page = CountingPage(8, 2, 1);
    page.cmap = std::vector<Rgb>{{1, 2, 3}};
    const std::string single = dir_.Put("one.iff", PageForm(page));
    const std::string album = dir_.Put("album.iff", Cat({PageForm(page)}));
    const std::string picture = dir_.File("one.ppm");
    ASSERT_EQ(RunIlbm({"decode", single, picture}).status, 0);

    RunResult r = RunIlbm({"pages", single});
    EXPECT_EQ(r.out, "1: 8 x 2 pixels, 1 bit per pixel, \"Run Length\"\n");
    r = RunIlbm({"info", single});
    EXPECT_NE(r.out.find("  colour map:   1 colour\n"), std::string::npos) << r.out;
    r = RunIlbm({"encode", picture, album});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": is a multi-page ILBM file of 1 page, which"), std::string::npos) << r.err;
    r = RunIlbm({"info", album, "--page", "2"});
    EXPECT_NE(r.err.find("there is no page 2 (the file has 1 page)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace clitest
