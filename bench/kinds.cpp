// The photo-like picture as the kinds of file beyond the module's pages.
#include "kinds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "files/ilbm_builder.h"
#include "photo.h"
#include "pictures.h"

namespace bench {
namespace {

using ilbmtest::Chunk;
using ilbmtest::Form;

void Save(const std::string &path, const Bytes &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (std::fclose(file) != 0 || written != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

std::vector<ilbmtest::Rgb> CmapOf(const std::vector<Rgb8> &colours) {
    std::vector<ilbmtest::Rgb> cmap;
    for (const Rgb8 &c : colours) cmap.push_back({c.r, c.g, c.b});
    return cmap;
}

// A page of `planes` planes quantised to the scene's colour map.
ilbmtest::Page IndexedPage(const PhotoKind &kind, int side, uint8_t compression) {
    const PhotoRows photo(kind, side, side);
    ilbmtest::Page page = ilbmtest::PageOf(side, side, kind.planes, compression);
    page.cmap = CmapOf(photo.Colours());
    page.pixels.resize(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) photo.Row(y, page.pixels.data() + size_t(y) * size_t(side));
    if (kind.ham) page.camg = 0x800;
    return page;
}

// The scene in 24-bit colour, red in bits 0-7, green 8-15, blue 16-23.
std::vector<uint32_t> TrueColour(int side) {
    const PhotoRows photo({24, false, false}, side, side);
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y) photo.Row(y, pixels.data() + size_t(y) * size_t(side));
    return pixels;
}

Bytes Bmhd(int side, int planes, uint8_t compression) {
    return ilbmtest::BmhdData(uint16_t(side), uint16_t(side), uint8_t(planes), 0, compression);
}

// RGB8 (compression 4): runs of one colour as 32-bit words, red, green,
// blue, then the genlock bit (clear) and a count of 1 to 127; a run carries
// on from one row into the next.
Bytes Rgb8File(int side) {
    const std::vector<uint32_t> pixels = TrueColour(side);
    Bytes body;
    for (size_t i = 0; i < pixels.size();) {
        size_t n = 1;
        while (n < 127 && i + n < pixels.size() && pixels[i + n] == pixels[i]) ++n;
        const uint32_t c = pixels[i];
        body.insert(body.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(n)});
        i += n;
    }
    return Form("RGB8", {Chunk("BMHD", Bmhd(side, 25, 4)), Chunk("BODY", body)});
}

// DEEP of 8-bit red, green and blue: raw rows, or (rle) each row as runs of
// whole pixels: a control byte c >= 0 before c + 1 pixels stored as they
// are, c < 0 before one pixel shown 1 - c times. ffmpeg reads such runs of
// 32-bit pixels alone, so the run-length page has an opaque alpha as well.
Bytes DeepFile(int side, bool rle) {
    const std::vector<uint32_t> pixels = TrueColour(side);
    Bytes dgbl, dpel, body;
    PutBe16(dgbl, uint32_t(side));
    PutBe16(dgbl, uint32_t(side));
    PutBe16(dgbl, rle ? 1 : 0);
    dgbl.insert(dgbl.end(), {1, 1});
    const uint32_t elements = rle ? 4 : 3;
    PutBe32(dpel, elements);
    for (uint32_t type = 1; type <= elements; ++type) {
        PutBe16(dpel, type);
        PutBe16(dpel, 8);
    }
    const auto put = [&body, rle](uint32_t c) {
        body.insert(body.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        if (rle) body.push_back(255);
    };
    for (int y = 0; y < side; ++y) {
        const uint32_t *row = pixels.data() + size_t(y) * size_t(side);
        if (!rle) {
            std::for_each(row, row + side, put);
            continue;
        }
        const auto sameFrom = [&](int x) {
            int n = 1;
            while (n < 129 && x + n < side && row[x + n] == row[x]) ++n;
            return n;
        };
        for (int x = 0; x < side;) {
            if (const int n = sameFrom(x); n >= 2) {
                body.push_back(uint8_t(int8_t(1 - n)));
                put(row[x]);
                x += n;
                continue;
            }
            int n = 1;
            while (n < 128 && x + n < side && sameFrom(x + n) < 2) ++n;
            body.push_back(uint8_t(n - 1));
            std::for_each(row + x, row + x + n, put);
            x += n;
        }
    }
    return Form("DEEP", {Chunk("DGBL", dgbl), Chunk("DPEL", dpel), Chunk("DBOD", body)});
}

uint32_t Word12(int r, int g, int b) { return uint32_t(r >> 4) << 8 | uint32_t(g >> 4) << 4 | uint32_t(b >> 4); }

// A 16-colour page whose palette follows the picture down the page: every
// fourth line, three registers (in turn) take the mean colour of the
// pixels that show them in the four rows from there, as PCHG small changes.
Bytes PchgFile(int side) {
    ilbmtest::Page page = IndexedPage({4, false, false}, side, 1);
    std::vector<Bytes> lines(static_cast<size_t>(side));
    uint32_t changed = 0, total = 0, maxChanges = 0, minReg = 15, maxReg = 0;
    for (int y = 4, turn = 0; y < side; y += 4) {
        std::array<std::array<uint64_t, 4>, 16> sums{};
        for (int row = y; row < std::min(side, y + 4); ++row)
            for (int x = 0; x < side; ++x) {
                const Rgb8 c = SceneAt(x, row, side, side);
                auto &sum = sums[page.pixels[size_t(row) * size_t(side) + size_t(x)] & 15];
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += 1;
            }
        Bytes words;
        for (int k = 0; k < 3; ++k, ++turn) {
            const uint32_t reg = uint32_t(turn % 16);
            const auto &sum = sums[reg];
            if (sum[3] == 0) continue;
            PutBe16(words, reg << 12 | Word12(int(sum[0] / sum[3]), int(sum[1] / sum[3]),
                                              int(sum[2] / sum[3])));
            minReg = std::min(minReg, reg), maxReg = std::max(maxReg, reg);
        }
        if (words.empty()) continue;
        const uint32_t count = uint32_t(words.size() / 2);
        lines[size_t(y)] = {uint8_t(count), 0};
        lines[size_t(y)].insert(lines[size_t(y)].end(), words.begin(), words.end());
        ++changed, total += count, maxChanges = std::max(maxChanges, count);
    }
    Bytes pchg;
    for (uint32_t v : {0u, 1u, 0u, uint32_t(side), changed, minReg, maxReg, maxChanges})
        PutBe16(pchg, v);
    PutBe32(pchg, total);
    Bytes mask(size_t((side + 31) / 32) * 4, 0);
    for (int y = 0; y < side; ++y)
        if (!lines[size_t(y)].empty()) mask[size_t(y / 8)] |= uint8_t(0x80 >> (y % 8));
    pchg.insert(pchg.end(), mask.begin(), mask.end());
    for (const Bytes &line : lines) pchg.insert(pchg.end(), line.begin(), line.end());
    return Form("ILBM", {Chunk("BMHD", Bmhd(side, 4, 1)),
                         Chunk("CMAP", ilbmtest::CmapData(*page.cmap)), Chunk("PCHG", pchg),
                         Chunk("BODY", ilbmtest::BodyData(page))});
}

// A HAM6 page with a SHAM palette for every line: the page's 16 set
// colours, one of them (in turn) replaced by the colour of the scene on that
// line where the register's share of the row lies.
Bytes ShamFile(int side) {
    ilbmtest::Page page = IndexedPage({6, true, false}, side, 1);
    Bytes sham;
    PutBe16(sham, 0);
    for (int y = 0; y < side; ++y) {
        const int turn = 1 + y % 15;
        for (int reg = 0; reg < 16; ++reg) {
            ilbmtest::Rgb c = (*page.cmap)[size_t(reg)];
            if (reg == turn) {
                const Rgb8 s = SceneAt(int(int64_t(side) * (turn - 1) / 15), y, side, side);
                c = {s.r, s.g, s.b};
            }
            PutBe16(sham, Word12(c.r, c.g, c.b));
        }
    }
    return Form("ILBM", {Chunk("BMHD", Bmhd(side, 6, 1)),
                         Chunk("CMAP", ilbmtest::CmapData(*page.cmap)),
                         Chunk("CAMG", ilbmtest::CamgData(0x800)), Chunk("SHAM", sham),
                         Chunk("BODY", ilbmtest::BodyData(page))});
}

}  // namespace

const std::vector<std::string> &PictureKinds() {
    static const std::vector<std::string> kinds = {"pbm",      "pbm_raw",  "acbm", "rgb8",
                                                   "deep_raw", "deep_rle", "pchg", "sham"};
    return kinds;
}

bool IsPictureKind(const std::string &name) {
    const auto &kinds = PictureKinds();
    return std::find(kinds.begin(), kinds.end(), name) != kinds.end();
}

void WritePictureKind(const std::string &name, int side, const std::string &path) {
    if (side > 65535) throw std::runtime_error("a side of at most 65535");
    if (name == "pbm" || name == "pbm_raw")
        Save(path, ilbmtest::PbmForm(IndexedPage({8, false, false}, side, name == "pbm" ? 1 : 0)));
    else if (name == "acbm")
        Save(path, ilbmtest::AcbmForm(IndexedPage({8, false, false}, side, 0)));
    else if (name == "rgb8")
        Save(path, Rgb8File(side));
    else if (name == "deep_raw" || name == "deep_rle")
        Save(path, DeepFile(side, name == "deep_rle"));
    else if (name == "pchg")
        Save(path, PchgFile(side));
    else if (name == "sham")
        Save(path, ShamFile(side));
    else
        throw std::runtime_error("no kind " + name);
}

}  // namespace bench
