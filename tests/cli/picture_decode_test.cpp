// `ilbm decode` on the kinds the module refuses or cannot express, as a user
// runs it: the variant files against the peer their README names, damaged
// pixel data with --partial, alpha from masks and transparent colours with
// --transparent and --opaque, 16-bit output, and the pages of a LIST.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli_test.h"
#include "files/pnm.h"
#include "process/peers.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;
using namespace ilbmtest;

// The picture in a PPM or PAM file the command wrote: samples scaled to 8
// bits, alpha (PAM) apart.
struct Written {
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::string tuple;
    Bytes samples;  // 8-bit, depth a pixel
};

Written ReadPam(const std::string &path) {
    const Bytes bytes = testproc::ReadFile(path);
    Written w;
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return w;
    std::istringstream header(text.substr(3, end - 3));
    for (std::string key; header >> key;) {
        if (key == "WIDTH") header >> w.width;
        if (key == "HEIGHT") header >> w.height;
        if (key == "DEPTH") header >> w.depth;
        if (key == "MAXVAL") header >> w.maxval;
        if (key == "TUPLTYPE") header >> w.tuple;
    }
    const size_t wide = w.maxval > 255 ? 2 : 1;
    for (size_t i = end + 7; i + wide <= bytes.size(); i += wide) {
        const unsigned v = wide == 2 ? unsigned(bytes[i]) << 8 | bytes[i + 1] : bytes[i];
        w.samples.push_back(uint8_t((v * 255u + unsigned(w.maxval) / 2) / unsigned(w.maxval)));
    }
    return w;
}

// The variant files through the command, as PPM files (the colours), equal
// to the peer's pixels.
TEST_F(CliTest, VariantFilesShowAsTheirPeerShowsThem) {
    const std::string corpus = ILBM_CORPUS_DIR;
    if (!fs::is_directory(corpus + "/variants"))
        return testproc::ReportMissing("corpus folder " + corpus + "/variants is absent");
    const struct {
        const char *file;
        bool netpbm;  // else ffmpeg
        int maxval;   // of the PPM the command writes
    } cases[] = {
        {"variants/aga_pchg_amiga_16cl.iff", true, 255},
        {"variants/ocs_pchg_amiga_64cl.iff", true, 255},
        {"variants/sham-16x4-ham6.ilbm", true, 255},
        {"variants/ham5.iff", false, 255},
        {"variants/ps_testcard_cmyk.iff", true, 255},
        {"variants/meta_rgba.iff", false, 255},
        {"variants/sv5_testcard_rgb16.iff", true, 65535},
        {"variants/sv5_testcard_rgb_rgb8.iff", true, 255},
        {"variants/sv5_unc_rgb8_deep.iff", false, 255},
        {"variants/testcard_acbm.iff", false, 255},
        {"variants/testcard_pbm.iff", true, 255},
        {"variants/testcard_rlepbm.iff", true, 255},
        {"variants/sample-ilbm-4bit-compressed-atari.iff", false, 255},
        {"stone_circle.lbm", true, 255},
        {"rt64.iff", false, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = corpus + "/" + c.file;
        const std::string out = dir_.File("shown.ppm");
        const RunResult r = RunIlbm({"decode", file, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string why;
        const std::optional<Image> ours = ParsePnm(testproc::ReadFile(out), &why);
        ASSERT_TRUE(ours) << why;
        EXPECT_EQ(ours->maxval, c.maxval);
        if (c.netpbm ? !testproc::HaveNetpbm() : !testproc::HaveFfmpeg()) {
            testproc::ReportMissing(c.netpbm ? "netpbm" : "ffmpeg");
            continue;
        }
        const testproc::DecodeOutcome theirs =
            c.netpbm ? testproc::DecodeWithNetpbm(dir_, file)
                     : testproc::DecodeWithFfmpeg(dir_, file, ours->width, ours->height);
        ASSERT_TRUE(theirs.image) << theirs.why;
        EXPECT_EQ(Difference(*theirs.image, *ours), "");
    }
}

std::vector<Rgb> Colours() { return {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}}; }

Page Stripes(int width, int height) {
    Page page = PageOf(width, height, 2, 1, [](int x, int y) { return uint32_t(x + y) % 3 + 1; });
    page.cmap = Colours();
    return page;
}

// A page whose pixel data ends after 3 of its 6 rows: --partial writes them
// and colour 0 below, says at which row the data broke and exits 0; without
// it the decode is refused.
TEST_F(CliTest, PartialWritesTheRowsBeforeTheDamage) {
    Page page = Stripes(8, 6);
    page.compression = 0;
    const Bytes body = BodyData(page);
    const Bytes cut(body.begin(), body.begin() + ptrdiff_t(body.size() / 2));
    const std::string file = dir_.Put(
        "cut.iff", Form("ILBM", {Chunk("BMHD", BmhdData(8, 6, 2)), Chunk("CMAP", CmapData(Colours())),
                                 Chunk("BODY", cut)}));
    for (const char *name : {"out.ppm", "out.pam"}) {
        SCOPED_TRACE(name);
        const std::string out = dir_.File(name);
        EXPECT_EQ(RunIlbm({"decode", file, out}).status, 1);
        EXPECT_FALSE(fs::exists(out));
        const RunResult r = RunIlbm({"decode", file, out, "--partial"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "ilbm: " + file +
                             ": warning: the pixel data of page 1 breaks at row 4 of 6: the rows "
                             "from there on are colour 0 (FLT_ERR_NO_DATA, -15)\n");
        const Bytes written = testproc::ReadFile(out);
        const Bytes rows(written.end() - 8 * 6 * 3, written.end());
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Rgb c = Colours()[y < 3 ? size_t((x + y) % 3 + 1) : 0];
                const size_t i = size_t(y * 8 + x) * 3;
                ASSERT_EQ((Rgb{rows[i], rows[i + 1], rows[i + 2]}), c) << "x=" << x << " y=" << y;
            }
        }
    }
}

// Alpha: a mask plane always, a transparent colour for a brush, either one
// forced with --transparent or --opaque; a PPM holds no alpha and refuses
// --transparent.
TEST_F(CliTest, AlphaFromMasksAndTransparentColours) {
    Page masked = Stripes(8, 2);
    masked.masking = 1;
    masked.mask.assign(16, 1);
    masked.mask[3] = 0;
    Page coloured = Stripes(8, 2);
    coloured.masking = 2;
    Bytes fullScreen = PageForm(coloured);
    fullScreen[20 + 13] = 2;  // transparent colour 2
    Bytes brush = fullScreen;
    brush[20 + 17] = 100;  // on a page 100 pixels wide
    const std::string maskFile = dir_.Put("mask.iff", PageForm(masked));
    const std::string screenFile = dir_.Put("screen.iff", fullScreen);
    const std::string brushFile = dir_.Put("brush.iff", brush);
    const struct {
        const char *name;
        std::string file;
        const char *flag;
        int depth;         // of the PAM: 3 without alpha, 4 with
        int transparent;   // pixels of alpha 0
    } cases[] = {
        {"mask plane", maskFile, "", 4, 1},
        {"mask plane, --opaque", maskFile, "--opaque", 3, 0},
        {"full-screen picture", screenFile, "", 3, 0},
        {"full-screen picture, --transparent", screenFile, "--transparent", 4, 6},
        {"brush", brushFile, "", 4, 6},
        {"brush, --opaque", brushFile, "--opaque", 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.File("out.pam");
        std::vector<std::string> args{"decode", c.file, out};
        if (*c.flag != 0) args.push_back(c.flag);
        const RunResult r = RunIlbm(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Written w = ReadPam(out);
        ASSERT_EQ(w.depth, c.depth);
        EXPECT_EQ(w.tuple, c.depth == 4 ? "RGB_ALPHA" : "RGB");
        int transparent = 0;
        for (size_t i = 3; c.depth == 4 && i < w.samples.size(); i += 4) transparent += w.samples[i] == 0;
        EXPECT_EQ(transparent, c.transparent);
    }
    const RunResult refused = RunIlbm({"decode", brushFile, dir_.File("out.ppm"), "--transparent"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(RunIlbm({"decode", brushFile, dir_.File("out.png"), "--transparent", "--opaque"}).status, 2);
}

// A page of 48 planes gives a PNG and a PPM of 16 bits a sample, or of 8
// with --depth 8; a page of 8-bit colours gives 16 bits with --depth 16.
TEST_F(CliTest, SixteenBitsWhereThePictureHasThem) {
    const auto bit = [](int x, int y, int plane) { return ((x * 977 + y * 131) >> (plane % 16) & 1) != 0; };
    const std::string deep = dir_.Put(
        "deep.iff", Form("ILBM", {Chunk("BMHD", BmhdData(5, 3, 48, 0, 1)),
                                  Chunk("BODY", PlanarBodyData(5, 3, 48, bit, true))}));
    const std::string mapped = dir_.Put("mapped.iff", PageForm(Stripes(5, 3)));
    const struct {
        std::string file;
        const char *depth;
        int pngBits, pngType;
        std::string ppmMaxval;
    } cases[] = {
        {deep, "", 16, 2, "65535"},
        {deep, "8", 8, 2, "255"},
        {mapped, "", 2, 3, "255"},
        {mapped, "16", 16, 2, "65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " --depth " + c.depth);
        const std::string png = dir_.File("out.png"), ppm = dir_.File("out.ppm");
        for (const std::string &out : {png, ppm}) {
            std::vector<std::string> args{"decode", c.file, out};
            if (*c.depth != 0) args.insert(args.end(), {"--depth", c.depth});
            const RunResult r = RunIlbm(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string header = ReadText(png).substr(0, 26);
        ASSERT_EQ(header.size(), 26u);
        EXPECT_EQ(int(uint8_t(header[24])), c.pngBits);
        EXPECT_EQ(int(uint8_t(header[25])), c.pngType);
        EXPECT_EQ(ReadText(ppm).rfind("P6\n5 3\n" + c.ppmMaxval + "\n", 0), 0u);
    }
}

// The pages of a LIST, one sharing the PROP's header and colours, decoded
// with --all.
TEST_F(CliTest, PagesOfAListWithAProp) {
    const Page first = Stripes(6, 2);
    Page second = Stripes(6, 2);
    second.pixels.assign(12, 3);
    const Bytes list = List(
        "ILBM", {Prop("ILBM", {Chunk("BMHD", BmhdData(6, 2, 2, 0, 1)), Chunk("CMAP", CmapData(Colours()))}),
                 Form("ILBM", {Chunk("BODY", BodyData(first))}), Form("ILBM", {Chunk("BODY", BodyData(second))})});
    const std::string file = dir_.Put("list.iff", list);
    const RunResult r = RunIlbm({"decode", file, dir_.File("page.ppm"), "--all"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int page = 1; page <= 2; ++page) {
        const std::optional<Image> got =
            ParsePnm(testproc::ReadFile(dir_.File("page-" + std::to_string(page) + ".ppm")));
        ASSERT_TRUE(got) << page;
        for (int i = 0; i < 12; ++i) {
            const Rgb c = Colours()[page == 1 ? size_t((i % 6 + i / 6) % 3 + 1) : 3];
            ASSERT_EQ((Rgb{got->rgb[3 * size_t(i)], got->rgb[3 * size_t(i) + 1], got->rgb[3 * size_t(i) + 2]}), c)
                << "page " << page << " pixel " << i;
        }
    }
}

// A CAT of ILBM and PBM pages: decode --all numbers the ILBMs first, as
// `ilbm pages` does, then the PBM; --page N writes what --all wrote as N.
TEST_F(CliTest, DecodeAllNumbersTheModulesPagesFirst) {
    const Bytes album = Cat({PbmForm(Stripes(4, 2)), PageForm(Stripes(6, 2)), PageForm(Stripes(8, 2))});
    const std::string file = dir_.Put("mixed.iff", album);
    const RunResult pages = RunIlbm({"pages", file});
    ASSERT_EQ(pages.status, 0) << pages.err;
    EXPECT_EQ(std::count(pages.out.begin(), pages.out.end(), '\n'), 2);
    const RunResult all = RunIlbm({"decode", file, dir_.File("page.ppm"), "--all"});
    ASSERT_EQ(all.status, 0) << all.err;
    const int widths[] = {6, 8, 4};
    for (int page = 1; page <= 3; ++page) {
        const std::string written = dir_.File("page-" + std::to_string(page) + ".ppm");
        const std::optional<Image> got = ParsePnm(testproc::ReadFile(written));
        ASSERT_TRUE(got) << page;
        EXPECT_EQ(got->width, widths[page - 1]) << "page " << page;
        const std::string one = dir_.File("one.ppm");
        ASSERT_EQ(RunIlbm({"decode", file, one, "--page", std::to_string(page)}).status, 0);
        EXPECT_EQ(testproc::ReadFile(one), testproc::ReadFile(written)) << "page " << page;
    }
    EXPECT_FALSE(fs::exists(dir_.File("page-4.ppm")));
}

// chunks walks a LIST with its PROP; info names the kind of a page the
// module does not read, and the colour cycling ranges of a page.
TEST_F(CliTest, ChunksAndInfoOfTheKindsBeyondTheModule) {
    const Page page = Stripes(6, 2);
    const Bytes prop = Prop("ILBM", {Chunk("BMHD", BmhdData(6, 2, 2, 0, 1)), Chunk("CMAP", CmapData(Colours()))});
    const Bytes form = Form("ILBM", {Chunk("BODY", BodyData(page))});
    const std::string list = dir_.Put("list.iff", List("ILBM", {prop, form}));
    RunResult r = RunIlbm({"chunks", list});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {"         0         ", "  LIST ILBM\n", "    PROP ILBM\n", "      BMHD\n",
                             "      CMAP\n", "    FORM ILBM", "      BODY\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;

    Page chunky = Stripes(6, 2);
    chunky.planes = 8;
    chunky.chunksAfterBmhd.push_back(
        Chunk("CRNG", {0, 0, 0x20, 0, 0, 3, 1, 3}));  // 30 steps a second, downwards
    const std::string pbm = dir_.Put("chunky.lbm", PbmForm(chunky));
    r = RunIlbm({"info", pbm});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {"  size:         6 x 2 pixels\n", "  kind:         PBM\n",
                             "  cycling:      CRNG: colours 1 to 3, 30.00 steps a second, downwards\n",
                             "  module:       does not read this page (FLT_ERR_FORMAT, -9)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    r = RunIlbm({"info", pbm, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"kind\":\"PBM\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"cycling\":[{\"id\":\"CRNG\",\"low\":1,\"high\":3,\"active\":true,"
                         "\"reverse\":true,\"stepsPerSecond\":30.00}]"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace clitest
