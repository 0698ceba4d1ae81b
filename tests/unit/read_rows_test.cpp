// Row reading: the row tables of a page, one BODY row per call, raw or
// ByteRun1, as packed pixels or, for HAM pages, red, green, blue bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ilbm/read/ilbm_read.h"
#include "reference/read_reference.h"
#include "test_host/fault_loop.h"
#include "unit_support.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::Page;
using ilbmtest::Rgb;
using testhost::Call;

std::vector<Rgb> Colours(int n) {
    std::vector<Rgb> colours;
    for (int i = 0; i < n; ++i)
        colours.push_back(Rgb{uint8_t(9 * i + 4), uint8_t(250 - 3 * i), uint8_t(5 * i + 1)});
    return colours;
}

Page Recipe(int width, int height, int planes, uint8_t compression, uint32_t seed) {
    // some runs, some noise
    return unittest::RunsAndNoise(width, height, planes, compression, seed, 5, 2);
}

// A page's file opened and its header read, as page loading has it before
// the rows begin.
class ReadRowsTest : public unittest::OpenFileTest {
protected:
    void Open(const Bytes &form) {
        file_ = unittest::PutAndOpen("page.iff", form);
        ASSERT_GE(file_, 0);
        d_ = PageDescriptor{};
        state_ = ReadState{};
        d_.state = &state_;
        d_.pageNumber = 1;
        ASSERT_EQ(ReadHeader(file_, &d_), FLT_SUCCESS);
        d_.rowBytes = int32_t(PackedRowBytes(uint32_t(d_.width), uint32_t(d_.bitsPerPixel)));
        ASSERT_EQ(ReadPalette(file_, &d_), FLT_SUCCESS);
        if (!state_.isHam && state_.palette) {
            palette_.assign(state_.palette, state_.palette + state_.paletteCount);
            HostFreePalette(state_.palette);
            state_.palette = nullptr;
        }
        row_.assign(size_t(d_.rowBytes), 0xCD);
        body_.assign(size_t(d_.bodyRowBytes), 0xCD);
    }

    int32_t Begin() {
        const int32_t result = BeginReadRows(file_, &d_, row_.data(), body_.data());
        HostSeek(file_, int32_t(d_.bodyOffset), HOST_SEEK_SET);
        return result;
    }
    int32_t Row(int32_t number) { return ReadRow(file_, &d_, row_.data(), body_.data(), number); }
    void End() { EXPECT_EQ(EndReadRows(file_, &d_, row_.data(), body_.data()), FLT_SUCCESS); }

    PageDescriptor d_{};
    ReadState state_{};
    std::vector<PaletteEntry> palette_;
    Bytes row_, body_;
};

TEST_F(ReadRowsTest, RowsOfEveryKind) {
    struct Case {
        const char *name;
        Page page;
        bool ham = false;
    };
    std::vector<Case> cases;
    cases.push_back({"1 plane, width 10, raw", Recipe(10, 3, 1, 0, 1)});
    cases.push_back({"5 planes, ByteRun1", Recipe(21, 4, 5, 1, 2)});
    cases.push_back({"8 planes, runs across plane rows", Recipe(33, 3, 8, 1, 3)});
    cases.back().page.runsAcrossPlanes = true;
    cases.push_back({"24 planes, raw", Recipe(7, 2, 24, 0, 4)});
    cases.push_back({"24 planes, ByteRun1", Recipe(18, 2, 24, 1, 5)});
    cases.push_back({"12 planes", Recipe(9, 2, 12, 1, 6)});
    cases.push_back({"compression byte 2 is ByteRun1", Recipe(40, 3, 4, 2, 7)});
    for (uint8_t compression : {0, 1}) {
        Page masked = Recipe(27, 3, 3, compression, 8);
        masked.masking = 1;
        std::mt19937 random(9);
        for (size_t i = 0; i < masked.pixels.size(); ++i) masked.mask.push_back(random() & 1);
        cases.push_back({compression ? "mask plane, ByteRun1" : "mask plane, raw", masked});
    }
    Page ham6 = Recipe(13, 3, 6, 1, 10);
    ham6.cmap = Colours(16);
    ham6.camg = 0x800;
    cases.push_back({"HAM6", ham6, true});
    Page ham8 = Recipe(29, 2, 8, 0, 11);
    ham8.cmap = Colours(40);  // fewer colours than the codes reach
    ham8.camg = 0x800;
    cases.push_back({"HAM8, short colour map", ham8, true});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        Open(ilbmtest::PageForm(c.page));
        ASSERT_EQ(Begin(), FLT_SUCCESS);
        const Page &page = c.page;
        for (int y = 0; y < page.height; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            ASSERT_EQ(Row(y + 1), FLT_SUCCESS);
            const std::vector<uint32_t> values(page.pixels.begin() + y * page.width,
                                               page.pixels.begin() + (y + 1) * page.width);
            if (c.ham) {
                const Bytes codes = readref::PackValues(values, page.planes, page.width);
                const std::vector<PaletteEntry> palette(state_.palette,
                                                        state_.palette + state_.paletteCount);
                EXPECT_EQ(Bytes(row_.begin(), row_.begin() + 3 * page.width),
                          readref::DecodeHam(page.planes, codes, page.width, palette));
            } else {
                EXPECT_EQ(row_, readref::PackValues(values, page.planes, d_.rowBytes));
            }
        }
        End();
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// A row that cannot be read gives the decoder's code or, for a raw row cut
// short, -7; the rows before it were read.
TEST_F(ReadRowsTest, RowFailures) {
    struct Case {
        const char *name;
        uint8_t compression;
        bool replace;  // the last row's data replaced by tail, else cut by 1 byte
        Bytes tail;
        int32_t result;
    } cases[] = {
        {"raw row cut short", 0, false, {}, FLT_ERR_READ},
        {"compressed row cut short", 1, false, {}, FLT_ERR_DATA_OVERRUN},
        // a literal byte, then a replicate of 9 into the 7 bytes left
        {"compressed row that overshoots", 1, true, {0x00, 1, 0xF8, 2}, FLT_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        Page page = Recipe(30, 3, 2, c.compression, 12);
        Page firstRows = page;
        firstRows.height = 2;
        Bytes body = ilbmtest::BodyData(page);
        const uint32_t size = uint32_t(body.size());
        body.resize(c.replace ? ilbmtest::BodyData(firstRows).size() : body.size() - 1);
        body.insert(body.end(), c.tail.begin(), c.tail.end());
        // The BODY's size stays that of the whole rows, as in a file cut short.
        Open(ilbmtest::Form(
            "ILBM", {ilbmtest::Chunk("BMHD", ilbmtest::BmhdData(30, 3, 2, 0, c.compression)),
                     ilbmtest::RawChunk("BODY", size, body)}));
        ASSERT_EQ(Begin(), FLT_SUCCESS);
        EXPECT_EQ(Row(1), FLT_SUCCESS);
        EXPECT_EQ(Row(2), FLT_SUCCESS);
        EXPECT_EQ(Row(3), c.result);
        End();
        CloseFile();
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

// Whichever allocation of the row tables fails, once or from then on, it
// gives -1 and leaves no table behind, and the end of the rows that follows
// frees nothing twice. A HAM page's palette goes with its tables.
TEST_F(ReadRowsTest, TableAllocationFailures) {
    for (bool ham : {false, true}) {
        SCOPED_TRACE(ham ? "HAM page" : "plain page");
        Page page = Recipe(20, 1, ham ? 6 : 4, 1, 13);
        page.cmap = Colours(16);
        if (ham) page.camg = 0x800;
        testhost::FaultSweep sweep;
        sweep.calls = {Call::Alloc};
        sweep.modes = {testhost::FaultMode::Once, testhost::FaultMode::FromThenOn};
        testhost::EveryFailingCall(
            sweep, [&] { Open(ilbmtest::PageForm(page)); },
            [&] { return BeginReadRows(file_, &d_, row_.data(), body_.data()); },
            [&](int32_t result, const testhost::FaultRun &run) {
                EXPECT_EQ(result, run.fired ? FLT_ERR_NO_MEMORY : FLT_SUCCESS);
                if (run.fired) {
                    EXPECT_EQ(state_.planeRows, nullptr);
                    EXPECT_EQ(state_.hamPixels, nullptr);
                    EXPECT_EQ(state_.hamIndexRow, nullptr);
                    EXPECT_EQ(testhost::LiveBlocks(), 0);
                }
                End();
                EXPECT_EQ(state_.palette, nullptr);
                CloseFile();
                EXPECT_EQ(testhost::Ledger(), "");
            });
    }
}

}  // namespace
