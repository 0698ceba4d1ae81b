// make_seeds.cpp - writes the seed corpora of the fuzz targets, from recipes:
//   make_fuzz_seeds DIR   writes DIR/read/*, DIR/kernels/*, DIR/edit/*,
//                         DIR/roundtrip/*, DIR/picture/*, DIR/inspect/*
// Seeds are small on purpose: the fuzzer grows them. The read and edit
// seeds are pages and containers of every kind the module reads; an edit
// seed is four choice bytes (edit, page, fault, compression), three of the
// saved picture's shape, then the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/crafted_pages.h"
#include "files/ilbm_builder.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Page;

std::vector<ilbmtest::Rgb> Colours(int n) {
    std::vector<ilbmtest::Rgb> colours;
    for (int i = 0; i < n; ++i) colours.push_back({uint8_t(i * 9), uint8_t(255 - i), uint8_t(i * 3)});
    return colours;
}

Page Recipe(int width, int height, int planes, uint8_t compression, int colours) {
    Page page = ilbmtest::PageOf(width, height, planes, compression, [=](int x, int y) {
        return uint32_t(x * 5 + y * 3 + (x ^ y)) & (planes >= 32 ? ~0u : (1u << planes) - 1);
    });
    if (colours > 0) page.cmap = Colours(colours);
    return page;
}

Bytes Form(Page page) { return ilbmtest::PageForm(page); }

std::vector<std::pair<std::string, Bytes>> Pages() {
    Page ham6 = Recipe(13, 3, 6, 1, 16);
    ham6.camg = 0x800;
    Page ham8 = Recipe(9, 2, 8, 0, 64);
    ham8.camg = 0x800;
    Page masked = Recipe(17, 3, 4, 1, 16);
    masked.masking = 1;
    Page lower = Recipe(7, 2, 3, 1, 8);
    lower.lowerCaseIds = true;
    Page across = Recipe(33, 2, 2, 1, 4);
    across.runsAcrossPlanes = true;
    const Bytes a = Form(Recipe(8, 2, 1, 1, 2)), b = Form(Recipe(5, 3, 4, 0, 16));
    return {
        {"one-plane", Form(Recipe(16, 4, 1, 1, 2))},
        {"four-planes-raw", b},
        {"eight-planes", Form(Recipe(21, 3, 8, 1, 256))},
        {"no-colour-map", Form(Recipe(10, 2, 5, 1, 0))},
        {"direct-24", Form(Recipe(6, 2, 24, 1, 0))},
        {"ham6", Form(ham6)},
        {"ham8-raw", Form(ham8)},
        {"masked", Form(masked)},
        {"lower-case-ids", Form(lower)},
        {"runs-across-planes", Form(across)},
        {"no-columns", Form(Recipe(0, 3, 2, 1, 4))},
        {"container", ilbmtest::Cat({a, b})},
        {"container-with-other-members",
         ilbmtest::Cat({a, ilbmtest::Chunk("JUNK", Bytes(3, 7)), b, ilbmtest::Form("8SVX", {})})},
        {"empty-container", ilbmtest::Cat({})},
    };
}

Bytes Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// The picture library's seeds: one small page of each kind it reads beyond
// the module's, besides the read seeds.
std::vector<std::pair<std::string, Bytes>> PicturePages() {
    using ilbmtest::Chunk;
    Page ham5 = Recipe(12, 2, 5, 1, 16);
    ham5.camg = 0x800;
    Page halfBrite = Recipe(10, 2, 6, 1, 32);
    halfBrite.camg = 0x80;
    Page brush = Recipe(9, 3, 3, 1, 8);
    brush.masking = 2;
    Bytes brushFile = Form(brush);
    brushFile[20 + 17] = 40;  // a page wider than the picture
    Page sham = Recipe(8, 2, 4, 0, 16);
    Bytes shamData = Be16(0);
    for (int i = 0; i < 32; ++i) shamData = ilbmtest::Concat({shamData, Be16(uint32_t(i * 0x111))});
    sham.chunksAfterBmhd.push_back(Chunk("SHAM", shamData));
    Page cycling = Recipe(8, 2, 3, 1, 8);
    cycling.chunksAfterBmhd.push_back(
        Chunk("CRNG", ilbmtest::Concat({Be16(0), Be16(8192), Be16(1), {2, 6}})));
    Page cmyk = Recipe(6, 2, 2, 0, 0);
    cmyk.chunksAfterBmhd.push_back(Chunk("CMYK", Bytes{0, 0, 0, 0, 9, 99, 199, 40, 255, 0, 0, 0, 1, 2, 3, 4}));
    const Page chunky = Recipe(7, 3, 8, 1, 256);
    const Bytes rgb8Body{200, 100, 50, 5, 10, 20, 30, 0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 5, 6, 2};
    const Bytes deep = ilbmtest::Form(
        "DEEP", {Chunk("DGBL", ilbmtest::Concat({Be16(3), Be16(2), Be16(1), {1, 1}})),
                 Chunk("DPEL", Bytes{0, 0, 0, 3, 0, 1, 0, 8, 0, 2, 0, 8, 0, 3, 0, 8}),
                 Chunk("DBOD", Bytes{0x81, 10, 20, 30, 0x00, 1, 2, 3})});
    const Bytes vdat = Chunk("VDAT", ilbmtest::Concat({Be16(4), {0x02, 0xFF}, Be16(0xAAAA), Be16(0x1234)}));
    const Bytes vertical = ilbmtest::Form(
        "ILBM", {Chunk("BMHD", ilbmtest::BmhdData(16, 3, 2, 0, 2)),
                 Chunk("CMAP", ilbmtest::CmapData(Colours(4))),
                 Chunk("BODY", ilbmtest::Concat({vdat, vdat}))});
    const Bytes wide = ilbmtest::Form(
        "ILBM", {Chunk("BMHD", ilbmtest::BmhdData(5, 2, 48, 0, 1)),
                 Chunk("BODY", ilbmtest::PlanarBodyData(5, 2, 48, [](int x, int y, int p) {
                     return (x * 7 + y * 3 + p) % 5 == 0;
                 }, true))});
    return {
        {"ham5", Form(ham5)},
        {"half-brite", Form(halfBrite)},
        {"brush", brushFile},
        {"sham", Form(sham)},
        {"cycling", Form(cycling)},
        {"cmyk", Form(cmyk)},
        {"pbm", ilbmtest::PbmForm(chunky)},
        {"acbm", ilbmtest::AcbmForm(Recipe(9, 2, 4, 0, 16))},
        {"rgb8", ilbmtest::Form("RGB8", {Chunk("BMHD", ilbmtest::BmhdData(4, 2, 25, 0, 4)),
                                         Chunk("BODY", rgb8Body)})},
        {"deep", deep},
        {"vertical", vertical},
        {"48-planes", wide},
        {"list-with-prop",
         ilbmtest::List("ILBM", {ilbmtest::Prop("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(6, 2, 2, 0, 0)),
                                                         Chunk("CMAP", ilbmtest::CmapData(Colours(4)))}),
                                 ilbmtest::Form("ILBM", {Chunk("BODY", Bytes(16, 0x5A))})})},
    };
}

void Write(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    for (const char *target : {"read", "kernels", "edit", "roundtrip", "picture", "inspect"})
        std::filesystem::create_directories(dir / target);

    const auto pages = Pages();
    for (const auto &[name, bytes] : pages) Write(dir / "read" / name, bytes);
    for (const auto &[name, bytes] : pages) Write(dir / "picture" / name, bytes);
    for (const auto &[name, bytes] : PicturePages()) Write(dir / "picture" / name, bytes);

    // The inspect library against the module: files where a reader must
    // choose its chunks, and a container with members of other kinds.
    for (const auto &crafted : ilbmtest::CraftedPages()) {
        if (crafted.page == 1) Write(dir / "inspect" / crafted.name, crafted.file);
    }
    for (const auto &[name, bytes] : pages) {
        if (name == "container-with-other-members" || name == "ham6")
            Write(dir / "inspect" / name, bytes);
    }

    // Edits: append, insert, replace and delete on containers, with and
    // without a failing call.
    for (const auto &[name, bytes] : pages) {
        if (bytes.size() < 4 || bytes[0] != 'C') continue;
        for (uint8_t edit = 0; edit < 4; ++edit) {
            Bytes seed = {edit, 1, uint8_t(edit == 1 ? 0x64 : 0), 0, 5, 2, 3};
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            Write(dir / "edit" / (name + "-" + std::to_string(edit)), seed);
        }
    }
    Write(dir / "edit" / "new-container", Bytes{0x80, 1, 0, 0, 4, 2, 7});

    // Kernels: one seed per kernel, with counts that reach the edges.
    Write(dir / "kernels" / "planes", Bytes{0, 7, 4, 20, 0xF0, 0x0F, 0xAA, 0x55, 1, 2, 3, 4});
    Write(dir / "kernels" / "runs", Bytes{1, 4, 0x02, 1, 2, 3, 0xFD, 9, 0x80, 0x00, 7});
    Write(dir / "kernels" / "ham", Bytes{2, 5, 20, 4, 10, 20, 30, 40, 50, 60, 0x2F, 0x13, 0xC4});

    // Round trips: width, height, bits, then pixel bytes.
    for (uint8_t bits = 0; bits < 9; ++bits)
        Write(dir / "roundtrip" / ("bits-" + std::to_string(bits)),
              Bytes{uint8_t(17 + bits), 3, bits, 0x12, 0x34, 0x56, 0x78, 0x9A});
    std::printf("seeds written to %s\n", dir.string().c_str());
    return 0;
}
