// make_samples.cpp - writes the sample pictures of samples/ from recipes.
//
//   make_samples DIR
//
// The samples are small pictures made by this project, each showing one kind
// of page the filter reads:
//
//   gradient8.iff  64 x 48, 8 planes, a 256-colour map, ByteRun1 rows: bands
//                  of colour that change across the picture and a little down
//   direct24.iff   32 x 24, 24 planes of direct colour (no colour map),
//                  ByteRun1 rows: red grows to the right, green downwards
//   ham6.iff       64 x 32, HAM6 (6 planes, CAMG 0x800), a 16-grey colour map:
//                  each row starts from a grey and then alternately modifies
//                  red and green, giving a red-green ramp
//   pages2.iff     a CAT container of two pages: 32 x 16 with 4 planes and a
//                  16-colour map (ByteRun1), then 16 x 16 with 1 plane and a
//                  black-and-white map (uncompressed rows)
//
// The tests check what `ilbm info` says of each committed sample; run this
// program again only when a recipe changes, and commit its output.
#include <cstdio>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"

using namespace ilbmtest;

namespace {

Bytes Gradient8() {
    Page page = PageOf(64, 48, 8, 1, [](int x, int y) { return uint32_t((x / 4) * 16 + y / 3); });
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(Rgb{uint8_t(i), uint8_t(255 - i), uint8_t((i * 3) & 0xFF)});
    }
    page.cmap = colours;
    return PageForm(page);
}

Bytes Direct24() {
    return PageForm(PageOf(32, 24, 24, 1, [](int x, int y) {
        const uint32_t red = uint32_t(x * 8), green = uint32_t(y * 10), blue = 0x80;
        return red | green << 8 | blue << 16;  // planes 0-7 red
    }));
}

Bytes Ham6() {
    Page page = PageOf(64, 32, 6, 1, [](int x, int y) {
        if (x == 0) return uint32_t(y / 2);                // set: grey y/2
        if (x % 2 == 1) return 0x20u | uint32_t(x / 4);    // modify red
        return 0x30u | uint32_t(15 - y / 2);               // modify green
    });
    page.camg = 0x800;
    std::vector<Rgb> greys;
    for (int i = 0; i < 16; ++i) greys.push_back(Rgb{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
    page.cmap = greys;
    return PageForm(page);
}

Bytes Pages2() {
    Page first = PageOf(32, 16, 4, 1, [](int x, int y) { return uint32_t((x / 2 + y) & 15); });
    std::vector<Rgb> colours;
    for (int i = 0; i < 16; ++i) {
        colours.push_back(Rgb{uint8_t(i * 16), uint8_t(i < 8 ? 0x40 : 0xC0), uint8_t(255 - i * 16)});
    }
    first.cmap = colours;

    Page second = PageOf(16, 16, 1, 0, [](int x, int y) { return uint32_t(x == y || x == 15 - y); });
    second.cmap = std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}};
    return Cat({PageForm(first), PageForm(second)});
}

bool Write(const std::string &path, const Bytes &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char *name;
        Bytes bytes;
    } samples[] = {
        {"gradient8.iff", Gradient8()},
        {"direct24.iff", Direct24()},
        {"ham6.iff", Ham6()},
        {"pages2.iff", Pages2()},
    };
    for (const auto &sample : samples) {
        const std::string path = dir + "/" + sample.name;
        if (!Write(path, sample.bytes)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
