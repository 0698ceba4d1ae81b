// The picture library's C API: damaged pixel data with and without the
// partial option, the options it refuses, the row callback's say, the
// sentences of the results, threads, and what the shared library exports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "files/ilbm_builder.h"
#include "ilbm/format/kernels.h"
#include "picture_support.h"
#include "process/process.h"

namespace {

using namespace picturetest;
using ilbmtest::Chunk;
using ilbmtest::Form;
using ilbmtest::Page;
using ilbmtest::PageOf;

constexpr int kW = 20;
constexpr int kH = 6;
constexpr int kBroken = 3;  // the row where the damaged files below break

std::vector<ilbmtest::Rgb> Colours() {
    return {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
}

Page Stripes(uint8_t compression) {
    Page page = PageOf(kW, kH, 2, compression, [](int x, int y) { return uint32_t(x + y) % 3 + 1; });
    page.cmap = Colours();
    return page;
}

// A page whose BODY is the rows before kBroken as they should be, then tail.
ilbmtest::Bytes WithBrokenRow(Page page, const ilbmtest::Bytes &tail, bool cutFile) {
    Page before = page;
    before.height = kBroken;
    before.pixels.resize(size_t(kW * kBroken));
    ilbmtest::Bytes body = ilbmtest::BodyData(before);
    body.insert(body.end(), tail.begin(), tail.end());
    page.chunksAfterBody.clear();
    std::vector<ilbmtest::Bytes> chunks = {
        Chunk("BMHD", ilbmtest::BmhdData(kW, kH, uint8_t(page.planes), page.masking,
                                         page.compression)),
        Chunk("CMAP", ilbmtest::CmapData(*page.cmap))};
    if (!cutFile) {
        chunks.push_back(Chunk("BODY", body));
        return Form("ILBM", chunks);
    }
    // The file ends inside the BODY, which claims the whole page.
    ilbmtest::Bytes file = Form("ILBM", chunks);
    const ilbmtest::Bytes full = ilbmtest::BodyData(page);
    file.insert(file.end(), {'B', 'O', 'D', 'Y'});
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(full.size() >> shift));
    const size_t claimed = file.size() - 8 + full.size() + (full.size() & 1);
    for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = uint8_t(claimed >> (24 - 8 * i));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct Damage {
    const char *name;
    std::function<ilbmtest::Bytes()> file;
    int32_t damage;  // what the report names
    bool alpha;      // the output has alpha: the rows filled are transparent
};

std::ostream &operator<<(std::ostream &os, const Damage &d) { return os << d.name; }

class PictureDamage : public ::testing::TestWithParam<Damage> {};

const Damage kDamages[] = {
    {"ByteRun1 cut off by the end of the file",
     [] { return WithBrokenRow(Stripes(1), {0x05, 1, 2}, true); }, FLT_ERR_DATA_OVERRUN, false},
    {"ByteRun1 run beyond its row",
     [] { return WithBrokenRow(Stripes(1), {0x81, 0x55, 0x81, 0x55, 0x81, 0x55}, false); },
     FLT_ERR_FORMAT, false},
    {"raw rows cut off", [] { return WithBrokenRow(Stripes(0), {1, 2, 3}, true); },
     FLT_ERR_NO_DATA, false},
    {"mask plane page cut off",
     [] {
         Page page = Stripes(1);
         page.masking = 1;
         return WithBrokenRow(page, {}, true);
     },
     FLT_ERR_NO_DATA, true},
    {"whole planes cut off",
     [] {
         // ACBM: plane 0 whole, plane 1 only as far as row kBroken.
         ilbmtest::Bytes file = ilbmtest::AcbmForm(Stripes(0));
         const size_t planeRow = 4;
         file.erase(file.end() - ptrdiff_t(planeRow * (kH - kBroken)), file.end());
         return file;
     },
     FLT_ERR_NO_DATA, false},
};

TEST_P(PictureDamage, RowsBeforeTheDamageThenColourZero) {
    const Damage &d = GetParam();
    const ilbmtest::Bytes file = d.file();
    Page whole = Stripes(0);
    IlbmPictureOptions options = Options();
    options.layout = ILBM_LAYOUT_RGB;

    const Decoded refused = DecodeBytes(file, options);
    ASSERT_EQ(refused.described, FLT_SUCCESS);
    EXPECT_EQ(refused.result, FLT_ERR_FORMAT);
    EXPECT_EQ(refused.rows, kBroken);
    EXPECT_EQ(refused.report.damagedRow, kBroken);
    EXPECT_EQ(refused.report.damage, d.damage);

    options.partial = 1;
    const Decoded partial = DecodeBytes(file, options);
    ASSERT_EQ(partial.result, ILBM_PICTURE_DAMAGED) << IlbmPictureResultText(partial.result);
    EXPECT_EQ(partial.rows, kH);
    EXPECT_EQ(partial.report.rowsDelivered, kH);
    EXPECT_EQ(partial.report.damagedRow, kBroken);
    EXPECT_EQ(partial.report.damage, d.damage);
    EXPECT_EQ(partial.info.hasAlpha != 0, d.alpha);
    const Image rgb = RgbOf(partial);
    const ilbmtest::Bytes alpha = AlphaOf(partial);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x);
            const ilbmtest::Rgb c = Colours()[y < kBroken ? whole.pixels[i] : 0];
            ASSERT_EQ((ilbmtest::Rgb{rgb.rgb[3 * i], rgb.rgb[3 * i + 1], rgb.rgb[3 * i + 2]}), c)
                << "at x=" << x << " y=" << y;
            ASSERT_EQ(alpha[i], y >= kBroken && d.alpha ? 0 : 255) << "at x=" << x << " y=" << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PictureDamage, ::testing::ValuesIn(kDamages));

TEST(PictureApi, RefusesWhatItCannotDo) {
    const ilbmtest::Bytes plain = PageForm(Stripes(1));
    Page hamPage = Stripes(1);
    hamPage.planes = 6;
    hamPage.camg = 0x800;
    const ilbmtest::Bytes ham = PageForm(hamPage);
    // Colours 1 and 2 turning at 60 steps a second: a timeline of 2 frames.
    Page cyclingPage = Stripes(1);
    cyclingPage.chunksAfterBmhd.push_back(Chunk("CRNG", {0, 0, 0x40, 0, 0, 1, 1, 2}));
    const ilbmtest::Bytes cycling = PageForm(cyclingPage);
    struct Case {
        const char *what;
        ilbmtest::Bytes file;
        std::function<void(IlbmPictureOptions &)> set;
        int32_t result;
    };
    const Case cases[] = {
        {"page 0", plain, [](IlbmPictureOptions &o) { o.page = 0; }, FLT_ERR_PAGE_NOT_FOUND},
        {"page 2 of 1", plain, [](IlbmPictureOptions &o) { o.page = 2; }, FLT_ERR_PAGE_NOT_FOUND},
        {"a layout that is none", plain, [](IlbmPictureOptions &o) { o.layout = 5; },
         FLT_ERR_NOT_SUPPORTED},
        {"12 bits a channel", plain, [](IlbmPictureOptions &o) { o.bitsPerChannel = 12; },
         FLT_ERR_NOT_SUPPORTED},
        {"an alpha rule that is none", plain, [](IlbmPictureOptions &o) { o.alpha = 3; },
         FLT_ERR_NOT_SUPPORTED},
        {"partial neither on nor off", plain, [](IlbmPictureOptions &o) { o.partial = 2; },
         FLT_ERR_NOT_SUPPORTED},
        {"a negative cycling step", plain, [](IlbmPictureOptions &o) { o.cycleStep = -1; },
         FLT_ERR_NOT_SUPPORTED},
        {"a negative cycling frame", cycling, [](IlbmPictureOptions &o) { o.cycleFrame = -1; },
         FLT_ERR_NOT_SUPPORTED},
        {"a cycling frame beside a cycling step", cycling,
         [](IlbmPictureOptions &o) {
             o.cycleStep = 1;
             o.cycleFrame = 1;
         },
         FLT_ERR_NOT_SUPPORTED},
        {"a cycling frame past the timeline", cycling, [](IlbmPictureOptions &o) { o.cycleFrame = 2; },
         FLT_ERR_NOT_SUPPORTED},
        {"a cycling frame of a page without cycling", plain,
         [](IlbmPictureOptions &o) { o.cycleFrame = 1; }, FLT_ERR_NOT_SUPPORTED},
        {"indices of a HAM page", ham, [](IlbmPictureOptions &o) { o.layout = ILBM_LAYOUT_INDEXED; },
         FLT_ERR_NOT_SUPPORTED},
        {"indices of 16 bits", plain,
         [](IlbmPictureOptions &o) {
             o.layout = ILBM_LAYOUT_INDEXED;
             o.bitsPerChannel = 16;
         },
         FLT_ERR_NOT_SUPPORTED},
        {"no file at all", {}, [](IlbmPictureOptions &) {}, FLT_ERR_READ},
        {"a container without pictures", ilbmtest::Cat({Chunk("TEXT", {'n', 'o'})}),
         [](IlbmPictureOptions &) {}, FLT_ERR_NO_PAGES},
        {"not an IFF file", ilbmtest::Bytes(64, 'x'), [](IlbmPictureOptions &) {}, FLT_ERR_FORMAT},
        {"a FORM of no picture type", Form("8SVX", {Chunk("VHDR", ilbmtest::Bytes(20, 0))}),
         [](IlbmPictureOptions &) {}, FLT_ERR_FORMAT},
        {"no BODY", Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(4, 4, 1))}),
         [](IlbmPictureOptions &) {}, FLT_ERR_FORMAT},
        {"12 planes", Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(4, 4, 12)), Chunk("BODY", {})}),
         [](IlbmPictureOptions &) {}, FLT_ERR_NOT_SUPPORTED},
        {"no planes", Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(4, 4, 0)), Chunk("BODY", {})}),
         [](IlbmPictureOptions &) {}, FLT_ERR_BITS_PER_PIXEL},
        {"wider than 64000", Form("ILBM", {Chunk("BMHD", ilbmtest::BmhdData(64001, 1, 1)), Chunk("BODY", {})}),
         [](IlbmPictureOptions &) {}, FLT_ERR_RANGE},
    };
    for (const Case &c : cases) {
        IlbmPictureOptions options = Options();
        c.set(options);
        IlbmPictureInfo info;
        EXPECT_EQ(IlbmPictureDescribeMemory(c.file.data(), c.file.size(), &options, &info), c.result)
            << c.what;
        int rows = 0;
        const auto count = [](void *user, int32_t, const void *, int32_t) {
            ++*static_cast<int *>(user);
            return int32_t(FLT_SUCCESS);
        };
        EXPECT_EQ(IlbmPictureDecodeMemory(c.file.data(), c.file.size(), &options, count, &rows,
                                          nullptr),
                  c.result)
            << c.what;
        EXPECT_EQ(rows, 0) << c.what;
    }
}

TEST(PictureApi, RowCallbackEndsTheDecodeWithItsResult) {
    const ilbmtest::Bytes file = PageForm(Stripes(1));
    struct Stop {
        int rows = 0;
    } stop;
    const auto stopAtTwo = [](void *user, int32_t y, const void *, int32_t) {
        ++static_cast<Stop *>(user)->rows;
        return y == 2 ? int32_t(-1234) : int32_t(FLT_SUCCESS);
    };
    IlbmDecodeReport report;
    const IlbmPictureOptions options = Options();
    EXPECT_EQ(IlbmPictureDecodeMemory(file.data(), file.size(), &options, stopAtTwo, &stop, &report),
              -1234);
    EXPECT_EQ(stop.rows, 3);
    EXPECT_EQ(report.rowsDelivered, 2);
    EXPECT_EQ(IlbmPictureDecodeMemory(file.data(), file.size(), &options, nullptr, nullptr, nullptr),
              FLT_ERR_NOT_SUPPORTED);
}

TEST(PictureApi, SixteenBitsOfAnEightBitPage) {
    IlbmPictureOptions options = Options();
    options.bitsPerChannel = 16;
    const Decoded d = DecodeBytes(PageForm(Stripes(1)), options);
    ASSERT_EQ(d.result, FLT_SUCCESS);
    EXPECT_EQ(d.info.layout, ILBM_LAYOUT_RGB);
    EXPECT_EQ(d.info.bitsPerChannel, 16);
    ASSERT_EQ(d.info.rowBytes, kW * 6);
    uint16_t first[3];
    std::memcpy(first, d.pixels.data(), sizeof first);
    const ilbmtest::Rgb c = Colours()[1];  // pixel (0, 0) is colour 1
    EXPECT_EQ(first[0], c.r * 257);
    EXPECT_EQ(first[1], c.g * 257);
    EXPECT_EQ(first[2], c.b * 257);
}

// Packed rows are the indexed rows packed to the fewest of 1, 2, 4 and 8
// bits that hold the palette, at widths around a byte's pixels; the filler
// columns of a one-plane row, which that row passes on nearly whole, do
// not show; and pages of no single palette come as they would anyway.
TEST(PictureApi, PackedRowsAreTheIndexedRowsPacked) {
    for (const int planes : {1, 2, 3, 4, 5, 8}) {
        for (const int width : {1, 7, 8, 9, 16, 17, 33}) {
            SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width));
            const Page page = PageOf(width, 3, planes, 1, [&](int x, int y) {
                return uint32_t(x * 7 + y * 3) % (1u << planes);
            });
            const ilbmtest::Bytes file = PageForm(page);
            IlbmPictureOptions options = Options();
            options.layout = ILBM_LAYOUT_INDEXED;
            const Decoded indexed = DecodeBytes(file, options);
            options.layout = ILBM_LAYOUT_PACKED;
            const Decoded packed = DecodeBytes(file, options);
            ASSERT_EQ(packed.result, FLT_SUCCESS);
            const int32_t bits = planes == 1 ? 1 : planes == 2 ? 2 : planes <= 4 ? 4 : 8;
            EXPECT_EQ(packed.info.layout, ILBM_LAYOUT_PACKED);
            EXPECT_EQ(packed.info.bitsPerChannel, bits);
            const int32_t rowBytes = (width * bits + 7) / 8;
            ASSERT_EQ(packed.info.rowBytes, rowBytes);
            ilbmtest::Bytes expected(size_t(3 * rowBytes));
            for (int y = 0; y < 3; ++y)
                PackNumbersPlain(indexed.pixels.data() + y * width, width, bits,
                                 expected.data() + y * rowBytes);
            EXPECT_EQ(packed.pixels, expected);
        }
    }
    // One plane of 3 columns, its filler columns set.
    const ilbmtest::Bytes ones = Form(
        "ILBM", {Chunk("BMHD", ilbmtest::BmhdData(3, 1, 1, 0, 0)),
                 Chunk("CMAP", ilbmtest::CmapData({{0, 0, 0}, {255, 255, 255}})),
                 Chunk("BODY", {0xFF, 0xFF})});
    IlbmPictureOptions options = Options();
    options.layout = ILBM_LAYOUT_PACKED;
    EXPECT_EQ(DecodeBytes(ones, options).pixels, ilbmtest::Bytes{0xE0});
    // 24 planes: RGB.
    const Page direct = PageOf(5, 2, 24, 1, [](int x, int y) { return uint32_t(x * 40 + y); });
    EXPECT_EQ(DecodeBytes(PageForm(direct), options).info.layout, ILBM_LAYOUT_RGB);
}

TEST(PictureApi, BytesAfterThePictureAreShownWithAWarning) {
    const ilbmtest::Bytes page = PageForm(Stripes(1));
    struct Case {
        ilbmtest::Bytes tail;
        uint32_t warnings;
    };
    const Case cases[] = {{ilbmtest::Bytes(300, 'z'), ILBM_WARN_TRAILING_DATA},
                          {ilbmtest::Bytes(90, 0x1A), 0},
                          {ilbmtest::Bytes(7, 0), 0}};
    const Decoded plain = DecodeBytes(page);
    for (const Case &c : cases) {
        ilbmtest::Bytes file = page;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        const Decoded d = DecodeBytes(file);
        ASSERT_EQ(d.result, FLT_SUCCESS);
        EXPECT_EQ(d.info.warnings, c.warnings);
        EXPECT_EQ(d.info.trailingBytes, c.tail.size());
        EXPECT_EQ(d.pixels, plain.pixels);
    }
}

TEST(PictureApi, EveryResultHasASentenceOfItsOwn) {
    const int32_t codes[] = {FLT_SUCCESS, ILBM_PICTURE_DAMAGED, FLT_ERR_NO_MEMORY,
                             FLT_ERR_NO_WORK_BUFFER, FLT_ERR_SEEK, FLT_ERR_WRITE, FLT_ERR_READ,
                             FLT_ERR_NO_FILE_NAME, FLT_ERR_FORMAT, FLT_ERR_OPEN_READ,
                             FLT_ERR_RANGE, FLT_ERR_OPEN, FLT_ERR_NO_DATA, FLT_ERR_NOT_SUPPORTED,
                             FLT_ERR_BITS_PER_PIXEL, FLT_ERR_DATA_OVERRUN, FLT_ERR_NO_PAGES,
                             FLT_ERR_PAGE_NOT_FOUND, FLT_ERR_ONLY_PAGE};
    const std::string unknown = IlbmPictureResultText(12345);
    std::set<std::string> sentences;
    for (const int32_t code : codes) {
        const std::string text = IlbmPictureResultText(code);
        EXPECT_NE(text, unknown) << code;
        EXPECT_TRUE(sentences.insert(text).second) << code << ": " << text;
    }
    EXPECT_EQ(unknown, "unknown result code");
}

// Several threads decoding pages of one file at once get what one alone gets.
TEST(PictureApi, ThreadsDecodeAtOnce) {
    Page hamPage = PageOf(64, 40, 6, 1, [](int x, int y) { return uint32_t(x * 7 + y) % 64; });
    hamPage.cmap = Colours();
    hamPage.camg = 0x800;
    const ilbmtest::Bytes file = ilbmtest::Cat({PageForm(Stripes(1)), PageForm(hamPage)});
    const Decoded alone[2] = {DecodeBytes(file, Options(1)), DecodeBytes(file, Options(2))};
    std::vector<std::thread> threads;
    std::vector<int> same(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const Decoded d = DecodeBytes(file, Options(1 + t % 2));
                if (d.result == FLT_SUCCESS && d.pixels == alone[t % 2].pixels) ++same[size_t(t)];
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(same[size_t(t)], 20) << "thread " << t;
}

// Only the API of ilbm_picture.h leaves the shared library.
TEST(PictureApi, ExportsOnlyItsApi) {
    if (!testproc::OnPath("nm")) GTEST_SKIP() << "nm is not installed";
    const testproc::RunResult run =
        testproc::Run({"nm", "-D", "--defined-only", "--format=posix", ILBM_PICTURE_LIBRARY});
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> symbols;
    std::istringstream lines(run.out);
    for (std::string name, type, rest; lines >> name >> type && std::getline(lines, rest);)
        if (type == "T") symbols.insert(name);
    EXPECT_EQ(symbols, (std::set<std::string>{"IlbmPictureDecode", "IlbmPictureDecodeMemory",
                                              "IlbmPictureDescribe", "IlbmPictureDescribeMemory",
                                              "IlbmPictureOpen", "IlbmPictureDescribePage",
                                              "IlbmPictureDecodePage", "IlbmPictureClose",
                                              "IlbmPictureKindName", "IlbmPictureResultText"}));
}

}  // namespace
