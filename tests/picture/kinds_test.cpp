// The kinds the picture library reads, each from a small file made by the
// builders, with the picture it must give worked out here from the recipe:
// one table, one check.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "files/ilbm_builder.h"
#include "picture_support.h"

namespace {

using namespace picturetest;
using ilbmtest::Chunk;
using ilbmtest::Form;
using ilbmtest::Page;
using ilbmtest::PageOf;
using ilbmtest::Rgb;
using Rgba = std::array<uint8_t, 4>;

constexpr int kW = 11;  // not a multiple of 8 or 16: filler columns in every plane row
constexpr int kH = 3;

std::vector<Rgb> Ramp(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(Rgb{uint8_t(i * 7 + 1), uint8_t(255 - i * 3), uint8_t(i * 13 % 256)});
    return colours;
}

Rgba Opaque(const Rgb &c) { return {c.r, c.g, c.b, 255}; }

uint32_t Value(int x, int y, int colours) { return uint32_t(x * 3 + y * 5) % uint32_t(colours); }

// A colour-mapped page of `planes` planes whose pixels are Value(x, y).
Page Mapped(int planes, uint8_t compression, int colours) {
    Page page = PageOf(kW, kH, planes, compression,
                       [=](int x, int y) { return Value(x, y, 1 << planes); });
    page.cmap = Ramp(colours);
    return page;
}

// A BMHD field patched in place: the page's x, y and page size.
ilbmtest::Bytes OnPage(ilbmtest::Bytes file, int x, int y, int pageWidth, int pageHeight,
                       int transparent) {
    // FORM header (12), BMHD header (8): the BMHD data begins at 20.
    auto put16 = [&](size_t at, int v) {
        file[20 + at] = uint8_t(v >> 8);
        file[20 + at + 1] = uint8_t(v);
    };
    put16(4, x);
    put16(6, y);
    put16(12, transparent);
    put16(16, pageWidth);
    put16(18, pageHeight);
    return file;
}

ilbmtest::Bytes Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
ilbmtest::Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

struct Kind {
    std::string name;
    std::function<ilbmtest::Bytes()> file;
    std::function<Rgba(int x, int y)> pixel;  // what must show, at 8 bits
    int32_t kind = ILBM_KIND_ILBM;
    int32_t layout = ILBM_LAYOUT_INDEXED;
    bool alpha = false;
    int32_t bits = 8;
    uint32_t features = 0;
    IlbmPictureOptions options = Options();
    int32_t page = 1;
    int32_t pageCount = 1;
};

std::ostream &operator<<(std::ostream &os, const Kind &k) { return os << k.name; }

IlbmPictureOptions With(int32_t alpha, int32_t layout = ILBM_LAYOUT_AUTO) {
    IlbmPictureOptions o = Options();
    o.alpha = alpha;
    o.layout = layout;
    return o;
}

// The HAM rules worked out per pixel: the pixel to the left (black at x 0),
// a set code a colour, a modify code one component. dataBits 4 (HAM6) or 6
// (HAM8); repeat: the data repeated through the low bits, else kept.
Rgba HamPixel(const std::function<uint32_t(int, int)> &code, int x, int y, int dataBits,
              bool repeat, const std::vector<Rgb> &palette) {
    Rgba c{0, 0, 0, 255};
    for (int i = 0; i <= x; ++i) {
        const uint32_t v = code(i, y);
        const uint32_t control = (v >> dataBits) & 3, data = v & ((1u << dataBits) - 1);
        if (control == 0) {
            const Rgb p = data < palette.size() ? palette[data] : Rgb{0, 0, 0};
            c = {p.r, p.g, p.b, 255};
            continue;
        }
        const int which = control == 1 ? 2 : control == 2 ? 0 : 1;
        const uint32_t high = data << (8 - dataBits), low = (1u << (8 - dataBits)) - 1;
        const uint32_t repeated = dataBits == 4 ? data * 17 : high | data >> 4;
        c[size_t(which)] = uint8_t(repeat ? repeated : high | (c[size_t(which)] & low));
    }
    return c;
}

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    const auto ramp = [](int colours) {
        const std::vector<Rgb> r = Ramp(colours);
        return [r, colours](int x, int y) { return Opaque(r[Value(x, y, colours)]); };
    };
    kinds.push_back({"1 plane raw", [] { return PageForm(Mapped(1, 0, 2)); }, ramp(2)});
    kinds.push_back({"3 planes ByteRun1", [] { return PageForm(Mapped(3, 1, 8)); }, ramp(8)});
    kinds.push_back({"8 planes ByteRun1", [] { return PageForm(Mapped(8, 1, 256)); }, ramp(256)});
    kinds.push_back({"colour map shorter than the planes reach",
                     [] { return PageForm(Mapped(4, 1, 5)); },
                     [](int x, int y) {
                         const uint32_t v = Value(x, y, 16);
                         return v < 5 ? Opaque(Ramp(5)[v]) : Rgba{0, 0, 0, 255};
                     }});
    kinds.push_back({"no colour map: the grey ramp",
                     [] {
                         Page p = Mapped(2, 0, 0);
                         p.cmap.reset();
                         return PageForm(p);
                     },
                     [](int x, int y) {
                         const uint8_t g = uint8_t(Value(x, y, 4) * 85);
                         return Rgba{g, g, g, 255};
                     }});
    kinds.push_back({"CMYK in place of a colour map",
                     [] {
                         Page p = Mapped(2, 0, 0);
                         p.cmap.reset();
                         // cyan, magenta, yellow, black per colour
                         p.chunksAfterBmhd.push_back(Chunk(
                             "CMYK", {0, 0, 0, 0, 255, 0, 0, 0, 0, 128, 64, 0, 10, 20, 30, 100}));
                         return PageForm(p);
                     },
                     [](int x, int y) {
                         const Rgba colours[4] = {{255, 255, 255, 255},
                                                  {0, 255, 255, 255},
                                                  {255, 127, 191, 255},
                                                  {149, 143, 137, 255}};
                         return colours[Value(x, y, 4)];
                     },
                     ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_CMYK});
    kinds.push_back({"extra-half-brite",
                     [] {
                         Page p = Mapped(6, 1, 32);
                         p.camg = 0x80;
                         return PageForm(p);
                     },
                     [](int x, int y) {
                         const uint32_t v = Value(x, y, 64);
                         const Rgb c = Ramp(32)[v % 32];
                         return v < 32 ? Opaque(c)
                                       : Rgba{uint8_t(c.r >> 1), uint8_t(c.g >> 1), uint8_t(c.b >> 1), 255};
                     },
                     ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_EXTRA_HALFBRITE});

    // HAM: codes chosen to set, then modify each component in turn.
    const auto hamCode = [](int planes) {
        return [planes](int x, int y) -> uint32_t {
            const int dataBits = planes <= 6 ? 4 : 6;
            const uint32_t controls = planes == 5 || planes == 7 ? 2 : 4;
            const uint32_t control = uint32_t(x + y) % controls;
            return control << dataBits | uint32_t(x * 5 + y) % (1u << dataBits);
        };
    };
    for (const int planes : {5, 6, 7, 8}) {
        kinds.push_back(
            {"HAM of " + std::to_string(planes) + " planes",
             [=] {
                 Page p = PageOf(kW, kH, planes, 1, hamCode(planes));
                 p.cmap = Ramp(planes <= 6 ? 16 : 64);
                 p.camg = 0x800;
                 return PageForm(p);
             },
             [=](int x, int y) {
                 return HamPixel(hamCode(planes), x, y, planes <= 6 ? 4 : 6,
                                 planes != 6 && planes != 8, Ramp(planes <= 6 ? 16 : 64));
             },
             ILBM_KIND_ILBM, ILBM_LAYOUT_RGB, false, 8, ILBM_FEATURE_HAM});
    }

    // Direct colour of 24 and 32 planes: red planes 0-7, green 8-15, blue
    // 16-23, alpha 24-31.
    const auto direct = [](int x, int y) {
        return Rgba{uint8_t(x * 20), uint8_t(y * 70 + 3), uint8_t(x * y + 9), uint8_t(x * 23)};
    };
    for (const int planes : {24, 32}) {
        kinds.push_back(
            {std::to_string(planes) + " planes",
             [=] {
                 const auto bit = [=](int x, int y, int plane) {
                     return (direct(x, y)[size_t(plane / 8)] >> (plane % 8) & 1) != 0;
                 };
                 return Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, uint8_t(planes), 0, 1)),
                                      Chunk("BODY", ilbmtest::PlanarBodyData(kW, kH, planes, bit, true))});
             },
             [=](int x, int y) {
                 Rgba c = direct(x, y);
                 if (planes == 24) c[3] = 255;
                 return c;
             },
             ILBM_KIND_ILBM, planes == 24 ? ILBM_LAYOUT_RGB : ILBM_LAYOUT_RGBA, planes == 32});
    }
    // 48 and 64 planes: 16 bits a sample, low byte first in the planes.
    const auto wide = [](int x, int y, int channel) {
        return uint16_t(x * 5000 + y * 300 + channel * 7777 + 255);
    };
    for (const int planes : {48, 64}) {
        kinds.push_back(
            {std::to_string(planes) + " planes",
             [=] {
                 const auto bit = [=](int x, int y, int plane) {
                     return (wide(x, y, plane / 16) >> (plane % 16) & 1) != 0;
                 };
                 return Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, uint8_t(planes), 0, 0)),
                                      Chunk("BODY", ilbmtest::PlanarBodyData(kW, kH, planes, bit, false))});
             },
             [=](int x, int y) {
                 Rgba c;
                 for (int i = 0; i < 4; ++i)
                     c[size_t(i)] = uint8_t((uint32_t(wide(x, y, i)) * 255 + 32767) / 65535);
                 if (planes == 48) c[3] = 255;
                 return c;
             },
             ILBM_KIND_ILBM, planes == 48 ? ILBM_LAYOUT_RGB : ILBM_LAYOUT_RGBA, planes == 64, 16});
    }

    // Masks and the transparent colour.
    const auto maskBit = [](int x, int y) { return uint8_t((x + y) % 3 != 0); };
    const auto masked = [=](uint8_t compression) {
        Page p = Mapped(2, compression, 4);
        p.masking = 1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) p.mask.push_back(maskBit(x, y));
        return p;
    };
    const auto maskedPixel = [=](int x, int y) {
        Rgba c = Opaque(Ramp(4)[Value(x, y, 4)]);
        c[3] = maskBit(x, y) ? 255 : 0;
        return c;
    };
    kinds.push_back({"mask plane: alpha", [=] { return PageForm(masked(1)); }, maskedPixel,
                     ILBM_KIND_ILBM, ILBM_LAYOUT_RGBA, true, 8, ILBM_FEATURE_MASK_PLANE});
    kinds.push_back({"mask plane made opaque", [=] { return PageForm(masked(0)); }, ramp(4),
                     ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_MASK_PLANE,
                     With(ILBM_ALPHA_OPAQUE)});
    kinds.push_back({"mask plane of a whole-plane page",
                     [=] { return ilbmtest::AcbmForm(masked(0)); }, maskedPixel, ILBM_KIND_ACBM,
                     ILBM_LAYOUT_RGBA, true, 8, ILBM_FEATURE_MASK_PLANE});
    const auto transparent = [](bool brush) {
        Page p = Mapped(3, 1, 8);
        p.masking = 2;
        ilbmtest::Bytes file = PageForm(p);
        return brush ? OnPage(file, 16, 8, 320, 200, 2) : OnPage(file, 0, 0, kW, kH, 2);
    };
    const auto holes = [](int x, int y) {
        const uint32_t v = Value(x, y, 8);
        Rgba c = Opaque(Ramp(8)[v]);
        if (v == 2) c[3] = 0;
        return c;
    };
    kinds.push_back({"transparent colour of a brush", [=] { return transparent(true); }, holes,
                     ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, true, 8,
                     ILBM_FEATURE_TRANSPARENT | ILBM_FEATURE_BRUSH});
    kinds.push_back({"transparent colour of a full-screen picture",
                     [=] { return transparent(false); }, ramp(8), ILBM_KIND_ILBM,
                     ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_TRANSPARENT});
    kinds.push_back({"transparent colour made transparent", [=] { return transparent(false); },
                     holes, ILBM_KIND_ILBM, ILBM_LAYOUT_RGBA, true, 8, ILBM_FEATURE_TRANSPARENT,
                     With(ILBM_ALPHA_TRANSPARENT, ILBM_LAYOUT_RGB)});
    kinds.push_back({"transparent colour of a brush made opaque", [=] { return transparent(true); },
                     ramp(8), ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8,
                     ILBM_FEATURE_BRUSH, With(ILBM_ALPHA_OPAQUE)});

    // The other FORM types.
    kinds.push_back({"PBM raw, odd width", [] { return ilbmtest::PbmForm(Mapped(8, 0, 256)); },
                     ramp(256), ILBM_KIND_PBM});
    kinds.push_back({"PBM ByteRun1", [] { return ilbmtest::PbmForm(Mapped(8, 1, 256)); },
                     ramp(256), ILBM_KIND_PBM});
    kinds.push_back({"ACBM", [] { return ilbmtest::AcbmForm(Mapped(5, 0, 32)); }, ramp(32),
                     ILBM_KIND_ACBM});
    const auto rgb8 = [](int x, int y) {
        return Rgba{uint8_t(x * 11), uint8_t(y * 40), uint8_t(200 - x), 255};
    };
    kinds.push_back({"RGB8: a run a pixel, and one run across two rows",
                     [=] {
                         ilbmtest::Bytes body;
                         for (int y = 0; y < kH; ++y) {
                             for (int x = 0; x < kW; ++x) {
                                 if (y == 1 && x == kW - 1) {  // the last of row 1 and all of row 2
                                     const Rgba c = rgb8(x, y);
                                     body.insert(body.end(), {c[0], c[1], c[2], uint8_t(1 + kW)});
                                     break;
                                 }
                                 const Rgba c = rgb8(x, y);
                                 body.insert(body.end(), {c[0], c[1], c[2], 1});
                             }
                             if (y == 1) break;
                         }
                         return Form("RGB8", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 25, 0, 4)),
                                              Chunk("BODY", body)});
                     },
                     [=](int x, int y) { return y == 2 ? rgb8(kW - 1, 1) : rgb8(x, y); },
                     ILBM_KIND_RGB8, ILBM_LAYOUT_RGB});
    // The genlock bit as alpha when asked for: every third pixel shows the
    // video through.
    kinds.push_back({"RGB8 with its genlock bit as alpha",
                     [=] {
                         ilbmtest::Bytes body;
                         for (int y = 0; y < kH; ++y)
                             for (int x = 0; x < kW; ++x) {
                                 const Rgba c = rgb8(x, y);
                                 const bool genlock = (y * kW + x) % 3 == 0;
                                 body.insert(body.end(), {c[0], c[1], c[2], uint8_t(genlock ? 0x81 : 1)});
                             }
                         return Form("RGB8", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 25, 0, 4)),
                                              Chunk("BODY", body)});
                     },
                     [=](int x, int y) {
                         Rgba c = rgb8(x, y);
                         if ((y * kW + x) % 3 == 0) c[3] = 0;
                         return c;
                     },
                     ILBM_KIND_RGB8, ILBM_LAYOUT_RGBA, true, 8, 0, With(ILBM_ALPHA_TRANSPARENT)});
    kinds.push_back({"RGBN",
                     [] {
                         ilbmtest::Bytes body;
                         for (int i = 0; i < kW * kH; ++i) {
                             const uint32_t word = uint32_t(i % 16) << 12 | uint32_t(15 - i % 16) << 8 |
                                                   uint32_t(i / 16) << 4 | 1;
                             body.insert(body.end(), {uint8_t(word >> 8), uint8_t(word)});
                         }
                         return Form("RGBN", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 13, 0, 4)),
                                              Chunk("BODY", body)});
                     },
                     [](int x, int y) {
                         const int i = y * kW + x;
                         return Rgba{uint8_t(i % 16 * 17), uint8_t((15 - i % 16) * 17),
                                     uint8_t(i / 16 * 17), 255};
                     },
                     ILBM_KIND_RGBN, ILBM_LAYOUT_RGB});
    kinds.push_back({"DEEP, 8-bit red, green, blue, alpha, raw",
                     [=] {
                         ilbmtest::Bytes dgbl = ilbmtest::Concat({Be16(kW), Be16(kH), Be16(0), {1, 1}});
                         ilbmtest::Bytes dpel = Be32(4);
                         for (uint32_t type : {1u, 2u, 3u, 4u})
                             dpel = ilbmtest::Concat({dpel, Be16(type), Be16(8)});
                         ilbmtest::Bytes body;
                         for (int y = 0; y < kH; ++y)
                             for (int x = 0; x < kW; ++x) {
                                 const Rgba c = direct(x, y);
                                 body.insert(body.end(), c.begin(), c.end());
                             }
                         return Form("DEEP", {Chunk("DGBL", dgbl), Chunk("DPEL", dpel),
                                              Chunk("DBOD", body)});
                     },
                     direct, ILBM_KIND_DEEP, ILBM_LAYOUT_RGBA, true});
    kinds.push_back({"compression 2: VDAT columns",
                     [] {
                         // Each plane: one literal command of all its words,
                         // column by column.
                         const Page p = Mapped(2, 0, 4);
                         ilbmtest::Bytes body;
                         for (int plane = 0; plane < 2; ++plane) {
                             const int columns = 1;  // 11 pixels: one 16-bit word a row
                             ilbmtest::Bytes vdat = ilbmtest::Concat({Be16(3), {0}, Be16(columns * kH)});
                             for (int y = 0; y < kH; ++y) {
                                 uint32_t word = 0;
                                 for (int x = 0; x < kW; ++x)
                                     if (Value(x, y, 4) >> plane & 1) word |= 0x8000u >> x;
                                 vdat = ilbmtest::Concat({vdat, Be16(word)});
                             }
                             body = ilbmtest::Concat({body, Chunk("VDAT", vdat)});
                         }
                         return Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 2, 0, 2)),
                                              Chunk("CMAP", ilbmtest::CmapData(Ramp(4))),
                                              Chunk("BODY", body)});
                     },
                     ramp(4), ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_VERTICAL});

    // Per-line palettes: a SHAM of 16 colours a line on a 4-plane page.
    const auto shamColour = [](int line, int reg) {
        return uint32_t((line * 3 + reg) % 16) << 8 | uint32_t(reg) << 4 | uint32_t(15 - line);
    };
    kinds.push_back({"SHAM on a colour-mapped page",
                     [=] {
                         Page p = Mapped(4, 1, 16);
                         ilbmtest::Bytes sham = Be16(0);
                         for (int line = 0; line < kH; ++line)
                             for (int reg = 0; reg < 16; ++reg)
                                 sham = ilbmtest::Concat({sham, Be16(shamColour(line, reg))});
                         p.chunksAfterBmhd.push_back(Chunk("SHAM", sham));
                         return PageForm(p);
                     },
                     [=](int x, int y) {
                         const uint32_t w = shamColour(y, int(Value(x, y, 16)));
                         return Rgba{uint8_t((w >> 8 & 15) * 17), uint8_t((w >> 4 & 15) * 17),
                                     uint8_t((w & 15) * 17), 255};
                     },
                     ILBM_KIND_ILBM, ILBM_LAYOUT_RGB, false, 8, ILBM_FEATURE_SHAM});

    // Colour cycling: colours 1 to 3 turned one step forward, the colour of
    // 3 moving to 1.
    IlbmPictureOptions step = Options();
    step.cycleStep = 1;
    kinds.push_back({"colour cycling one step on",
                     [] {
                         Page p = Mapped(2, 0, 4);
                         p.chunksAfterBmhd.push_back(
                             Chunk("CRNG", ilbmtest::Concat({Be16(0), Be16(16384), Be16(1), {1, 3}})));
                         return PageForm(p);
                     },
                     [](int x, int y) {
                         const uint32_t shown[4] = {0, 3, 1, 2};
                         return Opaque(Ramp(4)[shown[Value(x, y, 4)]]);
                     },
                     ILBM_KIND_ILBM, ILBM_LAYOUT_INDEXED, false, 8, ILBM_FEATURE_CYCLING, step});

    // Frame 2 of the timeline of a HAM page whose ranges turn at their own
    // rates: colours 3 to 5 at 60 steps a second have turned two steps,
    // colours 7 and 8 at 30 steps a second one; the set codes show them so.
    IlbmPictureOptions frame = Options();
    frame.cycleFrame = 2;
    kinds.push_back({"colour cycling frame 2 of a HAM page",
                     [=] {
                         Page p = PageOf(kW, kH, 6, 1, hamCode(6));
                         p.cmap = Ramp(16);
                         p.camg = 0x800;
                         p.chunksAfterBmhd.push_back(
                             Chunk("CRNG", ilbmtest::Concat({Be16(0), Be16(16384), Be16(1), {3, 5}})));
                         p.chunksAfterBmhd.push_back(
                             Chunk("CRNG", ilbmtest::Concat({Be16(0), Be16(8192), Be16(1), {7, 8}})));
                         return PageForm(p);
                     },
                     [=](int x, int y) {
                         std::vector<Rgb> turned = Ramp(16);
                         const std::vector<Rgb> base = turned;
                         for (const auto [low, n, t] : {std::array{3, 3, 2}, std::array{7, 2, 1}})
                             for (int j = 0; j < n; ++j)
                                 turned[size_t(low + j)] = base[size_t(low + ((j - t) % n + n) % n)];
                         return HamPixel(hamCode(6), x, y, 4, false, turned);
                     },
                     ILBM_KIND_ILBM, ILBM_LAYOUT_RGB, false, 8, ILBM_FEATURE_HAM | ILBM_FEATURE_CYCLING,
                     frame});

    // Containers: LIST with a PROP, and a LIST inside a CAT.
    const auto propList = [] {
        Page p = Mapped(3, 1, 8);
        const ilbmtest::Bytes body = Chunk("BODY", ilbmtest::BodyData(p));
        Page other = Mapped(3, 0, 8);
        other.pixels.assign(size_t(kW * kH), 5);
        return ilbmtest::List(
            "ILBM", {ilbmtest::Prop("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 3, 0, 1)),
                                             Chunk("CMAP", ilbmtest::CmapData(Ramp(8)))}),
                     Form("ILBM", {body}),
                     Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(kW, kH, 3, 0, 0)),
                                   Chunk("BODY", ilbmtest::BodyData(other))})});
    };
    Kind first{"LIST: a page with the PROP's header and colours", propList, ramp(8)};
    first.features = ILBM_FEATURE_PROP;
    first.pageCount = 2;
    kinds.push_back(first);
    Kind second{"LIST: a page with a header of its own", propList,
                [](int, int) { return Opaque(Ramp(8)[5]); }};
    second.features = ILBM_FEATURE_PROP;
    second.page = 2;
    second.pageCount = 2;
    kinds.push_back(second);
    Kind inCat{"CAT: a LIST among its members",
               [=] { return ilbmtest::Cat({PageForm(Mapped(1, 0, 2)), propList()}); },
               [](int, int) { return Opaque(Ramp(8)[5]); }};
    inCat.features = ILBM_FEATURE_PROP;
    inCat.page = 3;
    inCat.pageCount = 3;
    kinds.push_back(inCat);
    return kinds;
}

class PictureKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(PictureKinds, ShowAsTheDisplayShowedThem) {
    const Kind &k = GetParam();
    IlbmPictureOptions options = k.options;
    options.page = k.page;
    const Decoded d = DecodeBytes(k.file(), options);
    ASSERT_EQ(d.described, FLT_SUCCESS) << IlbmPictureResultText(d.described);
    ASSERT_EQ(d.result, FLT_SUCCESS) << IlbmPictureResultText(d.result);
    EXPECT_EQ(d.info.kind, k.kind);
    EXPECT_EQ(d.info.pageNumber, k.page);
    EXPECT_EQ(d.info.pageCount, k.pageCount);
    EXPECT_EQ(d.info.layout, k.layout);
    EXPECT_EQ(d.info.hasAlpha != 0, k.alpha);
    EXPECT_EQ(d.info.bitsPerChannel, k.bits);
    EXPECT_EQ(d.info.features & k.features, k.features);
    EXPECT_EQ(d.info.width, kW);
    EXPECT_EQ(d.info.height, kH);
    EXPECT_EQ(d.info.warnings & ~uint32_t(ILBM_WARN_SHORT_PALETTE), 0u);
    ASSERT_EQ(d.rows, kH);
    ASSERT_EQ(d.pixels.size(), size_t(d.info.rowBytes) * kH);
    const Image rgb = RgbOf(d);
    const ilbmtest::Bytes alpha = AlphaOf(d);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x);
            const Rgba got{rgb.rgb[3 * i], rgb.rgb[3 * i + 1], rgb.rgb[3 * i + 2], alpha[i]};
            ASSERT_EQ(got, k.pixel(x, y)) << "at x=" << x << " y=" << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PictureKinds, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
