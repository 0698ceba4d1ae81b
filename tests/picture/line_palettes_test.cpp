// Per-line palettes: SHAM, CTBL, BEAM and PCHG (plain, big and Huffman
// coded) parsed from hand-made chunks and walked down a page.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "files/ilbm_builder.h"
#include "ilbm_picture.h"
#include "line_palettes.h"
#include "picture_ids.h"
#include "process/peers.h"

namespace {

using picture::LinePalettes;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes *b, uint32_t v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}
void Put32(Bytes *b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

std::vector<IlbmColour> Grey(int32_t count, uint8_t level = 7) {
    return std::vector<IlbmColour>(size_t(count), IlbmColour{level, level, level, 255});
}

// Palettes of every row, walked top first as a decoder does.
std::vector<std::vector<IlbmColour>> Walk(const LinePalettes &lp, int32_t height,
                                          std::vector<IlbmColour> palette) {
    std::vector<std::vector<IlbmColour>> rows;
    picture::LinePalettesBegin(lp, palette.data(), int32_t(palette.size()));
    for (int32_t y = 0; y < height; ++y) {
        picture::LinePalettesRow(lp, y, palette.data(), int32_t(palette.size()));
        rows.push_back(palette);
    }
    return rows;
}

bool Same(const IlbmColour &a, const IlbmColour &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// 16 colour words a line: line l, register r = 0x0lrx with x = r.
Bytes WholeLines(int32_t lines, int32_t colours = 16) {
    Bytes b;
    for (int32_t l = 0; l < lines; ++l)
        for (int32_t r = 0; r < colours; ++r) Put16(&b, uint32_t((l & 0xF) << 8 | (r & 0xF) << 4 | (r >> 4)));
    return b;
}

IlbmColour LineColour(int32_t line, int32_t reg) {
    return {uint8_t((line & 0xF) * 17), uint8_t((reg & 0xF) * 17), uint8_t((reg >> 4) * 17), 255};
}

TEST(LinePalettes, ShamCtblAndBeamGiveEachRowItsLine) {
    struct Case {
        const char *name;
        uint32_t id;
        uint32_t camg;
        int32_t height, lines, colours;
        std::vector<int32_t> lineOfRow;  // -1: the page's own palette
    };
    const std::vector<Case> cases = {
        {"SHAM, every row a line", picture::ID_SHAM, 0, 4, 4, 16, {0, 1, 2, 3}},
        {"SHAM interlaced: a line for two rows", picture::ID_SHAM, 0x4, 4, 2, 16, {0, 0, 1, 1}},
        {"SHAM short: the last line stays", picture::ID_SHAM, 0, 4, 2, 16, {0, 1, 1, 1}},
        {"CTBL", picture::ID_CTBL, 0, 3, 3, 16, {0, 1, 2}},
        {"BEAM of 32 registers a row", picture::ID_BEAM, 0, 2, 2, 32, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunk;
        if (c.id == picture::ID_SHAM) Put16(&chunk, 0);
        const Bytes lines = WholeLines(c.lines, c.colours);
        chunk.insert(chunk.end(), lines.begin(), lines.end());
        LinePalettes lp;
        ASSERT_EQ(picture::ParseLinePalettes(c.id, chunk.data(), int32_t(chunk.size()), c.height,
                                             c.camg, &lp),
                  FLT_SUCCESS);
        EXPECT_EQ(lp.bits, 4);
        const auto rows = Walk(lp, c.height, Grey(40));
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t r = 0; r < 40; ++r) {
                const IlbmColour want = r < c.colours ? LineColour(c.lineOfRow[size_t(y)], r)
                                                      : Grey(1)[0];
                EXPECT_TRUE(Same(rows[size_t(y)][size_t(r)], want)) << "row " << y << " reg " << r;
            }
    }
}

TEST(LinePalettes, RegistersBeyondThePaletteAreLeftAlone) {
    Bytes chunk;
    Put16(&chunk, 0);
    const Bytes lines = WholeLines(1);
    chunk.insert(chunk.end(), lines.begin(), lines.end());
    LinePalettes lp;
    ASSERT_EQ(picture::ParseLinePalettes(picture::ID_SHAM, chunk.data(), int32_t(chunk.size()), 1,
                                         0, &lp),
              FLT_SUCCESS);
    std::vector<IlbmColour> palette = Grey(9);
    palette.push_back({1, 2, 3, 4});  // a sentinel past the count handed in
    picture::LinePalettesRow(lp, 0, palette.data(), 9);
    EXPECT_TRUE(Same(palette[8], LineColour(0, 8)));
    EXPECT_TRUE(Same(palette[9], IlbmColour{1, 2, 3, 4}));
}

// A PCHG chunk: header, then (for compression 0) the data as given.
Bytes PchgHeader(uint16_t compression, uint16_t flags, int16_t startLine, uint16_t lineCount,
                 uint16_t changedLines, uint32_t totalChanges) {
    Bytes b;
    Put16(&b, compression);
    Put16(&b, flags);
    Put16(&b, uint16_t(startLine));
    Put16(&b, lineCount);
    Put16(&b, changedLines);
    Put16(&b, 0);   // MinReg
    Put16(&b, 31);  // MaxReg
    Put16(&b, 4);   // MaxChanges
    Put32(&b, totalChanges);
    return b;
}

// Data of small changes: lines 0 and 2 of 3 change; line 0 sets register
// 1 and (second group) register 17, line 2 sets register 3.
Bytes SmallData() {
    Bytes d;
    Put32(&d, 0xA0000000u);  // mask: lines 0 and 2
    d.push_back(1);          // count16
    d.push_back(1);          // count32
    Put16(&d, 0x1F80);       // reg 1: f, 8, 0
    Put16(&d, 0x1123);       // reg 16 + 1: 1, 2, 3
    d.push_back(1);
    d.push_back(0);
    Put16(&d, 0x30F0);  // reg 3: 0, f, 0
    return d;
}

// Data of big changes: line 1 of 2 sets register 2 to (red 10, green 20,
// blue 30), stored as alpha, red, blue, green.
Bytes BigData() {
    Bytes d;
    Put32(&d, 0x40000000u);
    Put16(&d, 1);
    Put16(&d, 2);
    d.insert(d.end(), {0xEE, 10, 30, 20});
    return d;
}

Bytes Join(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LinePalettes, PchgChangesAccumulateFromTheirStartLine) {
    const IlbmColour grey = Grey(1)[0];
    const IlbmColour reg1{0xFF, 0x88, 0x00, 255}, reg17{0x11, 0x22, 0x33, 255},
        reg3{0x00, 0xFF, 0x00, 255}, big2{10, 20, 30, 255};
    struct Case {
        const char *name;
        Bytes chunk;
        int32_t bits;
        // the registers that differ from grey on each row
        std::vector<std::map<int, IlbmColour>> rows;
    };
    const std::vector<Case> cases = {
        {"small, from row 0", Join(PchgHeader(0, 1, 0, 3, 2, 3), SmallData()), 4,
         {{{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}},
          {{1, reg1}, {17, reg17}, {3, reg3}}, {{1, reg1}, {17, reg17}, {3, reg3}}}},
        {"small, from row 1", Join(PchgHeader(0, 1, 1, 3, 2, 3), SmallData()), 4,
         {{}, {{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}, {3, reg3}}}},
        {"small, a line above the page", Join(PchgHeader(0, 1, -1, 3, 2, 3), SmallData()), 4,
         {{{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}, {3, reg3}},
          {{1, reg1}, {17, reg17}, {3, reg3}}, {{1, reg1}, {17, reg17}, {3, reg3}}}},
        {"small, ChangedLines stops early", Join(PchgHeader(0, 1, 0, 3, 1, 3), SmallData()), 4,
         {{{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}}, {{1, reg1}, {17, reg17}},
          {{1, reg1}, {17, reg17}}}},
        {"big", Join(PchgHeader(0, 2, 0, 2, 1, 1), BigData()), 8,
         {{}, {{2, big2}}, {{2, big2}}, {{2, big2}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinePalettes lp;
        ASSERT_EQ(picture::ParseLinePalettes(picture::ID_PCHG, c.chunk.data(),
                                             int32_t(c.chunk.size()), 4, 0, &lp),
                  FLT_SUCCESS);
        EXPECT_EQ(lp.bits, c.bits);
        const auto rows = Walk(lp, 4, Grey(32));
        for (size_t y = 0; y < 4; ++y)
            for (int r = 0; r < 32; ++r) {
                const auto it = c.rows[y].find(r);
                const IlbmColour want = it == c.rows[y].end() ? grey : it->second;
                EXPECT_TRUE(Same(rows[y][size_t(r)], want)) << "row " << y << " reg " << r;
            }
        // LinePaletteAt agrees with the walk on every row.
        std::vector<IlbmColour> at(32);
        for (int32_t y = 0; y < 4; ++y) {
            picture::LinePaletteAt(lp, y, Grey(32).data(), at.data(), 32);
            for (int r = 0; r < 32; ++r) EXPECT_TRUE(Same(at[size_t(r)], rows[size_t(y)][size_t(r)]));
        }
    }
}

// A Huffman code as PCHG stores it: a tree of 16-bit words, root last; at a
// node, bit 0 goes to the word just before it (a leaf when 0x100 is set),
// bit 1 takes the node's own word (a leaf value when not negative, else a
// backward offset in bytes to the node to go on with).
struct HuffNode {
    int symbol = -1;  // leaf when >= 0
    std::unique_ptr<HuffNode> zero, one;
};

void Serialise(const HuffNode &n, std::vector<int16_t> *words,
               std::map<int, std::string> *codes, const std::string &prefix) {
    int32_t oneAt = -1;
    if (n.one->symbol < 0) {
        Serialise(*n.one, words, codes, prefix + "1");
        oneAt = int32_t(words->size()) - 1;
    } else {
        (*codes)[n.one->symbol] = prefix + "1";
    }
    if (n.zero->symbol < 0) {
        Serialise(*n.zero, words, codes, prefix + "0");
    } else {
        words->push_back(int16_t(0x100 | n.zero->symbol));
        (*codes)[n.zero->symbol] = prefix + "0";
    }
    const int32_t self = int32_t(words->size());
    words->push_back(oneAt < 0 ? int16_t(n.one->symbol) : int16_t(2 * (oneAt - self)));
}

// A complete tree over all 256 byte values, shaped unevenly so that codes
// have different lengths and both kinds of link occur.
std::unique_ptr<HuffNode> Tree(int lo, int hi) {
    auto n = std::make_unique<HuffNode>();
    if (lo == hi) {
        n->symbol = lo;
        return n;
    }
    const int mid = lo + (hi - lo) / 3;
    n->zero = Tree(lo, mid);
    n->one = Tree(mid + 1, hi);
    return n;
}

Bytes Compress(const Bytes &data, Bytes *tree) {
    std::vector<int16_t> words;
    std::map<int, std::string> codes;
    Serialise(*Tree(0, 255), &words, &codes, "");
    for (int16_t w : words) Put16(tree, uint16_t(w));
    Bytes out;
    int bits = 0;
    for (uint8_t byte : data)
        for (char bit : codes[byte]) {
            if (bits % 8 == 0) out.push_back(0);
            if (bit == '1') out.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    return out;
}

Bytes CompressedPchg(const Bytes &header, const Bytes &data) {
    Bytes tree;
    const Bytes coded = Compress(data, &tree);
    Bytes chunk = header;
    chunk[1] = 1;  // Compression 1
    Put32(&chunk, uint32_t(tree.size()));
    Put32(&chunk, uint32_t(data.size()));
    return Join(Join(chunk, tree), coded);
}

TEST(LinePalettes, HuffmanCodedPchgGivesThePlainOnesChanges) {
    for (const auto &[header, data] :
         {std::pair{PchgHeader(0, 1, 0, 3, 2, 3), SmallData()},
          std::pair{PchgHeader(0, 2, 0, 2, 1, 1), BigData()}}) {
        const Bytes plain = Join(header, data);
        const Bytes coded = CompressedPchg(header, data);
        LinePalettes a, b;
        ASSERT_EQ(picture::ParseLinePalettes(picture::ID_PCHG, plain.data(), int32_t(plain.size()),
                                             4, 0, &a),
                  FLT_SUCCESS);
        ASSERT_EQ(picture::ParseLinePalettes(picture::ID_PCHG, coded.data(), int32_t(coded.size()),
                                             4, 0, &b),
                  FLT_SUCCESS);
        ASSERT_EQ(a.lineStart, b.lineStart);
        ASSERT_EQ(a.changes.size(), b.changes.size());
        for (size_t i = 0; i < a.changes.size(); ++i) {
            EXPECT_EQ(a.changes[i].reg, b.changes[i].reg);
            EXPECT_EQ(a.changes[i].red, b.changes[i].red);
            EXPECT_EQ(a.changes[i].green, b.changes[i].green);
            EXPECT_EQ(a.changes[i].blue, b.changes[i].blue);
        }
    }
}

TEST(LinePalettes, MalformedChunksAreRefused) {
    const Bytes small = Join(PchgHeader(0, 1, 0, 3, 2, 3), SmallData());
    const Bytes coded = CompressedPchg(PchgHeader(0, 1, 0, 3, 2, 3), SmallData());
    auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char *name;
        uint32_t id;
        Bytes chunk;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"SHAM without its version word", picture::ID_SHAM, {0}, FLT_ERR_FORMAT},
        {"PCHG header cut", picture::ID_PCHG, Bytes(small.begin(), small.begin() + 19), FLT_ERR_FORMAT},
        {"PCHG line mask cut", picture::ID_PCHG, Bytes(small.begin(), small.begin() + 22), FLT_ERR_FORMAT},
        {"PCHG changes cut", picture::ID_PCHG, Bytes(small.begin(), small.end() - 1), FLT_ERR_FORMAT},
        {"PCHG more changes than TotalChanges", picture::ID_PCHG, with(small, 19, {2}), FLT_ERR_FORMAT},
        {"PCHG of an unknown change layout", picture::ID_PCHG, with(small, 3, {0}), FLT_ERR_NOT_SUPPORTED},
        {"PCHG of an unknown compression", picture::ID_PCHG, with(small, 1, {2}), FLT_ERR_NOT_SUPPORTED},
        {"Huffman data cut", picture::ID_PCHG, Bytes(coded.begin(), coded.end() - 1), FLT_ERR_FORMAT},
        {"Huffman tree larger than the chunk", picture::ID_PCHG, with(coded, 20, {0x7F}), FLT_ERR_FORMAT},
        {"Huffman output beyond 8 bits a coded bit", picture::ID_PCHG, with(coded, 24, {0x7F}), FLT_ERR_FORMAT},
        {"Huffman link leaving the tree", picture::ID_PCHG,
         Join(Join(with(PchgHeader(0, 1, 0, 1, 1, 0), 1, {1}), {0, 0, 0, 2, 0, 0, 0, 4}),
              {0x80, 0x00, 0xFF}),
         FLT_ERR_FORMAT},
        {"an unknown chunk", 0x41424344u, small, FLT_ERR_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinePalettes lp;
        EXPECT_EQ(picture::ParseLinePalettes(c.id, c.chunk.data(), int32_t(c.chunk.size()), 4, 0, &lp),
                  c.result);
        EXPECT_EQ(lp.Lines(), 0);
    }
    // Every cut of the coded chunk is refused or parsed; nothing is read
    // beyond the bytes given (the sanitizers watch).
    for (size_t n = 0; n <= coded.size(); ++n) {
        const Bytes cut(coded.begin(), coded.begin() + long(n));
        LinePalettes lp;
        const int32_t r = picture::ParseLinePalettes(picture::ID_PCHG, cut.data(), int32_t(n), 4, 0, &lp);
        EXPECT_TRUE(r == FLT_SUCCESS || r == FLT_ERR_FORMAT) << n;
    }
}

// Pages of 4 planes with these chunks, shown by the library and by netpbm:
// the same pixels, Huffman-coded PCHG (which no file of the corpus has)
// included.
TEST(LinePalettes, NetpbmShowsCraftedPagesAsWeDo) {
    if (!testproc::HaveNetpbm()) return testproc::ReportMissing("netpbm");
    // 3 rows; lines 0 and 2 change registers 1 and 3 (small), line 1
    // register 2 (big).
    const Bytes small = Join(PchgHeader(0, 1, 0, 3, 2, 3), SmallData());
    const Bytes big = Join(PchgHeader(0, 2, 0, 2, 1, 1), BigData());
    Bytes sham;
    Put16(&sham, 0);
    const Bytes lines = WholeLines(3);
    sham.insert(sham.end(), lines.begin(), lines.end());
    const std::vector<std::pair<const char *, Bytes>> chunks = {
        {"PCHG", small},
        {"PCHG", CompressedPchg(PchgHeader(0, 1, 0, 3, 2, 3), SmallData())},
        {"PCHG", big},
        {"PCHG", CompressedPchg(PchgHeader(0, 2, 0, 2, 1, 1), BigData())},
        {"SHAM", sham},
        {"CTBL", WholeLines(3)},
    };
    testproc::ScratchDir dir("ilbm-lines");
    for (const auto &[id, data] : chunks) {
        SCOPED_TRACE(id);
        ilbmtest::Page page = ilbmtest::PageOf(16, 3, 4, 1, [](int x, int) { return uint32_t(x); });
        std::vector<ilbmtest::Rgb> cmap;
        for (int i = 0; i < 16; ++i) cmap.push_back({uint8_t(i * 16), uint8_t(i * 8), uint8_t(i * 4)});
        page.cmap = cmap;
        page.chunksAfterBmhd.push_back(ilbmtest::Chunk(id, data));
        const Bytes file = ilbmtest::PageForm(page);
        const auto peer = testproc::DecodeWithNetpbm(dir, dir.Put("lines.iff", file));
        ASSERT_TRUE(peer.image) << peer.why;
        IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
        options.layout = ILBM_LAYOUT_RGB;
        Bytes rgb;
        auto row = [](void *user, int32_t, const void *pixels, int32_t bytes) -> int32_t {
            auto *out = static_cast<Bytes *>(user);
            out->insert(out->end(), static_cast<const uint8_t *>(pixels),
                        static_cast<const uint8_t *>(pixels) + bytes);
            return FLT_SUCCESS;
        };
        ASSERT_EQ(IlbmPictureDecodeMemory(file.data(), file.size(), &options, row, &rgb, nullptr),
                  FLT_SUCCESS);
        EXPECT_EQ(rgb, peer.image->rgb);
    }
}

}  // namespace
