// fuzz_support.h - what the fuzz targets share: the module driven through
// its entry points on the test host's in-memory files, with the checks that
// hold for every input. A failed check aborts, which the fuzzer reports as a
// crash with the input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/save_source.h"
#include "ilbm_filter.h"
#include "test_host/test_host.h"

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

[[noreturn]] inline void Fail(const std::string &what) {
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    std::abort();
}

inline void Check(bool ok, const std::string &what) {
    if (!ok) Fail(what);
}

// Nothing the module took may be left once an entry point has returned.
inline void CheckLedger(const char *after) {
    const std::string ledger = testhost::Ledger();
    if (!ledger.empty()) Fail(std::string("left behind after ") + after + ": " + ledger);
}

// Bytes of a delivered row that a host may read: width packed pixels.
inline uint64_t RowBytes(const FileInfo &info) {
    return FltPackedRowBytes(uint32_t(info.width), uint32_t(info.bitsPerPixel));
}

// fltInfo on the named file for page (the record's unsigned value).
inline int32_t Describe(const char *name, uint32_t page, FileInfo *info) {
    *info = FileInfo{};
    const HostFile file = HostOpen(name, HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return FLT_ERR_OPEN_READ;
    InfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = info;
    request.pageNumber = page;
    const int32_t result = fltInfo(&request);
    HostClose(file);
    CheckLedger("fltInfo");
    return result;
}

// What a load gave: its result, and a checksum over every byte of every row
// and the palette (FNV-1a), which also reads every byte the host was handed.
struct Loaded {
    int32_t result = 0;
    int32_t rows = 0;
    uint64_t sum = 1469598103934665603ull;
    Bytes pixels;  // the rows' bytes, when kept
};

struct LoadSink {
    uint64_t rowBytes = 0;
    bool keep = false;
    Loaded *loaded = nullptr;
};

inline void Mix(uint64_t &sum, uint8_t byte) { sum = (sum ^ byte) * 1099511628211ull; }

inline int32_t FLTAPI TakeRow(FltHostValue, HostBitmap *, const uint8_t *row, uint32_t,
                              int32_t rowIndex, int32_t lines, FltHostValue user) {
    auto *sink = reinterpret_cast<LoadSink *>(user);
    Check(lines == 1 && rowIndex == sink->loaded->rows, "rows come one by one, top first");
    for (uint64_t i = 0; i < sink->rowBytes; ++i) Mix(sink->loaded->sum, row[i]);
    if (sink->keep) sink->loaded->pixels.insert(sink->loaded->pixels.end(), row, row + sink->rowBytes);
    ++sink->loaded->rows;
    return FLT_SUCCESS;
}

// Loads page of the named file into a bitmap of the shape info describes.
inline Loaded Load(const char *name, int32_t page, const FileInfo &info, bool keep = false) {
    Loaded loaded;
    HostBitmap bitmap = testhost::MakeBitmap(info.width, info.height, info.bitsPerPixel);
    LoadSink sink{RowBytes(info), keep, &loaded};
    LoadRequest request{};
    request.fileName = name;
    request.bitmap = &bitmap;
    request.rowCallback = TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&sink);
    request.pageNumber = page;
    loaded.result = fltLoad(&request);
    CheckLedger("fltLoad");
    if (loaded.result == FLT_SUCCESS) {
        Check(loaded.rows == info.height, "a successful load delivers every row");
        for (const PaletteEntry &entry : testhost::Record(&bitmap).palette) {
            Mix(loaded.sum, entry.blue);
            Mix(loaded.sum, entry.green);
            Mix(loaded.sum, entry.red);
        }
    }
    return loaded;
}

// A picture to save: rows of packed pixels and, up to 8 bits, a palette.
struct Picture {
    int32_t width = 0, height = 0, bits = 8;
    Bytes rows;                       // height rows of RowBytes each
    std::vector<PaletteEntry> palette;  // 2^bits entries up to 8 bits
    uint64_t rowBytes() const { return FltPackedRowBytes(uint32_t(width), uint32_t(bits)); }
};

// fltSave of the picture into the named file.
inline int32_t Save(const char *name, const Picture &picture, int32_t formatId,
                    uint32_t placement = 0, int32_t page = 1) {
    HostBitmap bitmap = testhost::MakeBitmap(picture.width, picture.height,
                                             picture.bits <= 8 ? 8 : 24);
    ilbmtest::SaveSource source;
    source.rows = picture.rows;
    source.rowBytes = size_t(picture.rowBytes());
    source.palette = picture.palette;
    SaveRequest request = ilbmtest::SaveRequestFrom(&source, name, &bitmap, picture.bits, formatId,
                                                    placement, page);
    const int32_t result = fltSave(&request);
    CheckLedger("fltSave");
    return result;
}

// Reads the input a byte at a time; 0 once it is used up.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    Bytes Rest() { Bytes rest(data + at, data + size); at = size; return rest; }
};

}  // namespace fuzzsupport
