// contents_test.cpp - what `ilbm info` and `ilbm chunks` say is in a file,
// on crafted files and on the corpus, and the inspect library they use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brontal.h"
#include "cli_test.h"
#include "files/pnm.h"
#include "ilbm_inspect.h"
#include "process/peers.h"

namespace clitest {
namespace {

using namespace ilbmtest;
namespace fs = std::filesystem;

// A page with everything info shows: 6 planes, extra-half-brite and
// interlaced on a PAL monitor, a transparent colour, non-square pixels, a
// page larger than the picture, text chunks and colour cycling.
Bytes RichPage() {
    Page page = PageOf(8, 2, 6, 1, [](int x, int y) { return uint32_t(x + 8 * y); });
    Bytes bmhd = BmhdData(8, 2, 6, 2, 1);
    bmhd[13] = 5;              // transparent colour
    bmhd[14] = 20;             // x aspect
    bmhd[15] = 11;             // y aspect
    bmhd[16] = 1, bmhd[17] = 64;  // page width 320
    bmhd[18] = 0, bmhd[19] = 200;
    return Form("ILBM", {Chunk("BMHD", bmhd), Chunk("NAME", {'D', 'u', 'n', 'e', 's'}),
                         Chunk("AUTH", {'A', 'n', 'n', 'e'}), Chunk("(c) ", {'1', '9', '8', '9'}),
                         Chunk("ANNO", {'f', 'i', 'r', 's', 't', 0}), Chunk("CMAP", CmapData(std::vector<Rgb>(32, Rgb{1, 2, 3}))),
                         Chunk("CAMG", CamgData(0x21084)), Chunk("CRNG", Bytes(8, 0)),
                         Chunk("DPPS", Bytes(3, 0)), Chunk("BODY", BodyData(page)),
                         Chunk("ANNO", {'s', 'e', 'c', 'o', 'n', 'd'})});
}

TEST_F(CliTest, InfoSaysWhatThePageHolds) {
    const std::string file = dir_.Put("rich.iff", RichPage());
    RunResult r = RunIlbm({"info", file});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string line : {
             "  planes:       6 (extra-half-brite: colours 32 to 63 are 0 to 31 at half brightness)\n",
             "  masking:      2 (transparent colour 5)\n",
             "  pixel aspect: 20 : 11 (pixels wider than tall)\n",
             "  page size:    320 x 200 pixels\n",
             "  colour map:   32 colours\n",
             "  display mode: 0x21084: EHB, LACE; PAL monitor\n",
             "  name:         \"Dunes\"\n",
             "  author:       \"Anne\"\n",
             "  annotation:   \"first|second\"\n",
             "  copyright:    \"1989\"\n",
             "  other chunks: NAME, AUTH, (c) , ANNO, CRNG, DPPS, ANNO\n",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    }
    r = RunIlbm({"info", file, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"formatId\":111,\"width\":8,\"height\":2,\"bitsPerPixel\":6,\"imageSize\":16,"
              "\"compressionName\":\"Run Length\",\"rowOrder\":1,\"colourKind\":0,\"pageNumber\":1,"
              "\"pageCount\":1,\"planes\":6,\"masking\":2,\"transparentColour\":5,\"xAspect\":20,"
              "\"yAspect\":11,\"pageWidth\":320,\"pageHeight\":200,\"colourMapEntries\":32,"
              "\"displayMode\":135300,\"displayModeNames\":\"EHB,LACE\",\"monitor\":\"PAL\","
              "\"ham\":false,\"extraHalfBrite\":true,\"name\":\"Dunes\",\"author\":\"Anne\","
              "\"annotation\":\"first\\u000asecond\",\"copyright\":\"1989\","
              "\"otherChunks\":\"NAME,AUTH,(c) ,ANNO,CRNG,DPPS,ANNO\",\"ignoredBytes\":0}\n");
}

TEST_F(CliTest, ChunksListsEveryChunkByLevel) {
    const Bytes page = PageForm(PageOf(8, 2, 1, 0, [](int, int) { return 0u; }));
    const Bytes file = Cat({Chunk("ANNO", {'a'}), page, Form("8SVX", {Chunk("VHDR", Bytes(20, 0))})});
    const std::string path = dir_.Put("album.iff", file);
    const RunResult r = RunIlbm({"chunks", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "    offset       size  chunk\n"
              "         0        " + std::to_string(file.size() - 8) + "  CAT  ILBM\n"
              "        12          1    ANNO\n"
              "        22         " + std::to_string(page.size() - 8) + "    FORM ILBM  (page 1)\n"
              "        34         20      BMHD\n"
              "        62          4      BODY\n"
              "        74         32    FORM 8SVX\n"
              "        86         20      VHDR\n");
    EXPECT_EQ(r.err, "");

    // A chunk that claims more than its container holds, and bytes after the
    // outer chunk.
    Bytes cut = PageForm(PageOf(8, 2, 1, 0, [](int, int) { return 0u; }));
    cut[cut.size() - 5] = 99;  // the last chunk, BODY, of size 99: past the FORM
    cut.push_back('x');
    const RunResult c = RunIlbm({"chunks", dir_.Put("cut.iff", cut)});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("BODY  (cut short: it runs past the end of what holds it)\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("         1  (bytes after the outer chunk)\n"), std::string::npos) << c.out;

    const RunResult gif = RunIlbm({"chunks", dir_.Put("a.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0})});
    EXPECT_EQ(gif.status, 1);
    EXPECT_NE(gif.err.find("not an IFF file (it begins with 'GIF8'"), std::string::npos) << gif.err;
}

// The corpus README's display modes, colour-map sizes and other chunks.
TEST_F(CliTest, InfoAndChunksShowTheCorpusFiles) {
    if (!fs::is_directory(ILBM_CORPUS_DIR))
        return testproc::ReportMissing(std::string("corpus folder ") + ILBM_CORPUS_DIR + " is absent");
    const struct {
        const char *file;
        const char *camg;  // "" without CAMG
        int colours;       // -1 without CMAP
        const char *others;
    } cases[] = {
        {"amiga_lagoon.iff", "0x39024", 256, "ANNO,CRNG"},
        {"clipper.iff", "0x11084", 64, "DPPS"},
        {"enterprise.iff", "0x29004", 16, "DPPS,CRNG,CRNG,CRNG,CRNG"},
        {"fashion.iff", "0x800", 16, ""},
        {"glass.iff", "0x4804", 32, ""},
        {"ilbm8lores.iff", "0x0", 8, ""},
        {"king_tut.iff", "0x4000", 32, "DPPS,CRNG,CRNG,CRNG,CRNG,CRNG,CRNG"},
        {"next_gen.iff", "0x6004", 32, ""},
        {"ref.iff", "0x0", -1, ""},
        {"room.iff", "0x4804", 32, ""},
        {"rt32.iff", "0x4000", 32, ""},
        {"rt64.iff", "0x4080", 64, ""},
        {"spock.iff", "", 16, ""},
        {"starflight.iff", "", 32, "DPPV,CRNG,CRNG,CRNG,CRNG"},
        {"tng.iff", "0x21800", 226, "DPXT,DPPS"},
        {"tos.iff", "0x21800", 224, "DPXT,DPPS"},
        {"worldmap.iff", "0x11000", 32, "NAME,(c) ,DPPS,TINY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = std::string(ILBM_CORPUS_DIR) + "/" + c.file;
        const RunResult json = RunIlbm({"info", file, "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const std::string mode =
            *c.camg ? std::to_string(std::stoul(c.camg, nullptr, 16)) : std::string("null");
        EXPECT_NE(json.out.find(",\"displayMode\":" + mode + ","), std::string::npos) << json.out;
        const std::string colours = c.colours < 0 ? "null" : std::to_string(c.colours);
        EXPECT_NE(json.out.find(",\"colourMapEntries\":" + colours + ","), std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find(",\"otherChunks\":\"" + std::string(c.others) + "\","),
                  std::string::npos)
            << json.out;

        const RunResult words = RunIlbm({"info", file});
        ASSERT_EQ(words.status, 0) << words.err;
        EXPECT_NE(words.out.find(std::string("  display mode: ") + (*c.camg ? c.camg : "none")),
                  std::string::npos)
            << words.out;

        // chunks lists the page's chunks in the same order.
        const RunResult chunks = RunIlbm({"chunks", file});
        ASSERT_EQ(chunks.status, 0) << chunks.err;
        std::string listed;
        size_t at = 0;
        while ((at = chunks.out.find("\n", at)) != std::string::npos && at + 1 < chunks.out.size()) {
            const std::string line = chunks.out.substr(at + 1, chunks.out.find('\n', at + 1) - at - 1);
            ++at;
            // Level 1: two blanks of indent after the 23 columns of numbers.
            if (line.size() < 29 || line.compare(23, 2, "  ") != 0 || line[25] == ' ') continue;
            const std::string id = line.substr(25, 4);
            if (id == "BMHD" || id == "CMAP" || id == "CAMG" || id == "BODY") continue;
            listed += (listed.empty() ? "" : ",") + id;
        }
        EXPECT_EQ(listed, c.others) << chunks.out;
    }
}

// rt64.iff (extra-half-brite with a full 64-entry map) shows as ffmpeg
// shows it, and with --raw-palette as netpbm reads it; porsche930.iff is
// read past its padding as netpbm reads it, while the module refuses it.
TEST_F(CliTest, CorpusFilesShowAsTheAmigaShowedThem) {
    if (!fs::is_directory(ILBM_CORPUS_DIR))
        return testproc::ReportMissing(std::string("corpus folder ") + ILBM_CORPUS_DIR + " is absent");
    const std::string rt64 = std::string(ILBM_CORPUS_DIR) + "/rt64.iff";
    const std::string porsche = std::string(ILBM_CORPUS_DIR) + "/porsche930.iff";

    HostFile handle = HostOpen(porsche.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    ASSERT_GE(handle, 0);
    FileInfo info{};
    InfoRequest ask{};
    ask.fileHandle = handle;
    ask.fileInfo = &info;
    ask.pageNumber = 1;
    EXPECT_EQ(fltInfo(&ask), FLT_ERR_FORMAT);
    HostClose(handle);

    const RunResult decode = RunIlbm({"decode", porsche, dir_.File("porsche.ppm")});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "ilbm: " + porsche + ": ignoring 92 bytes after the picture\n");
    const RunResult shown = RunIlbm({"decode", rt64, dir_.File("rt64.ppm")});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const RunResult stored = RunIlbm({"decode", rt64, dir_.File("rt64-raw.ppm"), "--raw-palette"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    const auto ours = [&](const std::string &name) {
        return ParsePnm(testproc::ReadFile(dir_.File(name))).value_or(Image{});
    };
    EXPECT_NE(ours("rt64.ppm"), ours("rt64-raw.ppm"));

    if (testproc::HaveFfmpeg()) {
        const testproc::DecodeOutcome ffmpeg = testproc::DecodeWithFfmpeg(dir_, rt64, 320, 256);
        ASSERT_TRUE(ffmpeg.image) << ffmpeg.why;
        EXPECT_EQ(Difference(*ffmpeg.image, ours("rt64.ppm")), "") << "rt64.iff against ffmpeg";
    } else {
        testproc::ReportMissing("ffmpeg is not on PATH: rt64.iff not compared");
    }
    if (!testproc::HaveNetpbm()) return testproc::ReportMissing("ilbmtoppm is not on PATH");
    for (const auto &[file, name] : {std::pair{rt64, "rt64-raw.ppm"}, std::pair{porsche, "porsche.ppm"}}) {
        const testproc::DecodeOutcome netpbm = testproc::DecodeWithNetpbm(dir_, file);
        ASSERT_TRUE(netpbm.image) << netpbm.why;
        EXPECT_EQ(Difference(*netpbm.image, ours(name)), "") << file << " against ilbmtoppm";
    }
}

// The library on its own: a page's facts, the layout and the walk, on a
// descriptor whose position it leaves alone.
// The bytes of a literal, zeros inside it included.
template <size_t N>
std::string Head(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

// The kind of a file from its first bytes, at the lengths where each kind
// becomes known and one byte short of them.
TEST(InspectFileKind, FromTheFirstBytes) {
    const std::string png = Head("\x89PNG\r\n\x1A\n");
    const struct {
        std::string head;
        IlbmFileKind kind;
    } cases[] = {
        {"", ILBM_FILE_UNKNOWN},
        {Head("FORM\0\0\0\x28" "ILBM"), ILBM_FILE_ILBM},
        {Head("FORM\0\0\0\x28" "ILB"), ILBM_FILE_UNKNOWN},  // the type is not all there
        {Head("FORM\0\0\0\x28" "8SVX"), ILBM_FILE_IFF_FORM},
        {Head("FORM\0\0\0\x28" "ilbm"), ILBM_FILE_IFF_FORM},
        {"CAT ", ILBM_FILE_CAT},
        {"CAT", ILBM_FILE_UNKNOWN},
        {Head("LIST\0\0\0\x04" "ILBM"), ILBM_FILE_LIST},
        {Head("PROP\0\0\0\x04" "ILBM"), ILBM_FILE_UNKNOWN},
        {png + Head("\0\0\0\x0D"), ILBM_FILE_PNG},
        {png.substr(0, 7), ILBM_FILE_UNKNOWN},
        {"P1", ILBM_FILE_PNM},
        {"P6\n3 2\n255\n", ILBM_FILE_PNM},
        {"P7\nWIDTH 1\n", ILBM_FILE_PNM},
        {"P0", ILBM_FILE_UNKNOWN},
        {"P8", ILBM_FILE_UNKNOWN},
        {"P", ILBM_FILE_UNKNOWN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IlbmFileKindOf(c.head.data(), c.head.size()), c.kind)
            << "'" << c.head << "', " << c.head.size() << " bytes";
    }
}

TEST_F(CliTest, InspectLibraryReadsWithoutMovingTheDescriptor) {
    Bytes bytes = Cat({PageForm(PageOf(8, 2, 1, 0, [](int, int) { return 0u; })),
                       RichPage()});
    bytes.push_back(0x1A);
    const std::string path = dir_.Put("two.iff", bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    IlbmLayout layout;
    ASSERT_EQ(IlbmInspectLayout(fd, &layout), FLT_SUCCESS);
    EXPECT_EQ(layout.pageCount, 2);
    EXPECT_EQ(layout.trailingBytes, 1u);
    EXPECT_EQ(layout.trailingIsPadding, 1);
    EXPECT_STREQ(layout.outerId, "CAT ");
    IlbmPageFacts facts;
    ASSERT_EQ(IlbmInspectPage(fd, 2, &facts), FLT_SUCCESS);
    EXPECT_EQ(facts.planes, 6);
    EXPECT_EQ(facts.displayMode, 0x21084u);
    EXPECT_EQ(IlbmIsExtraHalfBrite(&facts), 1);
    EXPECT_STREQ(IlbmMonitorName(facts.displayMode), "PAL");
    EXPECT_EQ(facts.textCount, 5);
    EXPECT_EQ(facts.otherCount, 7);
    for (const int32_t page : {0, 3, -1}) EXPECT_EQ(IlbmInspectPage(fd, page, &facts), FLT_ERR_PAGE_NOT_FOUND);
    // The data of a chunk the walk reports: all of it, and no more.
    struct Found {
        int fd;
        int32_t whole = 0, tooMuch = 0;
        uint8_t bmhd[20] = {};
    } found{fd};
    const auto takeBmhd = [](const IlbmChunk *chunk, void *user) -> int32_t {
        auto *f = static_cast<Found *>(user);
        if (chunk->page != 2 || std::string(chunk->id) != "BMHD") return FLT_SUCCESS;
        f->whole = IlbmReadChunkData(f->fd, chunk, f->bmhd, sizeof f->bmhd);
        uint8_t more[21];
        f->tooMuch = IlbmReadChunkData(f->fd, chunk, more, sizeof more);
        return FLT_SUCCESS;
    };
    ASSERT_EQ(IlbmWalkChunks(fd, takeBmhd, &found), FLT_SUCCESS);
    EXPECT_EQ(found.whole, FLT_SUCCESS);
    EXPECT_EQ(found.tooMuch, FLT_ERR_READ);
    EXPECT_EQ(found.bmhd[8], 6) << "planes";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
    close(fd);
}

}  // namespace
}  // namespace clitest
