// Fuzz target: arbitrary bytes as a file, described by the inspect library
// and by the module, which must agree.
//
// The bytes are taken twice: as they are, and with the outer size patched
// to the file's length - 8, which the module demands and which the fuzzer
// would seldom hit on its own. For each page number that matters, fltInfo's
// result must be the one the inspect library's view of the page predicts
// (its chunks' codes, then the module's checks of the planes), and where it
// succeeds the page count, size, bits per pixel, HAM, colour kind and
// compression name must follow from the chunks the library chose; the
// palette that fltLoad hands over must be the library's CMAP, and the chunk
// walk must number the pages the layout counts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz_support.h"
#include "ilbm_inspect.h"

using namespace fuzzsupport;

namespace {

uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The descriptor of a file in memory holding bytes.
int MemoryFile(const Bytes &bytes) {
    const int fd = memfd_create("inspect-fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "a memory file");
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        Check(put > 0, "the memory file takes the bytes");
        done += size_t(put);
    }
    return fd;
}

// What fltInfo must say of a page whose chunks the library found: the
// chunks' own code, else the module's checks of the planes.
int32_t Predicted(const IlbmPageChunks &c) {
    if (c.result != FLT_SUCCESS) return c.result;
    const uint8_t planes = c.bitmapHeader[8];
    const bool ham = c.camgOffset != 0 && (c.displayMode & 0x800u) != 0;
    if (planes == 16) return FLT_ERR_NOT_SUPPORTED;
    if (c.cmapOffset != 0 && planes > 8) return FLT_ERR_NOT_SUPPORTED;
    if (planes > 8 && ham) return FLT_ERR_FORMAT;
    return FLT_SUCCESS;
}

struct Labels {
    int32_t pages = 0;
    int32_t highest = 0;
};

int32_t CountLabels(const IlbmChunk *chunk, void *user) {
    auto *labels = static_cast<Labels *>(user);
    if (chunk->isPage) {
        ++labels->pages;
        Check(chunk->page == labels->pages, "pages are labelled in order");
    }
    if (chunk->page > labels->highest) labels->highest = chunk->page;
    return FLT_SUCCESS;
}

void Compare(const Bytes &bytes) {
    testhost::Reset();
    testhost::PutFile("in.iff", bytes);
    const int fd = MemoryFile(bytes);
    IlbmLayout layout;
    const int32_t laid = IlbmInspectLayout(fd, &layout);
    const bool exact = bytes.size() >= 8 && Be32(bytes.data() + 4) == bytes.size() - 8;

    if (laid == FLT_SUCCESS) {
        Labels labels;
        Check(IlbmWalkChunks(fd, CountLabels, &labels) == FLT_SUCCESS, "the walk goes through");
        Check(labels.pages == layout.pageCount && labels.highest == layout.pageCount,
              "the walk numbers the pages the layout counts");
        // The listing reads pages that share their chunks once; each page
        // it lists is the one IlbmFindPageChunks finds alone.
        struct Listing {
            int fd;
            int32_t count;
        } listed{fd, 0};
        auto onPage = [](const IlbmPageChunks *page, void *user) -> int32_t {
            auto *listing = static_cast<Listing *>(user);
            Check(page->pageNumber == ++listing->count, "pages are listed in order");
            IlbmPageChunks alone;
            Check(IlbmFindPageChunks(listing->fd, page->pageNumber, &alone) == page->result &&
                      alone.formOffset == page->formOffset && alone.bmhdOffset == page->bmhdOffset &&
                      std::memcmp(alone.bitmapHeader, page->bitmapHeader, 20) == 0 &&
                      alone.cmapOffset == page->cmapOffset && alone.cmapSize == page->cmapSize &&
                      alone.camgOffset == page->camgOffset && alone.displayMode == page->displayMode &&
                      alone.bodyOffset == page->bodyOffset && alone.bodySize == page->bodySize,
                  "a listed page has the chunks it has alone");
            return FLT_SUCCESS;
        };
        Check(IlbmWalkPages(fd, onPage, &listed) == layout.pageWalkResult &&
                  listed.count == layout.pageCount,
              "the page listing lists the pages the layout counts");
    }

    const uint32_t count = laid == FLT_SUCCESS ? uint32_t(layout.pageCount) : 0;
    std::vector<uint32_t> pages = {1, count + 1, 0xFFFFFFFFu};
    for (uint32_t page = 2; page <= count && page <= 6; ++page) pages.push_back(page);
    for (const uint32_t page : pages) {
        FileInfo info;
        const int32_t result = Describe("in.iff", page, &info);
        if (!exact || laid != FLT_SUCCESS) {
            // A file the module refuses outright: a size that is not the
            // length's, or no FORM or CAT at all.
            if (result == FLT_SUCCESS)
                Check(exact, "fltInfo takes only what the library takes");
            continue;
        }
        if (std::memcmp(layout.outerId, "FORM", 4) == 0 && layout.pageCount == 0) {
            Check(result == FLT_ERR_FORMAT, "a FORM of another type");
            continue;
        }
        if (layout.pageCount == 0) {
            Check(result == (layout.pageWalkResult == FLT_SUCCESS ? FLT_ERR_NO_PAGES
                                                                  : layout.pageWalkResult),
                  "a container without pages");
            continue;
        }
        // The page the module reads: the one asked for, or the last one.
        const uint32_t chosen = page >= 1 && page <= count ? page : count;
        IlbmPageChunks chunks;
        const int32_t found = IlbmFindPageChunks(fd, int32_t(chosen), &chunks);
        Check(found == chunks.result, "the page's result is returned");
        int32_t expected = Predicted(chunks);
        // A member header cut short stops the module's walk after the page
        // asked for, or before the last page when the number lies beyond.
        if (layout.pageWalkResult != FLT_SUCCESS && (expected == FLT_SUCCESS || chosen != page))
            expected = layout.pageWalkResult;
        if (result != expected) {
            Fail("fltInfo says " + std::to_string(result) + " of page " + std::to_string(page) +
                 ", the library predicts " + std::to_string(expected));
        }
        if (result != FLT_SUCCESS) continue;

        Check(info.pageCount == uint32_t(layout.pageCount), "the same page count");
        Check(info.pageNumber == chosen, "the same page");
        IlbmPageFacts facts;
        Check(IlbmInspectPage(fd, int32_t(chosen), &facts) == FLT_SUCCESS, "the page's facts");
        Check(facts.hasBitmapHeader && info.width == facts.width && info.height == facts.height,
              "the same size");
        const bool ham = facts.hasDisplayMode && (facts.displayMode & ILBM_MODE_HAM) != 0;
        Check(info.bitsPerPixel == (ham ? 24 : facts.planes), "the same depth and HAM");
        const int32_t kind = facts.colourMapEntries < 0 && facts.planes <= 8 ? FLT_COLOUR_FIXED
                             : facts.planes == 24                            ? FLT_COLOUR_DIRECT
                                                                             : FLT_COLOUR_MAPPED;
        Check(info.colourKind == kind, "the same colour kind");
        Check((std::strstr(info.compressionName, "HAM") != nullptr) ==
                  (ham && (facts.planes == 6 || facts.planes == 8)),
              "the HAM name where the library sees HAM");

        // The palette is the library's CMAP: its colours as stored.
        if (kind != FLT_COLOUR_MAPPED || facts.planes > 8 || chunks.cmapOffset == 0) continue;
        HostBitmap bitmap = testhost::MakeBitmap(info.width, info.height, info.bitsPerPixel);
        testhost::Record(&bitmap) = testhost::BitmapRecord{};  // not an earlier one's
        LoadRequest request{};
        request.fileName = "in.iff";
        request.bitmap = &bitmap;
        request.rowCallback = [](FltHostValue, HostBitmap *, const uint8_t *, uint32_t, int32_t,
                                 int32_t, FltHostValue) -> int32_t { return FLT_ERR_NO_DATA; };
        request.pageNumber = page;
        fltLoad(&request);
        CheckLedger("fltLoad");
        if (testhost::Record(&bitmap).paletteCalls == 0) continue;  // refused before it
        const std::vector<PaletteEntry> &palette = testhost::Record(&bitmap).palette;
        const uint64_t stored = (uint64_t(chunks.cmapSize) + (chunks.cmapSize & 1u)) / 3;
        Check(palette.size() == (stored < 256 ? stored : 256), "the palette has the CMAP's colours");
        for (size_t i = 0; i < palette.size(); ++i) {
            uint8_t rgb[3] = {0, 0, 0};
            const uint64_t at = chunks.cmapOffset + 8 + 3 * i;
            for (int k = 0; k < 3; ++k)
                if (at + k < bytes.size()) rgb[k] = bytes[at + k];
            Check(palette[i].red == rgb[0] && palette[i].green == rgb[1] &&
                      palette[i].blue == rgb[2],
                  "each colour as the CMAP stores it");
        }
    }
    close(fd);
    testhost::Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes bytes(data, data + size);
    Compare(bytes);
    if (size >= 8) {
        const uint32_t length = uint32_t(size - 8);
        const uint8_t patched[4] = {uint8_t(length >> 24), uint8_t(length >> 16),
                                    uint8_t(length >> 8), uint8_t(length)};
        if (std::memcmp(bytes.data() + 4, patched, 4) != 0) {
            std::memcpy(bytes.data() + 4, patched, 4);
            Compare(bytes);
        }
    }
    return 0;
}
