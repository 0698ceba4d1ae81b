// netpbm_written_test.cpp - files that netpbm's ppmtoilbm writes from random
// images, in every form it offers, decoded by our command and by ilbmtoppm.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "peer/peer_checks.h"

namespace peer {
namespace {

constexpr int kWidths[] = {1, 2, 15, 16, 17, 31, 33, 64, 100, 321};
constexpr int kHeights[] = {1, 4, 13};

// A random image: with colours > 0, every pixel is one of that many distinct
// random colours, so that ppmtoilbm's colour map has at most that many
// entries; with 0, every pixel is random.
Image RandomImage(int width, int height, int colours, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint32_t> palette;
    std::set<uint32_t> seen;
    while (int(palette.size()) < colours) {
        const uint32_t c = uint32_t(byte(rng)) << 16 | uint32_t(byte(rng)) << 8 | uint32_t(byte(rng));
        if (seen.insert(c).second) palette.push_back(c);
    }
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(size_t(width) * size_t(height) * 3);
    for (int i = 0; i < width * height; ++i) {
        if (colours > 0) {
            const uint32_t c = palette[size_t(std::uniform_int_distribution<int>(0, colours - 1)(rng))];
            image.rgb.push_back(uint8_t(c >> 16));
            image.rgb.push_back(uint8_t(c >> 8));
            image.rgb.push_back(uint8_t(c));
        } else {
            for (int k = 0; k < 3; ++k) image.rgb.push_back(uint8_t(byte(rng)));
        }
    }
    return image;
}

// A random PBM mask for ppmtoilbm's mask plane: about half the pixels set.
Bytes RandomMask(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed ^ 0x5bd1e995u);
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    Bytes out(header.begin(), header.end());
    const int rowBytes = (width + 7) / 8;
    for (int i = 0; i < rowBytes * height; ++i) out.push_back(uint8_t(rng()));
    return out;
}

// ppmtoilbm's other mask form, -mmethod transparentcolor, is left out: the
// netpbm 11.1 build aborts with heap corruption on most images in that mode.
enum class Mask { None, Plane };

struct Mode {
    const char *name;
    int colours;  // 0: random pixels
    std::vector<std::string> options;
    Mask mask;
    int bitsPerPixel;  // what info reports; 0 when it depends on the image
    bool ham;
};

const std::vector<Mode> &Modes() {
    static const std::vector<Mode> modes = {
        {"Cmap2", 2, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap3", 3, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap4", 4, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap8", 8, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap16", 16, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap32", 32, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap64", 64, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap128", 128, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap256", 256, {"-maxplanes", "8"}, Mask::None, 0, false},
        {"Cmap5In8FixedPlanes", 5, {"-maxplanes", "8", "-fixplanes", "8"}, Mask::None, 8, false},
        {"Cmap16MaskPlane", 16, {"-maxplanes", "8", "-mmethod", "maskplane"}, Mask::Plane, 0, false},
        {"Deep24", 0, {"-24force"}, Mask::None, 24, false},
        {"Deep24MaskPlane", 0, {"-24force", "-mmethod", "maskplane"}, Mask::Plane, 24, false},
        {"Ham6", 0, {"-ham6"}, Mask::None, 24, true},
        {"Ham6MaskPlane", 0, {"-ham6", "-mmethod", "maskplane"}, Mask::Plane, 24, true},
        {"Ham8", 0, {"-ham8"}, Mask::None, 24, true},
        {"Ham8MaskPlane", 0, {"-ham8", "-mmethod", "maskplane"}, Mask::Plane, 24, true},
    };
    return modes;
}

struct Case {
    const Mode *mode;
    bool compress;
};

std::string CaseLabel(const Case &c) {
    return std::string(c.mode->name) + (c.compress ? "_ByteRun1" : "_Raw");
}
void PrintTo(const Case &c, std::ostream *os) { *os << CaseLabel(c); }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Mode &m : Modes()) {
        cases.push_back({&m, true});
        cases.push_back({&m, false});
    }
    return cases;
}

// Has ppmtoilbm write image in the case's form; the ILBM's path, or "" with
// the reason in *why.
std::string WriteWithNetpbm(const ScratchDir &dir, const Case &c, const Image &image, uint32_t seed,
                            const std::string &stem, std::string *why) {
    const std::string ppm = dir.File(stem + ".ppm");
    const std::string iff = dir.File(stem + ".iff");
    WriteFile(ppm, PnmBytes(image));
    std::vector<std::string> argv{"ppmtoilbm", "-quiet"};
    argv.insert(argv.end(), c.mode->options.begin(), c.mode->options.end());
    argv.push_back(c.compress ? "-compress" : "-nocompress");
    if (c.mode->mask == Mask::Plane) {
        const std::string pbm = dir.File(stem + ".pbm");
        WriteFile(pbm, RandomMask(image.width, image.height, seed));
        argv.push_back("-maskfile");
        argv.push_back(pbm);
    }
    argv.push_back(ppm);
    const RunResult run = RunToFile(argv, iff);
    if (run.status != 0) {
        *why = "ppmtoilbm exited " + std::to_string(run.status) + ": " + run.err;
        return "";
    }
    return iff;
}

class NetpbmWrittenTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { RequireNetpbm(); }
};

TEST_P(NetpbmWrittenTest, PixelsMatchIlbmtoppmAtEverySize) {
    const Case &c = GetParam();
    ScratchDir dir;
    uint32_t serial = 0;
    for (int width : kWidths) {
        for (int height : kHeights) {
            const uint32_t seed = 0x1BADB002u + 7919u * uint32_t(width) + 104729u * uint32_t(height) +
                                  uint32_t(c.mode->colours) * 31u + (c.compress ? 1u : 0u);
            const std::string stem = "img" + std::to_string(++serial);
            const std::string label = std::string(c.mode->name) + (c.compress ? " compressed " : " raw ") +
                                      std::to_string(width) + "x" + std::to_string(height);
            std::string why;
            const std::string iff =
                WriteWithNetpbm(dir, c, RandomImage(width, height, c.mode->colours, seed), seed, stem, &why);
            ASSERT_FALSE(iff.empty()) << label << ": " << why;
            ExpectSameAsNetpbm(dir, iff, label);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(NetpbmWrittenTest, InfoDescribesThePage) {
    const Case &c = GetParam();
    ScratchDir dir;
    std::string why;
    const std::string iff = WriteWithNetpbm(dir, c, RandomImage(17, 4, c.mode->colours, 17), 17, "info", &why);
    ASSERT_FALSE(iff.empty()) << why;
    const InfoOutcome info = IlbmInfo(iff);
    ASSERT_EQ(info.run.status, 0) << info.run.err;
    ASSERT_TRUE(info.parsed) << info.run.out;
    EXPECT_EQ(info.Number("formatId"), 111);
    EXPECT_EQ(info.Number("width"), 17);
    EXPECT_EQ(info.Number("height"), 4);
    if (c.mode->bitsPerPixel != 0) {
        EXPECT_EQ(info.Number("bitsPerPixel"), c.mode->bitsPerPixel);
    }
    const long long bpp = info.Number("bitsPerPixel");
    EXPECT_EQ(info.Number("imageSize"), (((17 * bpp + 31) >> 3) & ~3LL) * 4);
    std::string name = c.compress ? "Run Length" : "No Compression";
    if (c.mode->ham) {
        const std::string ham = c.mode->name[3] == '6' ? "HAM6 " : "HAM8 ";
        name = c.compress ? "Run Length + " + ham : ham;
    }
    EXPECT_EQ(info.Text("compressionName"), name);
    EXPECT_EQ(info.Number("colourKind"), c.mode->bitsPerPixel == 24 && !c.mode->ham ? 1 : 0);
    EXPECT_EQ(info.Number("pageCount"), 1);
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info) { return CaseLabel(info.param); }

INSTANTIATE_TEST_SUITE_P(Ppmtoilbm, NetpbmWrittenTest, ::testing::ValuesIn(Cases()), CaseName);

// Forms of ppmtoilbm that our reader refuses, each with its code.
struct Refusal {
    const char *name;
    std::vector<std::string> options;
    int colours;
    int code;
    bool shown = false;  // the command shows it as netpbm does, through the picture library
};
void PrintTo(const Refusal &refusal, std::ostream *os) { *os << refusal.name; }

class NetpbmRefusedTest : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override { RequireNetpbm(); }
};

TEST_P(NetpbmRefusedTest, InfoAndDecodeRefuseWithTheCode) {
    const Refusal &r = GetParam();
    ScratchDir dir;
    const std::string ppm = dir.File("in.ppm");
    const std::string iff = dir.File("out.iff");
    WriteFile(ppm, PnmBytes(RandomImage(33, 5, r.colours, 33)));
    std::vector<std::string> argv{"ppmtoilbm", "-quiet"};
    argv.insert(argv.end(), r.options.begin(), r.options.end());
    argv.push_back(ppm);
    const RunResult written = RunToFile(argv, iff);
    ASSERT_EQ(written.status, 0) << written.err;

    if (r.shown)
        ExpectRefusalOrLibraryDescription(IlbmInfo(iff).run, r.code);
    else
        ExpectRefusal(IlbmInfo(iff).run, r.code);
    const DecodeOutcome ours = DecodeWithIlbm(dir, iff);
    if (!r.shown) return ExpectDecodeRefusal(ours.run, r.code);
    ASSERT_TRUE(ours.image) << ours.why << ours.run.err;
    const DecodeOutcome theirs = DecodeWithNetpbm(dir, iff);
    ASSERT_TRUE(theirs.image) << theirs.why;
    EXPECT_EQ(Difference(*theirs.image, *ours.image), "");
}

const Refusal kRefusals[] = {
    {"ColourMapOnlyHasNoBody", {"-cmaponly"}, 8, -9},
    // ppmtoilbm gives HAM pages a colour map, which a page of more than 8
    // planes may not have; that check comes before the one of HAM's planes.
    {"Ham10WithColourMap", {"-hamplanes", "10", "-hamforce"}, 0, -16},
    {"Rgb8IsAnotherFormType", {"-rgb8"}, 0, -9, true},
    {"RgbnIsAnotherFormType", {"-rgbn"}, 0, -9, true},
    {"TenPlanesWithColourMap", {"-maxplanes", "16", "-fixplanes", "10"}, 8, -16},
    {"SixteenPlanes", {"-maxplanes", "16", "-fixplanes", "16"}, 8, -16},
};

INSTANTIATE_TEST_SUITE_P(Ppmtoilbm, NetpbmRefusedTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return info.param.name; });

}  // namespace
}  // namespace peer
