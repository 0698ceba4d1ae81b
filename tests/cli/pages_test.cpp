// pages_test.cpp - `ilbm pages` says of every page what `ilbm info --page N`
// says of it, on containers whose pages the module reads in unusual ways:
// chunks it skips or reads past, display modes it takes the last of,
// lower-case identifiers, pages it refuses; and it refuses a file exactly as
// info refuses the first page it cannot describe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test.h"

namespace clitest {
namespace {

using namespace ilbmtest;

// The text of one key's value in a JSON object of the command's.
std::string JsonValue(const std::string &json, const std::string &key) {
    const std::string name = "\"" + key + "\":";
    const size_t at = json.find(name);
    if (at == std::string::npos) return "<no " + key + ">";
    const size_t begin = at + name.size();
    const size_t end = json[begin] == '"' ? json.find('"', begin + 1) + 1
                                          : json.find_first_of(",}", begin);
    return json.substr(begin, end - begin);
}

Page Plain(int width, int planes, uint8_t compression = 1) {
    Page page = PageOf(width, 2, planes, compression,
                       [&](int x, int y) { return uint32_t((x + y) % (1 << std::min(planes, 8))); });
    if (planes <= 8) page.cmap = std::vector<Rgb>(size_t(1) << planes, Rgb{9, 8, 7});
    return page;
}

Page WithCamg(Page page, uint32_t mode) {
    page.camg = mode;
    return page;
}

Page Ham(int width, int planes, uint8_t compression = 1) {
    Page page = PageOf(width, 2, planes, compression, [](int x, int) { return uint32_t(x % 4); });
    page.cmap = std::vector<Rgb>(16, Rgb{1, 2, 3});
    page.camg = 0x800;
    return page;
}

Bytes Bmhd(uint16_t width, uint8_t planes) { return Chunk("BMHD", BmhdData(width, 2, planes, 0, 1)); }

// Pages whose header the module reads beyond their own chunks, or not as
// the chunks lie: it may describe them from other bytes or refuse them.
std::vector<Bytes> OddPages() {
    const Bytes body = Chunk("BODY", Bytes(64, 0));
    return {
        // A BMHD of 24 bytes and a CAMG of 8: the module reads 20 and 4 of
        // them and takes what follows as the next chunk header.
        Form("ILBM", {Chunk("BMHD", Concat({BmhdData(20, 2, 1), Bytes(4, 0)})), body}),
        Form("ILBM", {Bmhd(21, 6), Chunk("CAMG", Concat({CamgData(0x800), CamgData(0)})), body}),
        // No BODY, or no BMHD: the module reads on into the next member.
        Form("ILBM", {Bmhd(22, 2)}),
        Form("ILBM", {Chunk("CMAP", CmapData({{5, 5, 5}})), body}),
        // A chunk that runs past the page before its BODY.
        Form("ILBM", {Bmhd(23, 2), RawChunk("ANNO", 500, Bytes(4, 'a')), body}),
    };
}

// Pages the module describes from their own chunks.
std::vector<Bytes> UnusualPages() {
    Page lower = Plain(11, 3);
    lower.lowerCaseIds = true;
    Page hamAfterBody = Plain(12, 6);
    hamAfterBody.chunksAfterBody = {Chunk("CAMG", CamgData(0x800))};
    Page textFirst = Plain(13, 2);
    textFirst.chunksBeforeBmhd = {Chunk("NAME", {'a', 'b', 'c'}), Chunk("CMAP", CmapData({{1, 1, 1}}))};
    Page twoModes = Ham(14, 6);
    twoModes.chunksAfterBmhd = {Chunk("CAMG", CamgData(0x800))};
    twoModes.camg = 0x4;  // the later one counts
    const Bytes body = Chunk("BODY", Bytes(64, 0));
    return {
        PageForm(Plain(9, 4)),
        PageForm(Plain(8, 1, 0)),
        PageForm(Plain(10, 24)),
        PageForm(Ham(16, 6)),
        PageForm(Ham(17, 8, 0)),
        PageForm(Ham(20, 8)),
        PageForm(Ham(18, 5)),
        PageForm(WithCamg(Plain(19, 6), 0x80)),
        PageForm(lower),
        PageForm(hamAfterBody),
        PageForm(textFirst),
        PageForm(twoModes),
        Form("ILBM", {Bmhd(23, 3), Chunk("CMAP", CmapData({{5, 5, 5}})), body}),
        // A FORM too short to hold a type, a chunk between the pages, and a
        // form of another type.
        RawChunk("FORM", 0, {}),
        Chunk("ANNO", {'x'}),
        Form("PBM ", {Bmhd(24, 8), body}),
        PageForm(Plain(25, 7)),
    };
}

void ExpectPagesAsInfo(const std::string &file) {
    const RunResult first = RunIlbm({"info", file, "--json"});
    const RunResult pages = RunIlbm({"pages", file, "--json"});
    const RunResult words = RunIlbm({"pages", file});
    if (first.status != 0) {
        EXPECT_EQ(pages.status, first.status);
        EXPECT_EQ(pages.err, first.err);
        return;
    }
    const int count = std::stoi(JsonValue(first.out, "pageCount"));
    std::string json = "[", lines;
    for (int page = 1; page <= count; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const RunResult info = RunIlbm({"info", file, "--page", std::to_string(page), "--json"});
        if (info.status != 0) {
            EXPECT_EQ(pages.status, info.status);
            EXPECT_EQ(pages.out, "");
            EXPECT_EQ(pages.err, info.err);
            EXPECT_EQ(words.err, info.err);
            return;
        }
        const auto value = [&](const std::string &key) { return JsonValue(info.out, key); };
        if (page > 1) json += ',';
        json += "{\"pageNumber\":" + value("pageNumber") + ",\"width\":" + value("width") +
                ",\"height\":" + value("height") + ",\"bitsPerPixel\":" + value("bitsPerPixel") +
                ",\"compressionName\":" + value("compressionName") + "}";
        const std::string name = value("compressionName");
        lines += value("pageNumber") + ": " + value("width") + " x " + value("height") +
                 " pixels, " + value("bitsPerPixel") +
                 (value("bitsPerPixel") == "1" ? " bit" : " bits") + " per pixel, " + name + "\n";
    }
    EXPECT_EQ(pages.status, 0) << pages.err;
    EXPECT_EQ(pages.out, json + "]\n");
    EXPECT_EQ(words.out, lines);
}

TEST_F(CliTest, PagesSaysOfEveryPageWhatInfoSays) {
    const std::vector<Bytes> members = UnusualPages();
    const Bytes refused = PageForm(Plain(26, 16));
    const Bytes tooWide = Form("ILBM", {Chunk("BMHD", BmhdData(64001, 2, 1)), Chunk("BODY", {})});
    const Bytes mapped24 = Form("ILBM", {Bmhd(27, 24), Chunk("CMAP", CmapData({{1, 2, 3}})),
                                         Chunk("BODY", Bytes(2 * 24 * 4, 0))});
    std::vector<Bytes> withRefusals = members;
    withRefusals.insert(withRefusals.begin() + 3, refused);
    std::vector<Bytes> wideLast = members;
    wideLast.push_back(tooWide);
    // The last page's BODY claims more than the page and the file hold.
    const Bytes cutBody = Cat({PageForm(Plain(28, 2)),
                               Form("ILBM", {Bmhd(29, 2), RawChunk("BODY", 1000, Bytes(8, 0))})});
    // A FORM whose size leaves no room for a type, followed by "ILBM": the
    // module takes it for a page, whose BMHD and BODY follow; the chunk walk
    // sees no page there.
    const Bytes typeAfterEmptyForm = Cat(
        {PageForm(Plain(34, 1)),
         Concat({RawChunk("FORM", 0, {}), Bytes{'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20},
                 BmhdData(35, 2, 1), RawChunk("BODY", 8, Bytes(8, 0))})});
    const struct {
        std::string name;
        Bytes bytes;
    } cases[] = {
        {"typeafteremptyform.iff", typeAfterEmptyForm},
        {"unusual.iff", Cat(members)},
        {"sixteen.iff", Cat(withRefusals)},
        {"wide.iff", Cat(wideLast)},
        {"mapped24.iff", Cat({PageForm(PageOf(30, 2, 1, 0)), mapped24})},
        {"firstrefused.iff", Cat({refused, PageForm(Plain(31, 1))})},
        {"onepage.iff", Cat({PageForm(Ham(32, 6))})},
        {"single.iff", PageForm(Ham(33, 8))},
        {"cutbody.iff", cutBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPagesAsInfo(dir_.Put(c.name, c.bytes));
    }
    const std::vector<Bytes> odd = OddPages();
    for (size_t i = 0; i < odd.size(); ++i) {
        SCOPED_TRACE("odd page " + std::to_string(i));
        ExpectPagesAsInfo(dir_.Put("odd.iff", Cat({members[2], odd[i], members[4], members[5]})));
    }
}

}  // namespace
}  // namespace clitest
