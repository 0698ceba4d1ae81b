// What `ilbm encode` makes of its input: the depth it chooses, the pictures
// it reads (PNG kinds, PPM/PGM binary and plain, maxvals) and the ones it
// refuses, a palette PNG's colour numbers kept as they are, and refusals
// that leave OUT alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "write_support.h"

namespace writetest {
namespace {

class Encode : public testing::Test {
protected:
    ScratchDir dir;
    std::string in = dir.File("in");
    std::string out = dir.File("out.iff");

    long long PageBits() {
        const RunResult run = RunIlbm({"pages", out, "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto bits = JsonNumbers(run.out, "bitsPerPixel");
        return bits.size() == 1 ? bits[0] : -1;
    }
};

TEST_F(Encode, ChoosesTheFewestPlanesThatHoldTheColours) {
    struct Case {
        int colours;
        const char *bitsOption;  // nullptr: none
        int expected;
    };
    const std::vector<Case> cases = {
        {1, nullptr, 1},   {2, nullptr, 1},  {3, nullptr, 2},   {4, nullptr, 2},
        {5, nullptr, 3},   {17, nullptr, 5}, {128, nullptr, 7}, {129, nullptr, 8},
        {256, nullptr, 8}, {257, nullptr, 24}, {3, "5", 5},     {3, "24", 24},
        {256, "8", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, --bits " +
                     (c.bitsOption ? c.bitsOption : "not given"));
        const Image picture = RandomPicture(40, 8, c.colours, uint32_t(c.colours));
        WriteFile(in, PnmBytes(picture));
        std::vector<std::string> args{"encode", in, out};
        if (c.bitsOption) args.insert(args.end(), {"--bits", c.bitsOption});
        const RunResult run = RunIlbm(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(PageBits(), c.expected);
        const DecodeOutcome decoded = DecodeWithIlbm(dir, out);
        ASSERT_TRUE(decoded.image) << decoded.why;
        EXPECT_EQ(Difference(picture, *decoded.image), "");
    }
}

TEST_F(Encode, APalettePngKeepsItsPaletteAndColourNumbers) {
    // 16 palette entries, of which the picture uses only some, out of order;
    // two entries of the same colour stay two colour numbers.
    PngRecipe recipe = MakePng(9, 4, 3, 4);
    for (uint32_t i = 0; i < 16; ++i) recipe.palette.push_back(0x102030u * i + 7u);
    recipe.palette[9] = recipe.palette[3];
    recipe.samples = {15, 3, 9, 0, 3, 3, 9, 15, 1, 1, 1, 1, 9, 9, 9, 9, 3, 0,
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 14, 13, 12, 11, 10, 9, 3, 9};
    ASSERT_TRUE(WritePng(in, recipe));
    ASSERT_EQ(RunIlbm({"encode", in, out}).status, 0);
    EXPECT_EQ(PageBits(), 4);
    testproc::IlbmDecode asPng;
    asPng.suffix = ".png";
    const DecodeOutcome back = DecodeWithIlbm(dir, out, asPng);
    ASSERT_TRUE(back.png) << back.why;
    EXPECT_EQ(back.png->colourType, 3);
    EXPECT_EQ(back.png->numbers,
              std::vector<uint8_t>(recipe.samples.begin(), recipe.samples.end()));
    EXPECT_EQ(back.png->palette, recipe.palette);

    // As 24 planes, the same picture in its colours.
    ASSERT_EQ(RunIlbm({"encode", in, out, "--bits", "24"}).status, 0);
    EXPECT_EQ(PageBits(), 24);
    const DecodeOutcome decoded = DecodeWithIlbm(dir, out);
    ASSERT_TRUE(decoded.image) << decoded.why;
    Image expected{9, 4, {}};
    for (const uint16_t n : recipe.samples) {
        const uint32_t c = recipe.palette[n];
        expected.rgb.insert(expected.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    EXPECT_EQ(Difference(expected, *decoded.image), "");

    // Fewer planes hold the numbers 0 to 15 only when none above is used.
    EXPECT_EQ(RunIlbm({"encode", in, out, "--bits", "3"}).status, 1);

    // Entries after the highest number used (a 17th, as a bKGD colour
    // adds) cost no plane; the colours used keep their numbers.
    PngRecipe longer = recipe;
    longer.bitDepth = 8;  // 4 bits hold no 17th entry
    longer.palette.push_back(0xABCDEFu);
    ASSERT_TRUE(WritePng(in, longer));
    ASSERT_EQ(RunIlbm({"encode", in, out}).status, 0);
    EXPECT_EQ(PageBits(), 4);
    const DecodeOutcome trimmed = DecodeWithIlbm(dir, out, asPng);
    ASSERT_TRUE(trimmed.png) << trimmed.why;
    EXPECT_EQ(trimmed.png->numbers, back.png->numbers);
    EXPECT_EQ(trimmed.png->palette, recipe.palette);
}

// A picture written in one form, and the picture its pixels stand for.
struct InputCase {
    const char *name;
    std::function<bool(const std::string &)> write;
    Image expected;  // empty: refused
    const char *tag = "";  // of the refusal
};

Image Grey(int width, int height, std::vector<uint8_t> values) {
    Image picture{width, height, {}};
    for (const uint8_t v : values) picture.rgb.insert(picture.rgb.end(), {v, v, v});
    return picture;
}

TEST_F(Encode, ReadsThePicturesItCanHoldExactlyAndRefusesTheRest) {
    const Image colour = RandomPicture(5, 3, 6, 11);
    std::vector<uint16_t> rgb(colour.rgb.begin(), colour.rgb.end());
    std::vector<uint16_t> rgba, rgb16, rgb16Inexact;
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgba.push_back(rgb[i]);
        if (i % 3 == 2) rgba.push_back(255);
        rgb16.push_back(uint16_t(rgb[i] * 257));
    }
    rgb16Inexact = rgb16;
    rgb16Inexact[7] += 1;
    std::vector<uint16_t> rgbaTransparent = rgba;
    rgbaTransparent[11] = 254;
    const Image grey = Grey(4, 2, {0, 1, 2, 3, 0, 3, 2, 1});
    const Image greyScaled = Grey(4, 2, {0, 85, 170, 255, 0, 255, 170, 85});

    const auto png = [](PngRecipe recipe) {
        return [recipe](const std::string &path) { return WritePng(path, recipe); };
    };
    const auto bytes = [](Bytes data) {
        return [data](const std::string &path) {
            WriteFile(path, data);
            return true;
        };
    };
    PngRecipe interlaced{5, 3, 2, 8, true, {}, {}, {}, rgb};
    PngRecipe grey2{4, 2, 0, 2, false, {}, {}, {}, {0, 1, 2, 3, 0, 3, 2, 1}};
    PngRecipe greyTrns = grey2;
    greyTrns.transparentGrey = 2;
    PngRecipe greyTrnsUnused = grey2;
    greyTrnsUnused.transparentGrey = 3;
    greyTrnsUnused.samples = {0, 1, 2, 2, 0, 2, 2, 1};
    PngRecipe paletteTrns{2, 1, 3, 8, false, {0xFF0000, 0x00FF00}, {255, 0}, {}, {0, 1}};
    PngRecipe paletteTrnsUnused = paletteTrns;
    paletteTrnsUnused.samples = {0, 0};
    const Image red2 = Image{2, 1, {255, 0, 0, 255, 0, 0}};

    Bytes truncated = PnmBytes(colour);
    truncated.resize(truncated.size() - 4);
    Bytes damagedPng;
    {
        ScratchDir scratch;
        WritePng(scratch.File("p"), PngRecipe{5, 3, 2, 8, false, {}, {}, {}, rgb});
        damagedPng = ReadFile(scratch.File("p"));
        damagedPng.resize(damagedPng.size() - 30);
    }
    // Wider than the blocks of 16 pixels that encode reads by: more than
    // 256 colours, whole and cut short after they are counted; and rows that
    // repeat the row above but for one pixel, the first or last of a block
    // or of the row.
    const Image many = NoisePicture(37, 9, 5);
    Bytes manyTruncated = PnmBytes(many);
    manyTruncated.resize(manyTruncated.size() - 40);
    Image repeating = RandomPicture(53, 8, 12, 3);
    const int changed[] = {15, 16, 31, 52, 0, 47, 32};
    for (int y = 1; y < repeating.height; ++y) {
        const size_t row = size_t(3 * repeating.width);
        std::copy_n(repeating.rgb.begin() + long(row * size_t(y - 1)), row,
                    repeating.rgb.begin() + long(row * size_t(y)));
        uint8_t *pixel = &repeating.rgb[row * size_t(y) + 3 * size_t(changed[y - 1])];
        pixel[0] = uint8_t(20 * y);
        pixel[1] = 7;
        pixel[2] = 99;
    }
    // Larger than the blocks that binary rows are read ahead in (256 KiB),
    // rows across their edges; whole, and cut short in the fourth block.
    const Image large = RandomPicture(701, 400, 200, 17);
    Bytes largeTruncated = PnmBytes(large);
    largeTruncated.resize(largeTruncated.size() - 1000);
    const std::vector<InputCase> cases = {
        {"RGB PNG", png({5, 3, 2, 8, false, {}, {}, {}, rgb}), colour},
        {"binary PPM of several read blocks", bytes(PnmBytes(large)), large},
        {"binary PPM of several read blocks cut short", bytes(largeTruncated), {},
         "(FLT_ERR_NO_DATA, -15)"},
        {"binary PPM of more than 256 colours", bytes(PnmBytes(many)), many},
        {"binary PPM of more than 256 colours cut short", bytes(manyTruncated), {},
         "(FLT_ERR_NO_DATA, -15)"},
        {"binary PPM whose rows repeat the row above but for a pixel", bytes(PnmBytes(repeating)),
         repeating},
        {"interlaced RGB PNG", png(interlaced), colour},
        {"opaque RGBA PNG", png({5, 3, 6, 8, false, {}, {}, {}, rgba}), colour},
        {"16-bit PNG exact in 8 bits", png({5, 3, 2, 16, false, {}, {}, {}, rgb16}), colour},
        {"2-bit grey PNG", png(grey2), greyScaled},
        {"grey PNG whose transparent grey is unused", png(greyTrnsUnused),
         Grey(4, 2, {0, 85, 170, 170, 0, 170, 170, 85})},
        {"palette PNG whose transparent colour is unused", png(paletteTrnsUnused), red2},
        {"binary PPM", bytes(PnmBytes(colour, false, false)), colour},
        {"plain PPM", bytes(PnmBytes(colour, false, true)), colour},
        {"binary PGM", bytes(PnmBytes(greyScaled, true, false)), greyScaled},
        {"plain PGM", bytes(PnmBytes(greyScaled, true, true)), greyScaled},
        {"PGM of maxval 3, scaled", bytes(PnmBytes(grey, true, false, 3)), greyScaled},
        {"PPM of maxval 65535 exact in 8 bits",
         bytes(Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 1, 1, 0xFF,
                     0xFF, 0, 0}),
         Image{1, 1, {1, 255, 0}}},
        {"16-bit PNG with a sample inexact in 8 bits",
         png({5, 3, 2, 16, false, {}, {}, {}, rgb16Inexact}), {}, "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"RGBA PNG with a transparent pixel", png({5, 3, 6, 8, false, {}, {}, {}, rgbaTransparent}),
         {}, "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"grey PNG with a transparent grey in use", png(greyTrns), {},
         "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"palette PNG with a transparent colour in use", png(paletteTrns), {},
         "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"PPM of maxval 1000 with a sample inexact in 8 bits",
         bytes(PnmBytes(Image{1, 1, {1, 0, 0}}, false, true, 1000)), {},
         "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"PPM cut short", bytes(truncated), {}, "(FLT_ERR_NO_DATA, -15)"},
        {"PNG cut short", bytes(damagedPng), {}, ""},
        {"PPM sample above its maxval", bytes(PnmBytes(Image{1, 1, {9, 0, 0}}, false, true, 8)), {},
         "(FLT_ERR_FORMAT, -9)"},
        {"PPM without pixels", bytes(Bytes{'P', '6', ' ', '0', ' ', '3', ' ', '2', '5', '5', '\n'}),
         {}, "(FLT_ERR_FORMAT, -9)"},
        {"PPM wider than a page", bytes(Bytes{'P', '6', ' ', '7', '0', '0', '0', '0', ' ', '1', ' ',
                                              '2', '5', '5', '\n'}),
         {}, "(FLT_ERR_RANGE, -11)"},
        {"PAM of CMYK", bytes([] {
             const std::string text = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
             return Bytes(text.begin(), text.end());
         }()),
         {}, "(FLT_ERR_NOT_SUPPORTED, -16)"},
        {"text", bytes(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), {}, "(FLT_ERR_FORMAT, -9)"},
        {"empty file", bytes(Bytes{}), {}, "(FLT_ERR_FORMAT, -9)"},
    };
    for (const InputCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        ASSERT_TRUE(c.write(in));
        const RunResult run = RunIlbm({"encode", in, out});
        if (c.expected.width == 0) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("ilbm: " + in + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.tag), std::string::npos) << run.err;
            EXPECT_FALSE(Exists(out));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodeOutcome decoded = DecodeWithIlbm(dir, out);
        ASSERT_TRUE(decoded.image) << decoded.why;
        EXPECT_EQ(Difference(c.expected, *decoded.image), "");
    }
}

TEST_F(Encode, RefusalsLeaveOutAsItWas) {
    const Image many = RandomPicture(30, 10, 40, 5);
    WriteFile(in, PnmBytes(many));
    const Bytes old = {'k', 'e', 'e', 'p'};

    // More colours than --bits holds, with OUT existing or not.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "OUT exists" : "no OUT");
        if (exists) WriteFile(out, old);
        else std::filesystem::remove(out);
        const RunResult run = RunIlbm({"encode", in, out, "--bits", "5"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("40 colours"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("reduce the colours first, e.g. pnmquant 32 or convert -colors 32"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("(FLT_ERR_BITS_PER_PIXEL, -27)"), std::string::npos) << run.err;
        EXPECT_EQ(Exists(out), exists);
        if (exists) {
            EXPECT_EQ(ReadFile(out), old);
        }
    }

    // An input that cannot be read.
    const std::string missing = dir.File("missing.png");
    RunResult run = RunIlbm({"encode", missing, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ilbm: " + missing + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(FLT_ERR_OPEN_READ, -10)"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(out), old);

    // IN as OUT.
    run = RunIlbm({"encode", in, in});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(in), PnmBytes(many));

    // --multi onto files that are not containers.
    const std::string single = dir.File("single.iff");
    ASSERT_EQ(RunIlbm({"encode", in, single}).status, 0);
    const std::string empty = dir.File("empty.iff");
    WriteFile(empty, {});
    for (const std::string &target : {single, empty, out}) {
        for (const std::vector<std::string> &placement :
             std::vector<std::vector<std::string>>{{}, {"--insert", "1"}, {"--replace", "1"}}) {
            SCOPED_TRACE(target + (placement.empty() ? "" : " " + placement[0]));
            const Bytes before = ReadFile(target);
            std::vector<std::string> args{"encode", in, target, "--multi"};
            args.insert(args.end(), placement.begin(), placement.end());
            run = RunIlbm(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("ilbm: " + target + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("(FLT_ERR_FORMAT, -9)"), std::string::npos) << run.err;
            EXPECT_EQ(ReadFile(target), before);
        }
    }
}

TEST_F(Encode, CommandLineErrorsAreUsageErrors) {
    WriteFile(in, PnmBytes(RandomPicture(3, 3, 2, 1)));
    const std::vector<std::vector<std::string>> lines = {
        {"encode", in},
        {"encode", in, out, "extra"},
        {"encode", in, out, "--bits", "9"},
        {"encode", in, out, "--bits", "0"},
        {"encode", in, out, "--bits"},
        {"encode", in, out, "--insert", "1"},
        {"encode", in, out, "--multi", "--insert", "1", "--replace", "2"},
        {"encode", in, out, "--multi", "--insert", "x"},
        {"encode", in, out, "--colour"},
        {"pages"},
        {"pages", out, "--page", "2"},
    };
    for (const auto &line : lines) {
        std::string text;
        for (const auto &a : line) text += a + " ";
        SCOPED_TRACE(text);
        const RunResult run = RunIlbm(line);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("\nsee 'ilbm --help'\n"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(out));
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// Without --multi, OUT becomes one page: a file whose pages or contents
// would be lost is refused unless --force is given, and the refusal names
// the option that was probably meant.
TEST_F(Encode, ReplacingWhatWouldBeLostNeedsForce) {
    WriteFile(in, PnmBytes(RandomPicture(6, 3, 4, 9)));
    const std::string album = dir.File("album.iff");
    ASSERT_EQ(RunIlbm({"encode", in, album, "--multi"}).status, 0);
    ASSERT_EQ(RunIlbm({"encode", in, album, "--multi"}).status, 0);
    const std::string single = dir.File("single.iff");
    ASSERT_EQ(RunIlbm({"encode", in, single}).status, 0);
    PngRecipe recipe = MakePng(2, 1, 2, 8, {1, 2, 3, 4, 5, 6});
    const std::string png = dir.File("photo.png");
    ASSERT_TRUE(WritePng(png, recipe));
    const std::string text = dir.File("notes.txt");
    WriteFile(text, {'n', 'o', 't', 'e', 's'});
    const std::string empty = dir.File("empty.iff");
    WriteFile(empty, {});

    const struct {
        std::string out;
        const char *refusal;  // nullptr: replaced without --force
    } cases[] = {
        {album, "is a multi-page ILBM file of 2 pages, which encode without --multi would replace "
                "with a single page; add --multi to add the page to it, or --force to replace the "
                "file (FLT_ERR_FORMAT, -9)"},
        {png, "is not an ILBM picture (it begins with '\\x89PNG'), and encode would replace it; "
              "check the order of IN and OUT, or give --force to replace it (FLT_ERR_FORMAT, -9)"},
        {text, "is not an ILBM picture (it begins with 'note'), and encode would replace it; "
               "check the order of IN and OUT, or give --force to replace it (FLT_ERR_FORMAT, -9)"},
        {single, nullptr},
        {empty, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const Bytes before = ReadFile(c.out);
        RunResult run = RunIlbm({"encode", in, c.out});
        if (c.refusal == nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(DecodeWithIlbm(dir, c.out).why, "");
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ilbm: " + c.out + ": " + c.refusal + "\n");
        EXPECT_EQ(ReadFile(c.out), before);
        run = RunIlbm({"encode", in, c.out, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult pages = RunIlbm({"pages", c.out, "--json"});
        EXPECT_EQ(JsonNumbers(pages.out, "pageNumber"), std::vector<long long>{1});
    }
}

// The page is made beside OUT and renamed over it once complete: a save
// that fails (here on a file-size limit) leaves OUT byte for byte as it was
// and no other file behind; a symbolic link OUT stays a link, its target
// gets the page, and OUT's permissions stay.
TEST_F(Encode, OutIsReplacedOnlyWhenThePageIsComplete) {
    WriteFile(in, PnmBytes(NoisePicture(200, 100, 3)));
    ASSERT_EQ(RunIlbm({"encode", in, out, "--bits", "24"}).status, 0);
    const Bytes before = ReadFile(out);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    WriteFile(in, PnmBytes(NoisePicture(300, 200, 4)));
    RunOptions options;
    options.fileSizeLimit = before.size() + 1000;
    RunResult run = RunIlbm({"encode", in, out, "--uncompressed"}, options);
    if (!run.limitFailed) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("ilbm: " + out + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(FLT_ERR_WRITE, -5)"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(out), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  2)
            << "in and out.iff only";
    }

    const std::string link = dir.File("link.iff");
    std::filesystem::create_symlink(out, link);
    run = RunIlbm({"encode", in, link});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(out), before);
    const DecodeOutcome decoded = DecodeWithIlbm(dir, out);
    ASSERT_TRUE(decoded.image) << decoded.why;
    EXPECT_EQ(Difference(NoisePicture(300, 200, 4), *decoded.image), "");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// A PNM file: its header as text, then its sample bytes.
Bytes Pnm(const std::string &header, const Bytes &samples) {
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

// A sample beyond the maxval or without an exact 8-bit value is refused
// with its value and its pixel, in every layout samples come in: one byte
// or two, three per pixel or one, binary or plain.
TEST_F(Encode, SamplesWithoutAnExactValueAreNamedWithTheirPixel) {
    const std::string inexact = " has no exact 8-bit value (an ILBM page holds 8 bits per sample)";
    Bytes wide(2 * 3 * 2 * 2, 0);  // 2 x 2 pixels of two-byte samples
    wide[2 * 7 + 1] = 1;           // row 1, pixel 0, green
    Bytes wideGrey(2 * 3 * 2, 0);  // 3 x 2 pixels
    wideGrey[2 * 4] = 0x03;        // row 1, pixel 1: 1001
    wideGrey[2 * 4 + 1] = 0xE9;
    Bytes colour(3 * 3 * 2, 1);
    colour[4] = 9;  // row 0, pixel 1, green
    Bytes grey(3 * 2, 2);
    grey[5] = 200;  // row 1, pixel 2
    const struct {
        const char *name;
        Bytes file;
        std::string sentence;
    } cases[] = {
        {"binary PPM of maxval 8", Pnm("P6 3 2 8\n", colour),
         "the picture is damaged: the sample 9 at pixel 1 of row 0 is greater than its maxval 8 "
         "(FLT_ERR_FORMAT, -9)"},
        {"binary PGM of maxval 8", Pnm("P5 3 2 8\n", grey),
         "the picture is damaged: the sample 200 at pixel 2 of row 1 is greater than its maxval 8 "
         "(FLT_ERR_FORMAT, -9)"},
        {"binary PPM of maxval 1000", Pnm("P6 2 2 1000\n", wide),
         "the picture's maxval is 1000, and the sample 1 at pixel 0 of row 1" + inexact +
             " (FLT_ERR_NOT_SUPPORTED, -16)"},
        {"binary PGM of maxval 1000", Pnm("P5 3 2 1000\n", wideGrey),
         "the picture is damaged: the sample 1001 at pixel 1 of row 1 is greater than its maxval "
         "1000 (FLT_ERR_FORMAT, -9)"},
        {"plain PGM of maxval 3", Pnm("P2 2 2 3\n", Bytes{'0', ' ', '3', ' ', '1', ' ', '4', '\n'}),
         "the picture is damaged: the sample 4 at pixel 1 of row 1 is greater than its maxval 3 "
         "(FLT_ERR_FORMAT, -9)"},
        {"plain PPM of maxval 255", Pnm("P3 1 1 255\n", Bytes{'1', ' ', '2', '5', '6', ' ', '0', '\n'}),
         "the picture is damaged: the sample 256 at pixel 0 of row 0 is greater than its maxval 255 "
         "(FLT_ERR_FORMAT, -9)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(in, c.file);
        const RunResult run = RunIlbm({"encode", in, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ilbm: " + in + ": " + c.sentence + "\n");
        EXPECT_FALSE(Exists(out));
    }
}

}  // namespace
}  // namespace writetest
