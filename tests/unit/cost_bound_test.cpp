// The work of describing and loading grows with the bytes the file holds,
// never with what its header claims. ByteRun1 expands at most 128 bytes from
// 2, and a row's pixels take at most 8 times the bytes of its planes (a HAM
// page of 3 planes gives 3 bytes of colour for 3 bits), so a load delivers
// at most 512 bytes for each byte of the file, plus one row; and it holds a
// few rows of memory at a time, whatever the page's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "unit_support.h"

namespace {

using ilbmtest::Bytes;

struct Counted {
    uint64_t bytes = 0;
    uint64_t rowBytes = 0;
    int32_t rows = 0;
    uint8_t sum = 0;  // of every byte delivered, so that each is read
};

int32_t FLTAPI CountRow(FltHostValue, HostBitmap *, const uint8_t *row, uint32_t, int32_t, int32_t,
                        FltHostValue userData) {
    auto *counted = reinterpret_cast<Counted *>(userData);
    for (uint64_t i = 0; i < counted->rowBytes; ++i) counted->sum = uint8_t(counted->sum + row[i]);
    counted->bytes += counted->rowBytes;
    ++counted->rows;
    return FLT_SUCCESS;
}

// The largest page a file may claim, its BODY filled to a little under
// 64 KB with the longest runs ByteRun1 has: 128 bytes from 2, each plane
// row of 8000 bytes as 62 of them and one of 64.
Bytes Claimed(int planes, uint32_t camg, uint8_t masking) {
    Bytes planeRow;
    for (int i = 0; i < 62; ++i) planeRow.insert(planeRow.end(), {0x81, 0x5A});
    planeRow.insert(planeRow.end(), {0xC1, 0x5A});
    Bytes body;
    while (body.size() < 60000) body.insert(body.end(), planeRow.begin(), planeRow.end());
    std::vector<Bytes> chunks = {ilbmtest::Chunk("BMHD",
                                                 ilbmtest::BmhdData(64000, 64000, uint8_t(planes),
                                                                    masking, 1))};
    if (camg != 0) chunks.push_back(ilbmtest::Chunk("CAMG", ilbmtest::CamgData(camg)));
    if (planes <= 8) {
        std::vector<ilbmtest::Rgb> colours(size_t(1) << (planes < 6 ? planes : 6));
        chunks.push_back(ilbmtest::Chunk("CMAP", ilbmtest::CmapData(colours)));
    }
    chunks.push_back(ilbmtest::Chunk("BODY", body));
    return ilbmtest::Form("ILBM", chunks);
}

TEST(CostBound, WorkAndMemoryFollowTheBytesOfTheFile) {
    struct Case {
        const char *name;
        int planes;
        uint32_t camg;
        uint8_t masking;
    } cases[] = {
        {"24 planes", 24, 0, 0},  {"8 planes", 8, 0, 0},   {"1 plane", 1, 0, 0},
        {"masked", 4, 0, 1},      {"HAM6", 6, 0x800, 0},   {"HAM of 3 planes", 3, 0x800, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::Reset();
        const Bytes file = Claimed(c.planes, c.camg, c.masking);
        ASSERT_LT(file.size(), 64u * 1024);

        FileInfo info;
        HostFile handle = unittest::PutAndOpen("claimed.iff", file);
        ASSERT_EQ(unittest::QueryInfo(handle, 1, &info), FLT_SUCCESS);
        HostClose(handle);
        EXPECT_EQ(info.width, 64000);
        EXPECT_EQ(info.height, 64000);
        const uint32_t rowBytes = PackedRowBytes(64000, uint32_t(info.bitsPerPixel));

        Counted counted;
        counted.rowBytes = rowBytes;
        HostBitmap bitmap = testhost::MakeBitmap(1, 1, 8);
        LoadRequest request{};
        request.fileName = "claimed.iff";
        request.bitmap = &bitmap;
        request.rowCallback = CountRow;
        request.userData = reinterpret_cast<FltHostValue>(&counted);
        request.pageNumber = 1;
        // The data ends long before the last row.
        EXPECT_EQ(fltLoad(&request), FLT_ERR_FORMAT);
        EXPECT_GT(counted.rows, 0);
        EXPECT_LE(counted.bytes, 512 * uint64_t(file.size()) + rowBytes);
        // No block beyond one row: the row buffer, the BODY row and its
        // read-ahead (sized for the bits per pixel delivered too, 24 on a
        // HAM page), or a HAM page's table of where each pixel goes.
        const uint64_t planeRows = uint64_t(c.planes + (c.masking == 1)) * 8000;
        const uint64_t readAhead =
            2 * std::max(planeRows, uint64_t(info.bitsPerPixel) * 8000) + 5;
        const uint64_t pixelTable = 64000 * sizeof(uint8_t *);
        EXPECT_LE(uint64_t(testhost::LargestAllocation()),
                  std::max({uint64_t(rowBytes), readAhead, pixelTable}));
        EXPECT_EQ(testhost::Ledger(), "");
    }
}

}  // namespace
