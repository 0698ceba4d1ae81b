// crafted_pages.h - files whose chunks stand where a reader must choose:
// a second BMHD, CMAP or CAMG, one before the BMHD or after the BODY, a BMHD
// whose size field is short, a CAT member FORM too small for a type. Each
// comes with what the module makes of it (and so what every other reader of
// ours must say); the tests check both, and the fuzz seeds start from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"

namespace ilbmtest {

struct CraftedPage {
    std::string name = {};
    Bytes file = {};
    int32_t page = 1;            // the page asked for
    int32_t result = 1;          // fltInfo's result (FLT_SUCCESS 1)
    int32_t pageCount = 1;
    int width = 0, height = 0;
    int bitsPerPixel = 0;        // fltInfo's: 24 for HAM pages
    int colourMapEntries = -1;   // the CMAP that counts, size / 3; -1 none
    bool ham = false;
    bool extraHalfBrite = false;
};

inline std::vector<CraftedPage> CraftedPages() {
    const auto colours = [](int n) {
        std::vector<Rgb> c;
        for (int i = 0; i < n; ++i) c.push_back({uint8_t(i * 7), uint8_t(i * 3), uint8_t(255 - i)});
        return c;
    };
    const auto page = [&](int width, int height, int planes, int cmap) {
        Page p = PageOf(width, height, planes, 1, [=](int x, int y) {
            return uint32_t(x + 3 * y) & ((1u << (planes > 8 ? 8 : planes)) - 1);
        });
        if (cmap > 0) p.cmap = colours(cmap);
        return p;
    };
    std::vector<CraftedPage> cases;
    const auto add = [&](const std::string &name, const Bytes &file, CraftedPage expect) {
        expect.name = name;
        expect.file = file;
        cases.push_back(expect);
    };

    Page twoBmhd = page(3, 2, 2, 4);
    twoBmhd.chunksAfterBmhd = {Chunk("BMHD", BmhdData(5, 4, 2, 0, 1))};
    add("second-bmhd", PageForm(twoBmhd), {.width = 3, .height = 2, .bitsPerPixel = 2,
                                           .colourMapEntries = 4});

    Page twoCmap = page(4, 2, 2, 2);
    twoCmap.chunksAfterBmhd = {Chunk("CMAP", CmapData(colours(4)))};
    add("second-cmap", PageForm(twoCmap), {.width = 4, .height = 2, .bitsPerPixel = 2,
                                           .colourMapEntries = 2});

    Page twoCamg = page(5, 2, 6, 16);
    twoCamg.chunksAfterBmhd = {Chunk("CAMG", CamgData(0))};
    twoCamg.camg = 0x800;
    add("second-camg-ham", PageForm(twoCamg), {.width = 5, .height = 2, .bitsPerPixel = 24,
                                               .colourMapEntries = 16, .ham = true});

    Page ehbAfterBody = page(6, 2, 6, 32);
    ehbAfterBody.chunksAfterBody = {Chunk("CAMG", CamgData(0x80))};
    add("camg-after-body", PageForm(ehbAfterBody), {.width = 6, .height = 2, .bitsPerPixel = 6,
                                                    .colourMapEntries = 32});

    Page ehb = page(6, 2, 6, 32);
    ehb.camg = 0x80;
    add("extra-half-brite", PageForm(ehb), {.width = 6, .height = 2, .bitsPerPixel = 6,
                                            .colourMapEntries = 32, .extraHalfBrite = true});

    Page cmapAfterBody = page(4, 3, 4, 0);
    cmapAfterBody.chunksAfterBody = {Chunk("CMAP", CmapData(colours(16)))};
    add("cmap-after-body", PageForm(cmapAfterBody), {.width = 4, .height = 3, .bitsPerPixel = 4});

    Page cmapFirst = page(4, 3, 4, 0);
    cmapFirst.chunksBeforeBmhd = {Chunk("CMAP", CmapData(colours(16)))};
    add("cmap-before-bmhd", PageForm(cmapFirst), {.width = 4, .height = 3, .bitsPerPixel = 4});

    Page camgFirst = page(4, 3, 6, 16);
    camgFirst.chunksBeforeBmhd = {Chunk("CAMG", CamgData(0x800))};
    add("camg-before-bmhd", PageForm(camgFirst), {.width = 4, .height = 3, .bitsPerPixel = 6,
                                                  .colourMapEntries = 16});

    // The module reads 20 bytes of a BMHD whatever its size field says.
    const Page small = page(3, 2, 1, 2);
    add("bmhd-size-18",
        Form("ILBM", {RawChunk("BMHD", 18, BmhdData(3, 2, 1, 0, 1)),
                      Chunk("CMAP", CmapData(colours(2))), Chunk("BODY", BodyData(small))}),
        {.width = 3, .height = 2, .bitsPerPixel = 1, .colourMapEntries = 2});

    // A CAT member FORM of size 0 whose next 4 bytes are ILBM is a page; its
    // chunks are read from 12 bytes after it, inside the chunk named ILBM.
    const Page second = page(2, 1, 1, 0);
    Bytes inside = {0, 0, 0, 0};
    for (const Bytes &chunk : {Chunk("BMHD", BmhdData(2, 1, 1, 0, 1)), Chunk("BODY", BodyData(second))})
        inside.insert(inside.end(), chunk.begin(), chunk.end());
    const Bytes emptyMember = Cat({PageForm(page(3, 2, 1, 2)), RawChunk("FORM", 0, {}), Chunk("ILBM", inside)});
    add("empty-form-then-ilbm", emptyMember, {.page = 2, .pageCount = 2, .width = 2, .height = 1,
                                              .bitsPerPixel = 1});
    add("empty-form-then-ilbm-page-1", emptyMember, {.page = 1, .pageCount = 2, .width = 3,
                                                     .height = 2, .bitsPerPixel = 1,
                                                     .colourMapEntries = 2});

    add("no-bmhd", Form("ILBM", {Chunk("CMAP", CmapData(colours(2))), Chunk("BODY", Bytes(4, 0))}),
        {.result = -7});
    Page wide = page(8, 1, 1, 2);
    add("too-wide",
        Form("ILBM", {Chunk("BMHD", BmhdData(64001, 1, 1, 0, 1)), Chunk("CMAP", CmapData(colours(2))),
                      Chunk("BODY", BodyData(wide))}),
        {.result = -11, .width = 64001, .height = 1});
    return cases;
}

}  // namespace ilbmtest
