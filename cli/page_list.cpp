// page_list.cpp - every page described from one walk over the chunks.
#include "page_list.h"

#include <sys/stat.h>

#include <cstring>

#include "ilbm_inspect.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

// How the module reads and names a page's header.
constexpr uint32_t kLargestSide = 64000;
constexpr uint32_t kBitmapHeaderBytes = 20;
constexpr uint32_t kDisplayModeBytes = 4;
const char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ",
    "No Compression", "HAM6 ", "HAM8 ",
};

bool IdIs(const IlbmChunk &chunk, const char *id) { return std::memcmp(chunk.id, id, 4) == 0; }

uint32_t BigEndian16(const uint8_t *bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// One page's header as the walk reads it, chunk by chunk.
struct PageHeader {
    enum Stage {
        kBeforeBitmapHeader,
        kBeforeBody,
        kComplete,  // the BODY is reached: the fields below are the page's
        kUnsure     // fltInfo describes the page
    };
    Stage stage = kBeforeBitmapHeader;
    int32_t level = 0;  // of the page's chunks
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 0;
    uint32_t compression = 0;
    bool colourMap = false;
    bool ham = false;
};

struct PageWalk {
    int fd;
    std::vector<PageHeader> pages;
};

// A chunk of a page, as the module takes it on its way to the BODY.
void TakeChunk(PageWalk *walk, PageHeader *page, const IlbmChunk &chunk) {
    // A chunk that runs past the page ends the walk of the page: no BODY
    // follows it, and the page stays unsure.
    if (page->stage == PageHeader::kBeforeBitmapHeader) {
        // Chunks before the BMHD are skipped, whatever they are.
        if (IdIs(chunk, "BMHD")) {
            uint8_t h[kBitmapHeaderBytes];
            if (chunk.size != kBitmapHeaderBytes ||
                IlbmReadChunkData(walk->fd, &chunk, h, sizeof h) != FLT_SUCCESS) {
                page->stage = PageHeader::kUnsure;
                return;
            }
            page->width = BigEndian16(h);
            page->height = BigEndian16(h + 2);
            page->planes = h[8];
            page->compression = h[10];
            page->stage = PageHeader::kBeforeBody;
        }
        return;
    }
    // From the BMHD to the BODY: colour maps and display modes, a later one
    // replacing an earlier one.
    if (IdIs(chunk, "BODY") || IdIs(chunk, "body")) {
        page->stage = PageHeader::kComplete;  // its header is all the module reads of it
    } else if (IdIs(chunk, "CMAP") || IdIs(chunk, "cmap")) {
        page->colourMap = true;
    } else if (IdIs(chunk, "CAMG") || IdIs(chunk, "camg")) {
        uint8_t mode[kDisplayModeBytes];
        if (chunk.size != kDisplayModeBytes ||
            IlbmReadChunkData(walk->fd, &chunk, mode, sizeof mode) != FLT_SUCCESS) {
            page->stage = PageHeader::kUnsure;
            return;
        }
        page->ham = (BigEndian32(mode) & ILBM_MODE_HAM) != 0;
    }
}

int32_t VisitChunk(const IlbmChunk *chunk, void *userData) {
    auto *walk = static_cast<PageWalk *>(userData);
    if (chunk->page < 1) return FLT_SUCCESS;
    if (size_t(chunk->page) > walk->pages.size()) {  // the page's own FORM
        walk->pages.emplace_back();
        walk->pages.back().level = chunk->level + 1;
        return FLT_SUCCESS;
    }
    PageHeader &page = walk->pages[size_t(chunk->page) - 1];
    if (chunk->level != page.level || page.stage == PageHeader::kComplete ||
        page.stage == PageHeader::kUnsure)
        return FLT_SUCCESS;
    TakeChunk(walk, &page, *chunk);
    return FLT_SUCCESS;
}

// The description fltInfo gives of a page of a container whose header was
// read whole; false when the module refuses the page.
bool Describe(const PageHeader &page, uint32_t number, uint32_t count, FileInfo *info) {
    if (page.stage != PageHeader::kComplete) return false;
    const uint32_t planes = page.planes;
    if (page.width > kLargestSide || page.height > kLargestSide || planes == 16 ||
        (page.colourMap && planes > 8) || (page.ham && planes > 8))
        return false;
    *info = FileInfo{};
    info->formatId = FLT_FORMAT_ILBM_MULTI;
    info->width = int32_t(page.width);
    info->height = int32_t(page.height);
    info->bitsPerPixel = page.ham ? 24 : int32_t(planes);
    // Both within 16 bits and 24 planes: the row fits 32 bits, as the module's does.
    const auto rowBytes = uint32_t(FltPackedRowBytes(page.width, uint32_t(info->bitsPerPixel)));
    info->imageSize = rowBytes * page.height;
    int name = page.compression != 0 ? 0 : 3;
    if (page.ham) name += planes == 6 ? 1 : planes == 8 ? 2 : 0;
    std::memcpy(info->compressionName, kCompressionNames[name], sizeof info->compressionName);
    info->rowOrder = 1;
    info->colourKind = !page.colourMap && planes <= 8 ? FLT_COLOUR_FIXED
                       : planes == 24                 ? FLT_COLOUR_DIRECT
                                                      : FLT_COLOUR_MAPPED;
    info->pageNumber = number;
    info->pageCount = count;
    return true;
}

// The headers of every page from one walk, or nothing when the file cannot
// be walked or the module reads its positions differently (past 2 GiB).
bool WalkPages(int fd, std::vector<PageHeader> *pages) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size > INT32_MAX) return false;
    PageWalk walk{fd, {}};
    if (IlbmWalkChunks(fd, VisitChunk, &walk) != FLT_SUCCESS) return false;
    *pages = std::move(walk.pages);
    return true;
}

bool SameInfo(const FileInfo &a, const FileInfo &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int32_t DescribePages(const InputFile &in, const FileInfo &first, std::vector<FileInfo> *pages,
                      std::string *sentence) {
    pages->clear();
    int32_t result = FLT_SUCCESS;
    pages->push_back(first);
    const uint32_t count = first.pageCount;
    if (count <= 1) return FLT_SUCCESS;

    std::vector<PageHeader> headers;
    FileInfo walked{};
    const bool trusted = WalkPages(in.fd, &headers) && headers.size() == count &&
                         Describe(headers[0], 1, count, &walked) && SameInfo(walked, first);
    for (uint32_t page = 2; page <= count; ++page) {
        FileInfo info{};
        if (!trusted || !Describe(headers[page - 1], page, count, &info)) {
            result = QueryOpenPage(in.host, int32_t(page), &info, sentence);
            if (result != FLT_SUCCESS) return result;
        }
        pages->push_back(info);
        if (page == INT32_MAX) break;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbmcli
