// Fuzz target: arbitrary bytes through the picture library, as a file in
// memory (a memory file descriptor).
//
// Every page (the first six) is described and decoded with a few sets of
// options into a row callback that reads every byte of every row. Whatever
// the bytes: no crash, no sanitizer report, a description within the
// limits, and a decode that either fails or delivers exactly the described
// rows of the described length, top first. On every page the module loads
// too (fltLoad on the test host; the library's pages up to the module's
// count are the module's pages) and the library shows without a display
// rule (extra-half-brite, per-line palettes, CMYK, vertical columns, HAM of
// other plane counts than 6 and 8), both give the same pixels.
//
// Rows cost output, not input: a small file can claim a page of 64000 x
// 64000 pixels whose runs (RGB8, DEEP, VDAT) or partial filling give every
// row. Pages of more than kMaxPixels pixels are described, and decoded only
// as far as their first rows, so that one input stays bounded in time.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "ilbm/format/kernels.h"
#include "ilbm_picture.h"

using namespace fuzzsupport;

namespace {

constexpr uint64_t kMaxPixels = 1u << 20;
constexpr int32_t kRowsOfLargePages = 4;

struct Rows {
    const IlbmPictureInfo *info = nullptr;
    int32_t next = 0;
    int32_t stopAt = -1;  // ends the decode there (large pages)
    uint64_t sum = 0;
    Bytes rgb;  // 8-bit red, green, blue of every row, when kept
    bool keep = false;
    Bytes raw;  // every row as it came, when kept
    bool keepRaw = false;
};

int32_t TakeRow(void *user, int32_t y, const void *pixels, int32_t bytes) {
    auto *rows = static_cast<Rows *>(user);
    Check(y == rows->next, "rows come top first, one by one");
    Check(bytes == rows->info->rowBytes, "a row is as long as described");
    const auto *p = static_cast<const uint8_t *>(pixels);
    for (int32_t i = 0; i < bytes; ++i) Mix(rows->sum, p[i]);
    if (rows->keepRaw) rows->raw.insert(rows->raw.end(), p, p + bytes);
    if (rows->keep) {
        const IlbmPictureInfo &info = *rows->info;
        for (int32_t x = 0; x < info.width; ++x) {
            if (info.layout == ILBM_LAYOUT_INDEXED) {
                const IlbmColour &c = info.palette[p[x]];
                rows->rgb.insert(rows->rgb.end(), {c.red, c.green, c.blue});
            } else {
                const uint8_t *q = p + size_t(x) * size_t(info.channels);
                rows->rgb.insert(rows->rgb.end(), q, q + 3);
            }
        }
    }
    ++rows->next;
    return rows->next == rows->stopAt ? FLT_ERR_NO_DATA : FLT_SUCCESS;
}

// The module's pixels of a page, as 8-bit red, green, blue.
bool ModuleRgb(int32_t page, const IlbmPictureInfo &shown, Bytes *rgb) {
    FileInfo info;
    if (Describe("in.iff", uint32_t(page), &info) != FLT_SUCCESS) return false;
    if (info.bitsPerPixel > 8 && info.bitsPerPixel != 24) return false;  // not a picture to it
    Check(info.width == shown.width && info.height == shown.height, "the module's page size");
    HostBitmap bitmap = testhost::MakeBitmap(info.width, info.height, info.bitsPerPixel);
    Loaded loaded;
    LoadSink sink{RowBytes(info), true, &loaded};
    LoadRequest request{};
    request.fileName = "in.iff";
    request.bitmap = &bitmap;
    request.rowCallback = fuzzsupport::TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&sink);
    request.pageNumber = page;
    loaded.result = fltLoad(&request);
    CheckLedger("fltLoad");
    if (loaded.result != FLT_SUCCESS) return false;
    const std::vector<PaletteEntry> &palette = testhost::Record(&bitmap).palette;
    const uint64_t rowBytes = RowBytes(info);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *row = loaded.pixels.data() + uint64_t(y) * rowBytes;
        for (int32_t x = 0; x < info.width; ++x) {
            if (info.bitsPerPixel == 24) {
                const uint8_t *p = row + 3 * size_t(x);
                const bool direct = info.colourKind == FLT_COLOUR_DIRECT;
                rgb->insert(rgb->end(), {direct ? p[2] : p[0], p[1], direct ? p[0] : p[2]});
                continue;
            }
            uint32_t value = 0;
            for (int32_t b = 0; b < info.bitsPerPixel; ++b) {
                const uint64_t bit = uint64_t(x) * uint64_t(info.bitsPerPixel) + uint64_t(b);
                value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
            }
            const PaletteEntry c = value < palette.size() ? palette[value] : PaletteEntry{};
            rgb->insert(rgb->end(), {c.red, c.green, c.blue});
        }
    }
    return true;
}

constexpr uint32_t kDisplayRules = ILBM_FEATURE_EXTRA_HALFBRITE | ILBM_FEATURE_LINE_PALETTES |
                                   ILBM_FEATURE_CMYK | ILBM_FEATURE_VERTICAL;

void DecodeWith(int fd, const IlbmPictureOptions &options, bool modulePages) {
    IlbmPictureInfo info;
    const int32_t described = IlbmPictureDescribe(fd, &options, &info);
    if (described != FLT_SUCCESS) return;
    Check(info.pageNumber == options.page && info.pageCount >= options.page, "the page asked for");
    Check(info.width >= 0 && info.width <= 64000 && info.height >= 0 && info.height <= 64000,
          "a size within the limits");
    Check((info.channels * info.bitsPerChannel * int64_t(info.width) + 7) / 8 == info.rowBytes,
          "a row's length from its layout");
    Check(info.cycleFrames >= 0 && info.cycleFrames <= ILBM_PICTURE_MAX_CYCLE_FRAMES &&
              info.cycleDelayDen >= 1 && (info.cycleFrames == 0) == (info.cycleDelayNum == 0),
          "a cycling timeline within its caps, each frame shown for a while");
    const bool large = uint64_t(info.width) * uint64_t(info.height) > kMaxPixels;
    Rows rows;
    rows.info = &info;
    rows.stopAt = large ? kRowsOfLargePages : -1;
    // The module's pixels are compared where the page is a plain one.
    const bool plain = info.kind == ILBM_KIND_ILBM && (info.features & kDisplayRules) == 0 &&
                       (!(info.features & ILBM_FEATURE_HAM) || info.hamPlanes == 6 ||
                        info.hamPlanes == 8) &&
                       modulePages && !large && options.partial == 0 &&
                       options.layout == ILBM_LAYOUT_RGB && options.bitsPerChannel == 8 &&
                       options.alpha == ILBM_ALPHA_OPAQUE;
    rows.keep = plain;
    IlbmDecodeReport report;
    const int32_t result = IlbmPictureDecode(fd, &options, TakeRow, &rows, &report);
    if (large) return;
    if (result == FLT_SUCCESS || result == ILBM_PICTURE_DAMAGED)
        Check(rows.next == info.height && report.rowsDelivered == info.height, "every row");
    if (result == ILBM_PICTURE_DAMAGED)
        Check(options.partial == 1 && report.damagedRow >= 0 && report.damagedRow < info.height,
              "damage only when partial, at a row of the page");
    if (result < 0) Check(rows.next == report.rowsDelivered, "the rows delivered are counted");
    if (!plain) return;
    Bytes module;
    if (!ModuleRgb(options.page, info, &module)) return;
    Check(result == FLT_SUCCESS, "the library decodes what the module loads");
    Check(module == rows.rgb, "the library's pixels are the module's");
}

// A page's packed rows are its indexed rows packed, damaged rows and all.
void PackedAsIndexed(int fd, int32_t page) {
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    options.page = page;
    options.partial = 1;
    options.layout = ILBM_LAYOUT_INDEXED;
    IlbmPictureInfo indexed, packed;
    if (IlbmPictureDescribe(fd, &options, &indexed) != FLT_SUCCESS) return;
    if (uint64_t(indexed.width) * uint64_t(indexed.height) > kMaxPixels) return;
    Rows numbers, bits;
    numbers.info = &indexed;
    numbers.keepRaw = true;
    const int32_t byNumber = IlbmPictureDecode(fd, &options, TakeRow, &numbers, nullptr);
    options.layout = ILBM_LAYOUT_PACKED;
    Check(IlbmPictureDescribe(fd, &options, &packed) == FLT_SUCCESS &&
              packed.layout == ILBM_LAYOUT_PACKED,
          "an indexed page comes packed when asked");
    const int32_t depth = packed.bitsPerChannel;
    Check((depth == 1 || depth == 2 || depth == 4 || depth == 8) &&
              (int32_t(1) << depth) >= std::min(indexed.paletteCount, 256),
          "packed numbers of the fewest bits that name every colour");
    bits.info = &packed;
    bits.keepRaw = true;
    Check(IlbmPictureDecode(fd, &options, TakeRow, &bits, nullptr) == byNumber,
          "packed rows decode as the numbers do");
    Bytes expected(size_t(packed.rowBytes) * size_t(numbers.next));
    for (int32_t y = 0; y < numbers.next; ++y)
        PackNumbersPlain(numbers.raw.data() + size_t(y) * size_t(indexed.width), indexed.width, depth,
                         expected.data() + size_t(y) * size_t(packed.rowBytes));
    Check(bits.raw == expected, "packed rows are the numbers packed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    testhost::Reset();
    testhost::PutFile("in.iff", Bytes(data, data + size));
    const int fd = memfd_create("picture-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    FileInfo first;
    int32_t moduleCount = -1;
    if (Describe("in.iff", 1, &first) == FLT_SUCCESS) moduleCount = int32_t(first.pageCount);

    // The library's first pages are the module's, as many as it counts, all
    // of ILBM kind; one walk of the file describes each page as a call on
    // the file does.
    IlbmPictureInfo info;
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    const int32_t described = IlbmPictureDescribe(fd, &options, &info);
    const int32_t count = info.pageCount;
    if (moduleCount > 0) Check(count >= moduleCount, "the module's pages are the library's");
    IlbmPictureFile *pages = nullptr;
    Check(IlbmPictureOpen(fd, &pages) == FLT_SUCCESS, "a file's pages are walked");
    for (int32_t page = 1; page <= count && page <= 6; ++page) {
        options.page = page;
        IlbmPictureInfo single, walked;
        const int32_t result = page == 1 ? described : IlbmPictureDescribe(fd, &options, &single);
        if (page == 1) single = info;
        Check(IlbmPictureDescribePage(pages, &options, &walked) == result &&
                  walked.pageCount == single.pageCount,
              "a page from one walk is the page a call describes");
        if (page <= moduleCount && result != FLT_ERR_NO_MEMORY)
            Check(single.kind == ILBM_KIND_ILBM, "the module's pages are ILBM pages");
    }
    IlbmPictureClose(pages);
    const bool modulePages = moduleCount >= 1;
    for (int32_t page = 1; page <= count && page <= 6; ++page) {
        IlbmPictureOptions asked = ILBM_PICTURE_DEFAULTS;
        asked.page = page;
        DecodeWith(fd, asked, modulePages && page <= moduleCount);
        PackedAsIndexed(fd, page);
        asked.layout = ILBM_LAYOUT_RGB;
        asked.bitsPerChannel = 8;
        asked.alpha = ILBM_ALPHA_OPAQUE;
        DecodeWith(fd, asked, modulePages && page <= moduleCount);
        asked.layout = ILBM_LAYOUT_RGBA;
        asked.bitsPerChannel = 16;
        asked.alpha = ILBM_ALPHA_TRANSPARENT;
        asked.partial = 1;
        asked.cycleStep = 3;
        const bool comparable = modulePages && page <= moduleCount;
        DecodeWith(fd, asked, comparable);
        // The last frame of the page's cycling timeline.
        IlbmPictureInfo timeline;
        asked.cycleStep = 0;
        if (IlbmPictureDescribe(fd, &asked, &timeline) == FLT_SUCCESS && timeline.cycleFrames > 1) {
            asked.cycleFrame = timeline.cycleFrames - 1;
            DecodeWith(fd, asked, comparable);
        }
    }
    close(fd);
    testhost::Reset();
    return 0;
}
