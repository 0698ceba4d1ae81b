// Helpers of the container, save and deletion tests: members of a container
// as the tests see them, a host picture that answers fltSave's callbacks, and
// the ledger check.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "test_host/fault_loop.h"
#include "test_host/test_host.h"
#include "ilbm_filter.h"
#include "unit_support.h"

namespace containertest {

using ilbmtest::Bytes;

using unittest::Be32;
using unittest::Id;

// The members of a container, each a whole chunk with its pad byte, walked
// without the module's locator. Empty when the file is no well-formed
// container whose size is its length - 8.
inline bool SplitCat(const Bytes &file, std::vector<Bytes> *members) {
    members->clear();
    if (file.size() < 12 || Id(file, 0) != "CAT " || Be32(file, 4) != file.size() - 8)
        return false;
    size_t at = 12;
    while (at < file.size()) {
        if (file.size() - at < 8) return false;
        const uint64_t end = at + 8 + uint64_t(Be32(file, at + 4)) + (Be32(file, at + 4) & 1);
        if (end > file.size()) return false;
        members->emplace_back(file.begin() + long(at), file.begin() + long(end));
        at = size_t(end);
    }
    return true;
}

// A small FORM member of the given type whose data make it unmistakable.
inline Bytes Member(const std::string &type, size_t dataBytes, uint8_t seed) {
    Bytes data(dataBytes);
    for (size_t i = 0; i < dataBytes; ++i) data[i] = uint8_t(seed + 7 * i);
    return ilbmtest::Form(type, {ilbmtest::Chunk("BMHD", data)});
}

// A page recipe with a colour map, pixels that change along the row.
inline ilbmtest::Page PageRecipe(int width, int height, int planes, uint8_t seed) {
    ilbmtest::Page page;
    page.width = width;
    page.height = height;
    page.planes = planes;
    page.compression = 1;
    std::vector<ilbmtest::Rgb> colours;
    for (int i = 0; i < (1 << planes); ++i)
        colours.push_back({uint8_t(i + seed), uint8_t(3 * i), uint8_t(255 - i)});
    page.cmap = colours;
    const uint32_t mask = (1u << planes) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page.pixels.push_back(uint32_t(x / 3 + y * seed) & mask);
    return page;
}

// Three distinct pages of a little over 1024 bytes each, so that moves take
// more than one piece.
inline std::vector<Bytes> OldPages() {
    return {ilbmtest::PageForm(PageRecipe(41, 9, 5, 1)),
            ilbmtest::PageForm(PageRecipe(23, 4, 8, 2)),
            ilbmtest::PageForm(PageRecipe(57, 7, 4, 3))};
}

// A chunk of odd size (5 data bytes), with its pad byte.
inline Bytes OddMember() { return ilbmtest::Chunk("ANNO", Bytes{'o', 'd', 'd', '!', '!'}); }

// Containers of the kinds that fuzzing of edits turned up. In a damaged one
// the members do not end exactly at the end of the file, or the file is too
// short for a container header: a page saved into it would land where no
// reader finds it, or inside another member. A whole one, small or unusual,
// must stay editable; its members are listed, each with its pad byte.
struct Crafted {
    const char *name;
    Bytes file;
    bool whole = false;
    std::vector<Bytes> members;
};

// The size field at offset 4 set to the file's length - 8.
inline Bytes WithTrueSize(Bytes file) {
    const uint32_t size = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = uint8_t(size >> (24 - 8 * i));
    return file;
}

inline Bytes CutEnd(Bytes file, size_t bytes) {
    file.resize(file.size() - bytes);
    return file;
}

inline std::vector<Crafted> CraftedContainers() {
    const std::vector<Bytes> old = OldPages();
    const Bytes &p1 = old[0], &p2 = old[1];
    const Bytes empty = ilbmtest::Cat({});
    Bytes emptySize0 = empty;
    emptySize0[7] = 0;
    Bytes beyond = ilbmtest::Cat({p1, p2});
    beyond[12 + p1.size() + 5] += 1;  // the last page claims 64 KB more than the file holds
    Bytes staleSize = ilbmtest::Cat({p1, p2});
    staleSize[7] += 100;
    const Bytes tiny = ilbmtest::Chunk("ANNO", {'t'});
    const Bytes emptyChunk = ilbmtest::Chunk("ANNO", {});
    const auto damaged = [](const char *name, Bytes file) {
        return Crafted{name, std::move(file), false, {}};
    };
    const Bytes cat1 = ilbmtest::Cat({p1});
    std::vector<Crafted> crafted = {
        damaged("odd_member_without_pad",
                WithTrueSize(CutEnd(ilbmtest::Cat({p1, OddMember()}), 1))),
        damaged("last_page_cut_short", WithTrueSize(CutEnd(ilbmtest::Cat({p1, p2}), 126))),
        damaged("last_page_cut_short_stale_size", CutEnd(ilbmtest::Cat({p1, p2}), 126)),
        damaged("last_page_beyond_the_end", beyond),
        damaged("bytes_behind_the_last_member",
                WithTrueSize(ilbmtest::Concat({cat1, Bytes(5, 0)}))),
        damaged("chunk_header_claiming_more_at_the_end",
                WithTrueSize(ilbmtest::Concat({cat1, ilbmtest::RawChunk("ANNO", 200, {})}))),
        damaged("cat_of_4_bytes", Bytes(empty.begin(), empty.begin() + 4)),
        damaged("cat_of_5_bytes", Bytes(empty.begin(), empty.begin() + 5)),
        damaged("cat_of_7_bytes", Bytes(empty.begin(), empty.begin() + 7)),
        damaged("cat_of_9_bytes", Bytes(empty.begin(), empty.begin() + 9)),
        damaged("cat_of_11_bytes", Bytes(empty.begin(), empty.begin() + 11)),
        {"empty_size_4", empty, true, {}},
        {"empty_size_0", emptySize0, true, {}},
        {"odd_member_padded", ilbmtest::Cat({p1, OddMember()}), true, {p1, OddMember()}},
        {"tiny_last_member", ilbmtest::Cat({p1, tiny}), true, {p1, tiny}},
        {"empty_last_chunk", ilbmtest::Cat({p1, emptyChunk}), true, {p1, emptyChunk}},
        {"stale_size", staleSize, true, {p1, p2}},
    };
    return crafted;
}

inline Crafted CraftedContainer(const std::string &name) {
    for (const Crafted &c : CraftedContainers())
        if (name == c.name) return c;
    ADD_FAILURE() << "no crafted container " << name;
    return {};
}

// A host picture that fltSave asks for rows, with knobs to make it refuse.
struct Picture {
    HostBitmap bitmap{};
    int32_t bits = 8;  // of the rows delivered
    std::vector<uint8_t> pixels;        // packed rows, rowBytes each
    std::vector<uint8_t> paletteBlock;  // 8 bytes, then blue, green, red, 0 entries
    std::vector<uint8_t> rowBuffer;
    int32_t rowBytes = 0;

    int32_t beginResult = FLT_SUCCESS;
    int32_t refuseRow = -1;  // this row's callback returns refusal
    int32_t refusal = 0;
    bool givePalette = true;
    bool giveRowBuffer = true;

    int beginCalls = 0;
    int endCalls = 0;
    std::vector<int32_t> rowsAsked;
    int32_t orderAtBegin = 0;
};

inline int32_t FLTAPI BeginCallback(HostBitmap *bitmap, FltHostValue *saveContext,
                                    int32_t bitsPerPixel, uint32_t *, uint8_t **rowBuffer,
                                    int32_t lines, FltHostValue paramA, FltHostValue,
                                    void **palette) {
    auto *p = reinterpret_cast<Picture *>(paramA);
    ++p->beginCalls;
    p->orderAtBegin = bitmap->rowOrder;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(bitsPerPixel, p->bits);
    *saveContext = paramA;
    if (p->giveRowBuffer) *rowBuffer = p->rowBuffer.data();
    if (p->givePalette) *palette = p->paletteBlock.data();
    return p->beginResult;
}

inline int32_t FLTAPI RowCallback(HostBitmap *, FltHostValue saveContext, uint8_t *rowBuffer,
                                  int32_t row, int32_t, uint32_t, FltHostValue paramA,
                                  FltHostValue, void *) {
    auto *p = reinterpret_cast<Picture *>(paramA);
    EXPECT_EQ(saveContext, paramA);
    p->rowsAsked.push_back(row);
    if (row == p->refuseRow) return p->refusal;
    if (p->rowBytes > 0)  // a picture of width 0 has no pixels to copy
        std::memcpy(rowBuffer, p->pixels.data() + size_t(row) * size_t(p->rowBytes),
                    size_t(p->rowBytes));
    return FLT_SUCCESS;
}

inline int32_t FLTAPI EndCallback(HostBitmap *, FltHostValue *, uint32_t *, uint8_t **, void **) {
    return 0;
}

inline int32_t FLTAPI CountingEndCallback(HostBitmap *, FltHostValue *saveContext, uint32_t *,
                                          uint8_t **, void **) {
    ++reinterpret_cast<Picture *>(*saveContext)->endCalls;
    return 0;
}

// A picture of width x height with rows of the given depth; a bitmap of its
// own depth bitmapBits (the same unless given).
inline Picture MakePicture(int32_t width, int32_t height, int32_t bits, int32_t bitmapBits = 0,
                           uint8_t seed = 5) {
    Picture p;
    p.bitmap = testhost::MakeBitmap(width, height, bitmapBits ? bitmapBits : bits);
    p.bits = bits;
    p.rowBytes = int32_t(((uint32_t(width) * uint32_t(bits) + 31u) >> 3) & ~3u);
    p.pixels.resize(size_t(p.rowBytes) * size_t(height));
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(seed + (i / 3) * 29);
    p.rowBuffer.assign(size_t(p.rowBytes) + 4, 0);
    const size_t entries = bits <= 8 ? size_t(1) << bits : 0;
    p.paletteBlock.assign(8 + 4 * entries, 0);
    for (size_t i = 0; i < entries; ++i) {
        p.paletteBlock[8 + 4 * i] = uint8_t(i);
        p.paletteBlock[9 + 4 * i] = uint8_t(seed * i);
        p.paletteBlock[10 + 4 * i] = uint8_t(255 - i);
    }
    return p;
}

// A request to save the picture as the named file. The end callback reaches
// the picture through the save context that the begin callback set.
inline SaveRequest MakeRequest(Picture *p, const char *name, int32_t formatId,
                               uint32_t placementFlags = 0, int32_t pageNumber = 1) {
    SaveRequest r;
    std::memset(&r, 0, sizeof r);
    r.fileName = name;
    r.bitmap = &p->bitmap;
    r.bitsPerPixel = p->bits;
    r.formatId = formatId;
    r.callbackParamA = reinterpret_cast<FltHostValue>(p);
    r.placementFlags = placementFlags;
    r.pageNumber = pageNumber;
    r.beginCallback = BeginCallback;
    r.endCallback = CountingEndCallback;
    r.getRowCallback = RowCallback;
    return r;
}

// The page that fltSave writes for the picture, taken from a single-page
// save of it (111 for ByteRun1 pages, 303 for uncompressed ones).
inline Bytes ReferencePage(Picture p, int32_t formatId) {
    const int32_t single = (formatId == 112 || formatId == 111) ? 111 : 303;
    SaveRequest r = MakeRequest(&p, "reference.iff", single);
    EXPECT_EQ(fltSave(&r), FLT_SUCCESS);
    Bytes page = testhost::GetFile("reference.iff");
    testhost::RemoveFile("reference.iff");
    return page;
}

// The code the container's functions report when calls of this kind fail.
inline int32_t CodeOf(testhost::Call call) {
    switch (call) {
        case testhost::Call::Read: return FLT_ERR_READ;
        case testhost::Call::Write: return FLT_ERR_WRITE;
        case testhost::Call::Seek: return FLT_ERR_SEEK;
        default: return FLT_SUCCESS;
    }
}

// The reads, writes and seeks of an edit in place, each failing once, from
// then on or moving half, with large blocks to be had and without (pieces of
// 1 KiB, two seeks each).
inline testhost::FaultSweep FileCallSweep() {
    testhost::FaultSweep sweep;
    sweep.calls = {testhost::Call::Read, testhost::Call::Write, testhost::Call::Seek};
    sweep.alsoShortOfMemory = true;
    sweep.maxCalls = 2000;
    return sweep;
}

// Runs op on the file "edit.bin" of these bytes, opened for reading and
// writing, through the sweep; check judges each run by its result and the
// file afterwards. With diskLimit not negative, the disk holds that much.
inline void SweepFileCalls(
    const testhost::FaultSweep &sweep, const Bytes &bytes,
    const std::function<int32_t(HostFile)> &op,
    const std::function<void(int32_t, const testhost::FaultRun &, const Bytes &)> &check,
    int64_t diskLimit = -1) {
    HostFile file = -1;
    testhost::EveryFailingCall(
        sweep,
        [&] {
            testhost::PutFile("edit.bin", bytes);
            file = HostOpen("edit.bin", HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE,
                            HOST_PERMIT_WRITE);
            testhost::SetDiskLimit(diskLimit);
        },
        [&] { return op(file); },
        [&](int32_t result, const testhost::FaultRun &run) {
            HostClose(file);
            check(result, run, testhost::GetFile("edit.bin"));
        });
}

// Everything the module took from the host has been given back.
inline void ExpectCleanLedger(const std::string &context) {
    EXPECT_EQ(testhost::LiveBlocks(), 0) << context << "\n" << testhost::Ledger();
    EXPECT_EQ(testhost::LivePalettes(), 0) << context << "\n" << testhost::Ledger();
    EXPECT_EQ(testhost::OpenHandles(), 0) << context << "\n" << testhost::Ledger();
    EXPECT_EQ(testhost::BadReleases(), 0) << context << "\n" << testhost::Ledger();
}

// The page count that fltInfo reports for a file, or its failure code.
inline int32_t InfoPageCount(const std::string &name, uint32_t pageNumber = 1) {
    const HostFile file = HostOpen(name.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return FLT_ERR_OPEN;
    FileInfo info{};
    InfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = &info;
    request.pageNumber = pageNumber;
    const int32_t result = fltInfo(&request);
    HostClose(file);
    return result == FLT_SUCCESS ? int32_t(info.pageCount) : result;
}

// Every page of the named file loads, and there are that many.
inline void ExpectEveryPageLoads(const std::string &name, int32_t pages,
                                 const std::string &context) {
    EXPECT_EQ(InfoPageCount(name), pages) << context;
    for (int32_t page = 1; page <= pages; ++page) {
        HostBitmap bitmap = testhost::MakeBitmap(1, 1, 8);
        unittest::RowSink sink;
        LoadRequest request = unittest::LoadInto(name.c_str(), &bitmap, &sink);
        request.pageNumber = page;
        EXPECT_EQ(fltLoad(&request), FLT_SUCCESS) << context << ", page " << page;
    }
}

}  // namespace containertest
