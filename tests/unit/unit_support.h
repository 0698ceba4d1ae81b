// What several unit tests share: fixtures that start from a clean test host
// and end with the ledger empty, files put on the host and opened, page
// recipes, rows collected by page loading, palettes as bytes, the
// information query, descriptors of the write side, and big-endian fields.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "frame/frame.h"
#include "test_host/test_host.h"
#include "ilbm_filter.h"

namespace unittest {

using ilbmtest::Bytes;
using ilbmtest::Page;
using ilbmtest::Rgb;

// A clean host before the test, and everything given back after it.
class CleanHostTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::Reset(); }
    void TearDown() override {
        EXPECT_EQ(testhost::Ledger(), "");
        testhost::Reset();
    }
};

// Puts the bytes into the named file of the test host and opens it for
// reading.
inline HostFile PutAndOpen(const std::string &name, const Bytes &bytes) {
    testhost::PutFile(name, bytes);
    return HostOpen(name.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
}

// A clean host and one file open for reading, closed after the test before
// the ledger is checked.
class OpenFileTest : public CleanHostTest {
protected:
    void TearDown() override {
        CloseFile();
        CleanHostTest::TearDown();
    }
    void CloseFile() {
        if (file_ >= 0) HostClose(file_);
        file_ = -1;
    }

    HostFile file_ = -1;
};

// The colour numbers that a page of `planes` planes can hold.
inline uint32_t PlaneValues(int planes) { return planes >= 32 ? 0xFFFFFFFFu : (1u << planes) - 1; }

// A page whose pixels, row by row, come in groups of `period`: the first
// `runs` of a group hold the group's number, the others random numbers from
// `seed`; all cut to the page's planes.
inline Page RunsAndNoise(int width, int height, int planes, uint8_t compression, uint32_t seed,
                         int period, int runs) {
    std::mt19937 random(seed);
    const uint32_t values = PlaneValues(planes);
    return ilbmtest::PageOf(width, height, planes, compression, [&](int x, int y) {
        const int i = y * width + x;
        return (i % period < runs ? uint32_t(i / period) : uint32_t(random())) & values;
    });
}

// The meaningful bytes of every row that page loading delivers.
struct RowSink {
    std::vector<Bytes> rows;
    size_t keep = 0;  // meaningful bytes per row
};

inline int32_t FLTAPI KeepRow(FltHostValue, HostBitmap *, const uint8_t *row, uint32_t, int32_t,
                              int32_t, FltHostValue userData) {
    auto *sink = reinterpret_cast<RowSink *>(userData);
    sink->rows.emplace_back(row, row + sink->keep);
    return FLT_SUCCESS;
}

// A request to load the named file into the bitmap, its rows into the sink.
inline LoadRequest LoadInto(const char *name, HostBitmap *bitmap, RowSink *sink) {
    LoadRequest request{};
    request.fileName = name;
    request.bitmap = bitmap;
    request.rowCallback = KeepRow;
    request.userData = reinterpret_cast<FltHostValue>(sink);
    return request;
}

// Palette entries as their bytes: blue, green, red, 0 for each.
inline Bytes PaletteBytes(const PaletteEntry *palette, size_t count) {
    Bytes bytes;
    for (size_t i = 0; palette && i < count; ++i)
        bytes.insert(bytes.end(), {palette[i].blue, palette[i].green, palette[i].red, palette[i].zero});
    return bytes;
}

inline Bytes PaletteBytes(const std::vector<PaletteEntry> &palette) {
    return PaletteBytes(palette.data(), palette.size());
}

// The palette a colour map stands for.
inline std::vector<PaletteEntry> PaletteOf(const std::vector<Rgb> &colours) {
    std::vector<PaletteEntry> palette;
    for (const Rgb &c : colours) palette.push_back(PaletteEntry{c.b, c.g, c.r, 0});
    return palette;
}

// A FileInfo as the tests hand it out: every byte 0xA5, so that a query
// that must not write it shows whether it did.
inline FileInfo UntouchedInfo() {
    FileInfo info;
    std::memset(&info, 0xA5, sizeof info);
    return info;
}

// The information query on an open file, into a FileInfo that starts out
// untouched.
inline int32_t QueryInfo(HostFile file, uint32_t pageNumber, FileInfo *info) {
    *info = UntouchedInfo();
    InfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = info;
    request.pageNumber = pageNumber;
    return fltInfo(&request);
}

// A page's sizes as the write side has them after its setup.
inline PageDescriptor WriteDescriptor(int32_t bits, int32_t width, int32_t height = 0,
                                      int32_t formatId = 0) {
    PageDescriptor d{};
    d.bitsPerPixel = bits;
    d.width = width;
    d.height = height;
    d.formatId = formatId;
    d.bytesPerPlaneRow = PlaneRowBytes(width);
    d.bodyRowBytes = bits * d.bytesPerPlaneRow;
    d.rowBytes = int32_t(PackedRowBytes(uint32_t(width), uint32_t(bits)));
    return d;
}

inline uint32_t Be32(const Bytes &b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

// The four-character identifier at `at`.
inline std::string Id(const Bytes &b, size_t at) {
    return std::string(reinterpret_cast<const char *>(b.data() + at), 4);
}

}  // namespace unittest
