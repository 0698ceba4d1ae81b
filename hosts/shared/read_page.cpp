// read_page.cpp - a page as a viewer shows it, read through the module's
// fltInfo and fltLoad with the host kernel, and what the page holds beside
// its pixels through the inspect library.
//
// This is the one file that knows how the hosts read pictures: everything
// else (the gdk-pixbuf loader, the Python package) calls the functions of
// ilbm_host.h.
//
// The module opens files by name, so the file is handed to it as
// /proc/self/fd/N of the caller's descriptor (a new open file of the same
// file or memory file: the descriptor's position stays where it was). A
// file with transfer padding after its outer chunk is first copied, without
// the padding, into a memory file, which the module is given instead.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "brontal.h"
#include "ilbm_host.h"
#include "ilbm_inspect.h"
#include "page_facts.h"

namespace {

// The file the module reads: the caller's, or a copy without the padding.
struct Source {
    int fd = -1;        // what is read
    bool owned = false; // fd is the copy, closed by CloseSource
    uint64_t ignoredBytes = 0;
    std::string path;   // the name the module opens fd by
};

void CloseSource(Source *source) {
    if (source->owned && source->fd >= 0) close(source->fd);
    source->fd = -1;
    source->owned = false;
}

std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Copies the first length bytes of from into a new memory file.
int CopyFront(int from, uint64_t length) {
    const int copy = memfd_create("ilbm-picture", MFD_CLOEXEC);
    if (copy < 0) return -1;
    std::vector<char> buffer(1 << 16);
    for (uint64_t done = 0; done < length;) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), length - done));
        const ssize_t got = pread(from, buffer.data(), want, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(copy);
            return -1;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = write(copy, buffer.data() + put, size_t(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(copy);
                return -1;
            }
            put += n;
        }
        done += uint64_t(got);
    }
    return copy;
}

int32_t OpenSource(int fd, Source *source) {
    *source = Source{};
    if (fd < 0) return FLT_ERR_OPEN_READ;
    source->fd = fd;
    IlbmLayout layout;
    if (IlbmInspectLayout(fd, &layout) == FLT_SUCCESS && layout.trailingBytes != 0 &&
        layout.trailingIsPadding && layout.outerSize >= 4) {
        const int copy = CopyFront(fd, 8 + uint64_t(layout.outerSize));
        if (copy < 0) return FLT_ERR_READ;
        source->fd = copy;
        source->owned = true;
        source->ignoredBytes = layout.trailingBytes;
    }
    source->path = PathOf(source->fd);
    return FLT_SUCCESS;
}

int32_t Describe(const Source &source, int32_t page, IlbmHostPage *out) {
    *out = IlbmHostPage{};
    const HostFile file = HostOpen(source.path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return FLT_ERR_OPEN_READ;
    FileInfo info{};
    InfoRequest ask{};
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = uint32_t(std::max<int32_t>(page, 0));
    const int32_t result = fltInfo(&ask);
    HostClose(file);
    if (result != FLT_SUCCESS) return result;
    // A number beyond the last page is no page here, whatever the module
    // would make of it.
    if (page > 0 && uint32_t(page) != info.pageNumber) return FLT_ERR_PAGE_NOT_FOUND;

    out->pageNumber = int32_t(info.pageNumber);
    out->pageCount = int32_t(info.pageCount);
    out->width = info.width;
    out->height = info.height;
    out->bitsPerPixel = info.bitsPerPixel;
    out->formatId = info.formatId;
    out->colourKind = info.colourKind;
    std::memcpy(out->compressionName, info.compressionName, sizeof info.compressionName);
    out->compressionName[sizeof info.compressionName] = '\0';
    out->ignoredBytes = source.ignoredBytes;
    out->transparent = -1;
    if (info.width <= 0 || info.height <= 0 ||
        !((info.bitsPerPixel >= 1 && info.bitsPerPixel <= 8) || info.bitsPerPixel == 24))
        return FLT_ERR_BITS_PER_PIXEL;

    const IlbmPageFacts facts = ilbmcli::PageFactsOf(source.fd, out->pageNumber);
    out->planes = facts.hasBitmapHeader ? facts.planes : info.bitsPerPixel;
    out->masking = facts.masking;
    out->transparentColour = facts.transparentColour;
    out->xAspect = facts.xAspect;
    out->yAspect = facts.yAspect;
    out->hasDisplayMode = facts.hasDisplayMode;
    out->displayMode = facts.displayMode;
    out->ham = info.bitsPerPixel == 24 && info.colourKind != FLT_COLOUR_DIRECT;
    out->indexed = info.bitsPerPixel <= 8;
    out->extraHalfBrite = info.bitsPerPixel == 6 && IlbmIsExtraHalfBrite(&facts);
    if (out->indexed && facts.hasBitmapHeader && facts.masking == 2)
        out->transparent = facts.transparentColour;
    out->hasAlpha = out->transparent >= 0;
    return FLT_SUCCESS;
}

struct DecodeJob {
    IlbmHostPage page{};
    int32_t layout = ILBM_HOST_RGBA;
    uint8_t *pixels = nullptr;
    size_t stride = 0;
    uint8_t colours[256 * 3] = {};  // red, green, blue of each colour number shown
    int32_t nextRow = 0;
    IlbmHostRowDone rowDone = nullptr;
    void *user = nullptr;
};

// The colours the page shows: the module's palette, black beyond it, and for
// an extra-half-brite page colours 32 to 63 from 0 to 31, each halved.
void TakeColours(DecodeJob *job, const HostBitmap *bitmap) {
    std::memset(job->colours, 0, sizeof job->colours);
    const int32_t count = bitmap->palette == nullptr ? 0 : std::clamp(bitmap->paletteCount, 0, 256);
    for (int32_t i = 0; i < count; ++i) {
        job->colours[3 * i] = bitmap->palette[i].red;
        job->colours[3 * i + 1] = bitmap->palette[i].green;
        job->colours[3 * i + 2] = bitmap->palette[i].blue;
    }
    if (job->page.extraHalfBrite) {
        for (int i = 0; i < 32 * 3; ++i) job->colours[32 * 3 + i] = uint8_t(job->colours[i] >> 1);
    }
}

int32_t FLTAPI TakeRow(FltHostValue, HostBitmap *bitmap, const uint8_t *row, uint32_t,
                       int32_t rowIndex, int32_t lines, FltHostValue userData) {
    auto *job = reinterpret_cast<DecodeJob *>(userData);
    const IlbmHostPage &page = job->page;
    const size_t width = size_t(page.width);
    const uint32_t bits = uint32_t(page.bitsPerPixel);
    // The rows must be those of the page described: a file changed in
    // between could give others.
    if (rowIndex != job->nextRow || lines != 1 || rowIndex >= page.height ||
        BrontalBlockSize(row) < (uint64_t(width) * bits + 7) / 8)
        return FLT_ERR_FORMAT;
    if (rowIndex == 0) TakeColours(job, bitmap);
    uint8_t *out = job->pixels + size_t(rowIndex) * job->stride;
    const int32_t channels = job->layout;
    if (bits == 24) {
        // 24-plane pages come blue, green, red; HAM pages red, green, blue.
        const bool bgr = page.colourKind == FLT_COLOUR_DIRECT;
        for (size_t x = 0; x < width; ++x, out += channels, row += 3) {
            out[0] = bgr ? row[2] : row[0];
            out[1] = row[1];
            out[2] = bgr ? row[0] : row[2];
            if (channels == 4) out[3] = 0xFF;
        }
    } else {
        const uint32_t mask = (1u << bits) - 1u;
        uint64_t bit = 0;
        for (size_t x = 0; x < width; ++x, bit += bits) {
            // A pixel of 1 to 8 bits lies in the 16 bits from its first byte.
            const size_t at = size_t(bit >> 3);
            const uint32_t pair = uint32_t(row[at]) << 8 | (bit % 8 + bits > 8 ? row[at + 1] : 0u);
            const uint32_t number = (pair >> (16 - bit % 8 - bits)) & mask;
            if (channels == ILBM_HOST_INDEXED) {
                out[x] = uint8_t(number);
                continue;
            }
            uint8_t *pixel = out + x * size_t(channels);
            std::memcpy(pixel, job->colours + 3 * number, 3);
            if (channels == 4) pixel[3] = int32_t(number) == page.transparent ? 0 : 0xFF;
        }
    }
    ++job->nextRow;
    return job->rowDone == nullptr ? FLT_SUCCESS : job->rowDone(rowIndex, job->user);
}

}  // namespace

extern "C" {

int32_t IlbmHostDescribe(int fd, int32_t page, IlbmHostPage *out) {
    Source source;
    int32_t result = OpenSource(fd, &source);
    if (result == FLT_SUCCESS) result = Describe(source, page, out);
    CloseSource(&source);
    return result;
}

int32_t IlbmHostDecode(int fd, int32_t page, int32_t layout, uint8_t *pixels, size_t stride,
                       uint8_t *palette, IlbmHostPage *described, IlbmHostRowDone rowDone,
                       void *user) {
    if (pixels == nullptr || !ILBM_HOST_IS_LAYOUT(layout)) return FLT_ERR_NOT_SUPPORTED;
    DecodeJob job;
    job.layout = layout;
    job.pixels = pixels;
    job.stride = stride;
    job.rowDone = rowDone;
    job.user = user;
    Source source;
    int32_t result = OpenSource(fd, &source);
    if (result == FLT_SUCCESS) result = Describe(source, page, &job.page);
    if (described != nullptr) *described = job.page;
    if (result == FLT_SUCCESS && layout == ILBM_HOST_INDEXED && !job.page.indexed)
        result = FLT_ERR_NOT_SUPPORTED;
    if (result == FLT_SUCCESS &&
        stride < size_t(job.page.width) * size_t(layout))
        result = FLT_ERR_RANGE;
    if (result != FLT_SUCCESS) {
        CloseSource(&source);
        return result;
    }

    HostBitmap *bitmap =
        BrontalCreateBitmap(job.page.width, job.page.height, job.page.bitsPerPixel, 0);
    if (bitmap == nullptr) {
        CloseSource(&source);
        return FLT_ERR_NO_MEMORY;
    }
    LoadRequest request{};
    request.fileName = source.path.c_str();
    request.bitmap = bitmap;
    request.rowCallback = TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&job);
    request.pageNumber = job.page.pageNumber;
    result = fltLoad(&request);
    if (result == FLT_SUCCESS && job.nextRow != job.page.height) result = FLT_ERR_NO_DATA;
    if (palette != nullptr) {
        if (job.nextRow == 0) TakeColours(&job, bitmap);
        std::memcpy(palette, job.colours, sizeof job.colours);
    }
    BrontalDestroyBitmap(bitmap);
    CloseSource(&source);
    return result;
}

// The module shows no colour cycling: a page has frame 0 alone.
int32_t IlbmHostDecodeFrame(int fd, int32_t page, int32_t frame, int32_t layout, uint8_t *pixels,
                            size_t stride, uint8_t *palette, IlbmHostRowDone rowDone, void *user) {
    if (frame != 0) return FLT_ERR_NOT_SUPPORTED;
    return IlbmHostDecode(fd, page, layout, pixels, stride, palette, nullptr, rowDone, user);
}

int32_t IlbmHostFrameDelay(int, int32_t, int32_t, uint16_t *, uint16_t *) {
    return FLT_ERR_NOT_SUPPORTED;
}

int32_t IlbmHostPalette(int fd, int32_t page, uint8_t *palette) {
    if (palette == nullptr) return FLT_ERR_NOT_SUPPORTED;
    IlbmHostPage described;
    int32_t result = IlbmHostDescribe(fd, page, &described);
    if (result != FLT_SUCCESS) return result;
    if (!described.indexed) return FLT_ERR_NOT_SUPPORTED;
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(described.width));
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    }
    // The colours are taken with the first row; the load stops after it.
    constexpr int32_t kEnough = 2;
    result = IlbmHostDecode(fd, described.pageNumber, ILBM_HOST_INDEXED, row.data(), row.size(),
                            palette, nullptr, [](int32_t, void *) { return kEnough; }, nullptr);
    return result == kEnough ? FLT_SUCCESS : result;
}

const char *IlbmHostResultText(int32_t code) { return BrontalResultText(code); }
const char *IlbmHostResultName(int32_t code) { return BrontalResultName(code); }

}  // extern "C"
