// page_list.cpp - every page described from one walk over the chunks.
#include "page_list.h"

#include <sys/stat.h>

#include <cstring>

#include "ilbm_inspect.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

// How the module reads and names a page's header.
constexpr uint32_t kLargestSide = ILBM_MAX_READ_SIDE;
const char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ",
    "No Compression", "HAM6 ", "HAM8 ",
};

uint32_t BigEndian16(const uint8_t *bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }

// One page's header as the module reads it: the chunks the inspect library
// finds by the module's rule.
struct PageHeader {
    bool complete = false;  // a BMHD and a BODY after it: the fields below are the page's
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planes = 0;
    uint32_t compression = 0;
    bool colourMap = false;
    bool ham = false;
};

int32_t TakePage(const IlbmPageChunks *chunks, void *userData) {
    PageHeader page;
    page.complete = chunks->result == FLT_SUCCESS;
    page.width = BigEndian16(chunks->bitmapHeader);
    page.height = BigEndian16(chunks->bitmapHeader + 2);
    page.planes = chunks->bitmapHeader[8];
    page.compression = chunks->bitmapHeader[10];
    page.colourMap = chunks->cmapOffset != 0;
    page.ham = chunks->camgOffset != 0 && (chunks->displayMode & ILBM_MODE_HAM) != 0;
    static_cast<std::vector<PageHeader> *>(userData)->push_back(page);
    return FLT_SUCCESS;
}

// The description fltInfo gives of a page of a container whose header was
// read whole; false when the module refuses the page.
bool Describe(const PageHeader &page, uint32_t number, uint32_t count, FileInfo *info) {
    if (!page.complete) return false;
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
    return IlbmWalkPages(fd, TakePage, pages) == FLT_SUCCESS;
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
