// inspect.cpp - the chunk walk and the facts of a page.
//
// Everything is read with pread at offsets computed in 64 bits, so that a
// size field near 2^32 cannot wrap, and no read leaves its chunk's bounds
// unchecked: a chunk that claims more than its container holds is reported
// as cut and ends the walk of that container.
#include "ilbm_inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ilbm/format/format.h"

namespace {

constexpr int32_t kMaxLevel = 8;
constexpr uint32_t ID_PROP = ChunkId('P', 'R', 'O', 'P');
constexpr uint32_t ID_NAME = ChunkId('N', 'A', 'M', 'E');
constexpr uint32_t ID_AUTH = ChunkId('A', 'U', 'T', 'H');
constexpr uint32_t ID_ANNO = ChunkId('A', 'N', 'N', 'O');
constexpr uint32_t ID_COPYRIGHT = ChunkId('(', 'c', ')', ' ');

bool ReadAt(int fd, uint64_t offset, void *buffer, size_t count) {
    auto *bytes = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, bytes + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool FileLength(int fd, uint64_t *length) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    *length = uint64_t(st.st_size);
    return true;
}

void IdText(const uint8_t *bytes, char out[5]) {
    std::memcpy(out, bytes, 4);
    out[4] = '\0';
}

bool IsContainer(uint32_t id) {
    return id == ID_FORM || id == ID_CAT || id == ID_LIST || id == ID_PROP;
}

struct Walk {
    int fd;
    IlbmChunkVisitor visitor;
    void *userData;
    int32_t pages;
};

// The chunks of [start, end) at level; members that are FORMs of type ILBM
// are numbered as pages when membersArePages, and only the first chunk is
// taken at level 0.
int32_t WalkRange(Walk *walk, uint64_t start, uint64_t end, int32_t level, int32_t page,
                  bool membersArePages) {
    uint64_t at = start;
    while (at + 8 <= end) {
        uint8_t head[12];
        if (!ReadAt(walk->fd, at, head, 8)) return FLT_ERR_READ;
        IlbmChunk chunk{};
        chunk.offset = at;
        chunk.size = GetBigEndian32(head + 4);
        chunk.level = level;
        chunk.page = page;
        IdText(head, chunk.id);
        const uint32_t id = GetBigEndian32(head);
        const uint64_t dataEnd = at + 8 + chunk.size;
        chunk.cut = dataEnd > end;
        const bool container = IsContainer(id) && chunk.size >= 4 && at + 12 <= end;
        uint32_t type = 0;
        if (container) {
            if (!ReadAt(walk->fd, at + 8, head + 8, 4)) return FLT_ERR_READ;
            IdText(head + 8, chunk.type);
            type = GetBigEndian32(head + 8);
            if (membersArePages && id == ID_FORM && type == ID_ILBM) chunk.page = ++walk->pages;
        }
        const int32_t result = walk->visitor(&chunk, walk->userData);
        if (result != FLT_SUCCESS) return result;
        if (container && level < kMaxLevel) {
            const bool pagesInside = level == 0 && id == ID_CAT;
            const int32_t inner = WalkRange(walk, at + 12, dataEnd < end ? dataEnd : end,
                                            level + 1, chunk.page, pagesInside);
            if (inner != FLT_SUCCESS) return inner;
        }
        if (chunk.cut || level == 0) break;
        at += 8 + uint64_t(PaddedSize(chunk.size));
    }
    return FLT_SUCCESS;
}

int32_t CountPage(const IlbmChunk *chunk, void *userData) {
    auto *count = static_cast<int32_t *>(userData);
    if (chunk->page > *count) *count = chunk->page;
    return FLT_SUCCESS;
}

struct PageScan {
    int fd;
    int32_t page;
    int32_t pageLevel = -1;  // the level of the page's FORM, once seen
    IlbmPageFacts *facts;
};

void TakeText(PageScan *scan, const IlbmChunk *chunk) {
    IlbmPageFacts *f = scan->facts;
    if (f->textCount++ >= ILBM_INSPECT_MAX_TEXTS) return;
    IlbmText &text = f->texts[f->textCount - 1];
    std::memcpy(text.id, chunk->id, 5);
    text.size = chunk->size;
    const uint32_t keep = chunk->size < ILBM_INSPECT_TEXT_BYTES - 1 ? chunk->size
                                                                    : ILBM_INSPECT_TEXT_BYTES - 1;
    if (chunk->cut || !ReadAt(scan->fd, chunk->offset + 8, text.text, keep)) {
        text.text[0] = '\0';
        return;
    }
    text.text[keep] = '\0';
}

int32_t TakeChunk(const IlbmChunk *chunk, void *userData) {
    auto *scan = static_cast<PageScan *>(userData);
    if (chunk->page != scan->page) return FLT_SUCCESS;
    IlbmPageFacts *f = scan->facts;
    if (scan->pageLevel < 0) {  // the page's own FORM comes first
        scan->pageLevel = chunk->level;
        f->offset = chunk->offset;
        f->size = chunk->size;
        return FLT_SUCCESS;
    }
    if (chunk->level != scan->pageLevel + 1) return FLT_SUCCESS;
    const uint32_t id = ChunkId(chunk->id[0], chunk->id[1], chunk->id[2], chunk->id[3]);
    const bool whole = !chunk->cut;
    if (id == ID_BMHD) {
        BitMapHeader h{};
        if (whole && chunk->size >= sizeof h && ReadAt(scan->fd, chunk->offset + 8, &h, sizeof h)) {
            f->hasBitmapHeader = 1;
            f->width = GetBigEndian16(h.w);
            f->height = GetBigEndian16(h.h);
            f->x = int16_t(GetBigEndian16(h.x));
            f->y = int16_t(GetBigEndian16(h.y));
            f->planes = h.nPlanes;
            f->masking = h.masking;
            f->compression = h.compression;
            f->transparentColour = GetBigEndian16(h.transparentColor);
            f->xAspect = h.xAspect;
            f->yAspect = h.yAspect;
            f->pageWidth = int16_t(GetBigEndian16(h.pageWidth));
            f->pageHeight = int16_t(GetBigEndian16(h.pageHeight));
        }
        return FLT_SUCCESS;
    }
    if (id == ID_CMAP || id == ID_CMAP_LOWER) {
        if (f->colourMapEntries < 0) f->colourMapEntries = int32_t(chunk->size / 3);
        return FLT_SUCCESS;
    }
    if (id == ID_CAMG || id == ID_CAMG_LOWER) {
        uint8_t mode[4];
        if (!f->hasDisplayMode && whole && chunk->size >= 4 &&
            ReadAt(scan->fd, chunk->offset + 8, mode, 4)) {
            f->hasDisplayMode = 1;
            f->displayMode = GetBigEndian32(mode);
        }
        return FLT_SUCCESS;
    }
    if (id == ID_BODY || id == ID_BODY_LOWER) return FLT_SUCCESS;
    if (id == ID_NAME || id == ID_AUTH || id == ID_ANNO || id == ID_COPYRIGHT)
        TakeText(scan, chunk);
    if (f->otherCount++ < ILBM_INSPECT_MAX_OTHERS)
        std::memcpy(f->others[f->otherCount - 1], chunk->id, 5);
    return FLT_SUCCESS;
}

}  // namespace

extern "C" {

IlbmFileKind IlbmFileKindOf(const void *head, size_t count) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto *bytes = static_cast<const uint8_t *>(head);
    if (count >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, 8) == 0)
        return ILBM_FILE_PNG;
    if (count >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return ILBM_FILE_PNM;
    if (count < 4) return ILBM_FILE_UNKNOWN;
    const uint32_t id = GetBigEndian32(bytes);
    if (id == ID_CAT) return ILBM_FILE_CAT;
    if (id == ID_LIST) return ILBM_FILE_LIST;
    if (id != ID_FORM || count < 12) return ILBM_FILE_UNKNOWN;
    return GetBigEndian32(bytes + 8) == ID_ILBM ? ILBM_FILE_ILBM : ILBM_FILE_IFF_FORM;
}

int32_t IlbmInspectLayout(int fd, IlbmLayout *layout) {
    *layout = IlbmLayout{};
    uint8_t head[12];
    if (!FileLength(fd, &layout->fileLength)) return FLT_ERR_READ;
    if (layout->fileLength < 12) return FLT_ERR_FORMAT;
    if (!ReadAt(fd, 0, head, 12)) return FLT_ERR_READ;
    IdText(head, layout->outerId);
    IdText(head + 8, layout->outerType);
    layout->outerSize = GetBigEndian32(head + 4);
    const IlbmFileKind kind = IlbmFileKindOf(head, sizeof head);
    if (kind != ILBM_FILE_ILBM && kind != ILBM_FILE_IFF_FORM && kind != ILBM_FILE_CAT)
        return FLT_ERR_FORMAT;

    const uint64_t end = 8 + uint64_t(layout->outerSize);
    if (layout->fileLength > end) {
        layout->trailingBytes = layout->fileLength - end;
        layout->trailingIsPadding = 1;
        uint8_t block[4096];
        for (uint64_t at = end; at < layout->fileLength && layout->trailingIsPadding;) {
            const uint64_t left = layout->fileLength - at;
            const size_t count = left < sizeof block ? size_t(left) : sizeof block;
            if (!ReadAt(fd, at, block, count)) return FLT_ERR_READ;
            for (size_t i = 0; i < count; ++i) {
                if (block[i] != 0x00 && block[i] != 0x1A) layout->trailingIsPadding = 0;
            }
            at += count;
        }
    }
    Walk walk{fd, CountPage, &layout->pageCount, 0};
    return WalkRange(&walk, 0, layout->fileLength, 0, 0, true);
}

int32_t IlbmWalkChunks(int fd, IlbmChunkVisitor visitor, void *userData) {
    uint64_t length = 0;
    if (!FileLength(fd, &length)) return FLT_ERR_READ;
    Walk walk{fd, visitor, userData, 0};
    return WalkRange(&walk, 0, length, 0, 0, true);
}

int32_t IlbmReadChunkData(int fd, const IlbmChunk *chunk, void *buffer, uint32_t count) {
    return count <= chunk->size && ReadAt(fd, chunk->offset + 8, buffer, count) ? FLT_SUCCESS
                                                                              : FLT_ERR_READ;
}

int32_t IlbmInspectPage(int fd, int32_t page, IlbmPageFacts *facts) {
    std::memset(facts, 0, sizeof *facts);
    facts->colourMapEntries = -1;
    IlbmLayout layout;
    const int32_t result = IlbmInspectLayout(fd, &layout);
    if (result != FLT_SUCCESS) return result;
    if (page < 1 || page > layout.pageCount) return FLT_ERR_PAGE_NOT_FOUND;
    facts->pageNumber = page;
    facts->pageCount = layout.pageCount;
    PageScan scan{fd, page, -1, facts};
    return IlbmWalkChunks(fd, TakeChunk, &scan);
}

const char *IlbmMonitorName(uint32_t displayMode) {
    switch (displayMode & ILBM_MONITOR_MASK) {
        case 0x00011000u: return "NTSC";
        case 0x00021000u: return "PAL";
        case 0x00031000u: return "VGA";
        case 0x00041000u: return "A2024";
        case 0x00051000u: return "Proto";
        case 0x00061000u: return "Euro72";
        case 0x00071000u: return "Euro36";
        case 0x00081000u: return "Super72";
        case 0x00091000u: return "DblNTSC";
        case 0x000A1000u: return "DblPAL";
        default: return nullptr;
    }
}

int32_t IlbmIsExtraHalfBrite(const IlbmPageFacts *facts) {
    return facts->hasBitmapHeader && facts->planes == 6 && facts->hasDisplayMode &&
                   (facts->displayMode & ILBM_MODE_EXTRA_HALFBRITE) != 0 &&
                   (facts->displayMode & ILBM_MODE_HAM) == 0
               ? 1
               : 0;
}

}  // extern "C"
