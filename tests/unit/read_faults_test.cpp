// Fault loops over the read side: the 1st, 2nd, 3rd ... call of one kind of
// host service fails (once, or from then on), or reads come back short,
// until the operation runs without the fault firing. Whatever happens, the
// result is success or a declared failure code, and every block, palette and
// handle is given back. A run that reports success has the right answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "test_host/fault_loop.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Page;
using ilbmtest::Rgb;
using testhost::Call;

struct Sample {
    std::string name;
    Bytes file;
    Page page;          // the page that is loaded
    int32_t pageNumber; // asked for
    bool ham = false;
};

std::vector<Rgb> Colours(int n) {
    std::vector<Rgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(Rgb{uint8_t(17 * i + 3), uint8_t(255 - 9 * i), uint8_t(40 + 5 * i)});
    return colours;
}

Page Recipe(int width, int height, int planes, uint8_t compression, int colours) {
    const uint32_t mask = unittest::PlaneValues(planes);
    Page page = ilbmtest::PageOf(width, height, planes, compression, [&](int x, int y) {
        // runs of 4 equal values, then noise
        return ((x < 8 ? uint32_t(x / 4 + y) : uint32_t(x * 37 + y * 11)) * 0x010305u) & mask;
    });
    if (colours > 0) page.cmap = Colours(colours);
    return page;
}

std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    Page mapped = Recipe(19, 5, 4, 1, 16);
    samples.push_back({"colour-mapped ByteRun1", ilbmtest::PageForm(mapped), mapped, 1});

    Page direct = Recipe(9, 3, 24, 1, 0);
    samples.push_back({"24 planes", ilbmtest::PageForm(direct), direct, 1});

    Page ham = Recipe(11, 3, 6, 1, 16);
    ham.camg = 0x800;
    samples.push_back({"HAM6 with CMAP", ilbmtest::PageForm(ham), ham, 1, true});

    Page first = Recipe(5, 2, 2, 1, 4);
    Page second = Recipe(13, 4, 3, 1, 8);
    second.runsAcrossPlanes = true;
    samples.push_back({"container, page 2",
                       ilbmtest::Cat({ilbmtest::PageForm(first), ilbmtest::PageForm(second)}),
                       second, 2});

    Page raw = Recipe(10, 3, 3, 0, 0);
    raw.masking = 1;
    samples.push_back({"uncompressed with mask, fixed palette", ilbmtest::PageForm(raw), raw, 1});
    return samples;
}

std::vector<PaletteEntry> ExpectedPalette(const Page &page) {
    std::vector<PaletteEntry> palette;
    if (page.cmap) {
        palette = unittest::PaletteOf(*page.cmap);
    } else if (page.planes <= 8) {
        const int n = 1 << page.planes;
        for (int i = 0; i < n; ++i) {
            auto grey = uint8_t((i * 255 + (n - 1) / 2) / (n - 1));
            palette.push_back(PaletteEntry{grey, grey, grey, 0});
        }
    }
    return palette;
}

// The meaningful bytes of every delivered row; HAM rows from the palette
// given.
std::vector<Bytes> ExpectedRows(const Sample &s, const std::vector<PaletteEntry> &palette) {
    const Page &page = s.page;
    std::vector<Bytes> rows;
    for (int y = 0; y < page.height; ++y) {
        Bytes row;
        if (s.ham) {
            uint8_t rgb[3] = {0, 0, 0};
            for (int x = 0; x < page.width; ++x) {
                const uint32_t code = page.pixels[size_t(y * page.width + x)];
                const uint32_t data = code & 15u, control = (code >> 4) & 3u;
                if (control == 0) {
                    const PaletteEntry e = data < palette.size() ? palette[data] : PaletteEntry{};
                    rgb[0] = e.red, rgb[1] = e.green, rgb[2] = e.blue;
                } else {
                    uint8_t &c = rgb[control == 1 ? 2 : control == 2 ? 0 : 1];
                    c = uint8_t((c & 0x0F) | (data << 4));
                }
                row.insert(row.end(), rgb, rgb + 3);
            }
        } else {
            const int bits = page.planes;
            row.assign(size_t((page.width * bits + 7) / 8), 0);
            int64_t at = 0;
            for (int x = 0; x < page.width; ++x) {
                const uint32_t v = page.pixels[size_t(y * page.width + x)];
                for (int p = bits - 1; p >= 0; --p, ++at)
                    if ((v >> p) & 1u) row[size_t(at >> 3)] |= uint8_t(0x80u >> (at & 7));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct Load {
    int32_t result;
    unittest::RowSink sink;
    testhost::BitmapRecord record;
};

Load RunLoad(const Sample &s) {
    const int bits = s.ham ? 24 : s.page.planes;
    HostBitmap bitmap = testhost::MakeBitmap(s.page.width, s.page.height, bits);
    Load load{};
    load.sink.keep = size_t(s.ham ? 3 * s.page.width : (s.page.width * bits + 7) / 8);
    LoadRequest request = unittest::LoadInto("sample.iff", &bitmap, &load.sink);
    request.pageNumber = s.pageNumber;
    load.result = fltLoad(&request);
    load.record = testhost::Record(&bitmap);
    return load;
}

bool SamePalette(const std::vector<PaletteEntry> &a, const std::vector<PaletteEntry> &b) {
    return unittest::PaletteBytes(a) == unittest::PaletteBytes(b);
}

bool RightOrBlack(const std::vector<PaletteEntry> &got, const std::vector<PaletteEntry> &want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        const PaletteEntry &g = got[i], &w = want[i];
        if (g.zero != 0) return false;
        if ((g.red && g.red != w.red) || (g.green && g.green != w.green) ||
            (g.blue && g.blue != w.blue))
            return false;
    }
    return true;
}

// Every kind of call the read side makes fails once or from then on; reads
// come back short, once or from then on.
testhost::FaultSweep ReadSweep() {
    testhost::FaultSweep sweep;
    sweep.calls = {Call::Alloc, Call::AllocPalette, Call::FixedPalette, Call::Read,
                   Call::Seek,  Call::Open,         Call::SetPalette};
    sweep.modes = {testhost::FaultMode::Once, testhost::FaultMode::FromThenOn,
                   testhost::FaultMode::Short, testhost::FaultMode::ShortFromThenOn};
    sweep.maxCalls = 2000;
    return sweep;
}

class ReadFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
    void TearDown() override { testhost::Reset(); }
};

TEST_F(ReadFaultsTest, LoadSurvivesEveryFailingCall) {
    const std::set<int32_t> declared = {FLT_SUCCESS, FLT_ERR_NO_MEMORY, FLT_ERR_FORMAT,
                                        FLT_ERR_OPEN_READ};
    for (const Sample &s : Samples()) {
        const std::vector<PaletteEntry> palette = ExpectedPalette(s.page);
        const std::vector<Bytes> rows = ExpectedRows(s, palette);
        SCOPED_TRACE(s.name);
        Load load;
        testhost::EveryFailingCall(
            ReadSweep(), [&] { testhost::PutFile("sample.iff", s.file); },
            [&] {
                load = RunLoad(s);
                return load.result;
            },
            [&](int32_t result, const testhost::FaultRun &run) {
                EXPECT_TRUE(declared.count(result)) << "result " << result;
                EXPECT_EQ(testhost::Ledger(), "");
                if (!run.fired) {
                    ASSERT_EQ(result, FLT_SUCCESS);
                }
                // Success is only right with the whole page and its palette.
                // A short read of the colour map looks like the end of the
                // file: the colours not read may be black, nothing else.
                if (result == FLT_SUCCESS) {
                    EXPECT_EQ(load.record.paletteCalls, 1);
                    if (run.fired && run.shortTransfer()) {
                        EXPECT_TRUE(RightOrBlack(load.record.palette, palette));
                        EXPECT_EQ(load.sink.rows, ExpectedRows(s, load.record.palette));
                    } else {
                        EXPECT_TRUE(SamePalette(load.record.palette, palette));
                        EXPECT_EQ(load.sink.rows, rows);
                    }
                }
            });
        if (HasFatalFailure()) return;
    }
}

TEST_F(ReadFaultsTest, InfoSurvivesEveryFailingCall) {
    const std::set<int32_t> declared = {FLT_SUCCESS,    FLT_ERR_NO_MEMORY,     FLT_ERR_SEEK,
                                        FLT_ERR_READ,   FLT_ERR_FORMAT,        FLT_ERR_RANGE,
                                        FLT_ERR_NOT_SUPPORTED, FLT_ERR_NO_PAGES};
    for (const Sample &s : Samples()) {
        testhost::Reset();
        FileInfo golden;
        {
            HostFile file = unittest::PutAndOpen("sample.iff", s.file);
            ASSERT_EQ(unittest::QueryInfo(file, uint32_t(s.pageNumber), &golden), FLT_SUCCESS)
                << s.name;
            HostClose(file);
        }
        const FileInfo untouched = unittest::UntouchedInfo();
        SCOPED_TRACE(s.name);
        FileInfo info;
        HostFile file = -1;
        testhost::EveryFailingCall(
            ReadSweep(),
            [&] {
                file = unittest::PutAndOpen("sample.iff", s.file);
                ASSERT_GE(file, 0);
            },
            [&] { return unittest::QueryInfo(file, uint32_t(s.pageNumber), &info); },
            [&](int32_t result, const testhost::FaultRun &run) {
                HostClose(file);
                EXPECT_TRUE(declared.count(result)) << "result " << result;
                EXPECT_EQ(testhost::Ledger(), "");
                if (!run.fired) {
                    ASSERT_EQ(result, FLT_SUCCESS);
                }
                if (result == FLT_SUCCESS) {
                    EXPECT_EQ(std::memcmp(&info, &golden, sizeof info), 0) << "wrong answer";
                }
                if (result != FLT_SUCCESS) {
                    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
                }
            });
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// A bitmap that refuses its palette ends the load with the host's code
// before any row is read, rather than a success with the wrong colours.
TEST_F(ReadFaultsTest, RefusedPaletteEndsTheLoad) {
    const Sample s = Samples().front();
    testhost::PutFile("sample.iff", s.file);
    testhost::InjectFault(Call::SetPalette, 1);
    Load load = RunLoad(s);
    testhost::ClearFaults();
    EXPECT_EQ(load.result, FLT_ERR_NO_MEMORY);
    EXPECT_TRUE(load.sink.rows.empty());
    EXPECT_EQ(testhost::Ledger(), "");
}

}  // namespace
