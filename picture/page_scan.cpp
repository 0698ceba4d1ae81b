// page_scan.cpp - the pages of a file and the chunks of one, on inspect/'s
// chunk walk.
#include "page_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ilbm/format/format.h"
#include "ilbm_inspect.h"
#include "picture_ids.h"

namespace picture {

bool ReadAt(int fd, uint64_t offset, void *buffer, size_t count) {
    return ReadSome(fd, offset, buffer, count) == int64_t(count);
}

int64_t ReadSome(int fd, uint64_t offset, void *buffer, size_t count) {
    auto *bytes = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, bytes + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

namespace {

// How much of the bytes after the outer chunk is looked at to tell padding
// from data: a bounded read, whatever the length of the tail.
constexpr size_t kTrailJudged = 4096;

constexpr int32_t kMaxLevels = 10;
// A visitor's result that ends the walk early: not a code of the API.
constexpr int32_t kStopWalk = 0x7000;

bool IsPictureType(uint32_t type) {
    return type == ID_ILBM || type == ID_PBM || type == ID_ACBM || type == ID_RGB8 ||
           type == ID_RGBN || type == ID_DEEP;
}

uint32_t IdOf(const char id[5]) { return ChunkId(id[0], id[1], id[2], id[3]); }

// The chunks a LIST's PROP gives: kept as a page's own would be.
struct PropChunks {
    uint32_t type = 0;
    PageChunks chunks;
    bool any = false;
};

struct Frame {
    uint32_t id = 0;
    uint32_t type = 0;
    bool page = false;   // a page FORM
    bool prop = false;   // a PROP of a LIST
};

enum class PageStage { Before, Header, Done };

struct Scan {
    int fd = -1;
    int32_t wanted = 0;
    int32_t pages = 0;
    Frame frames[kMaxLevels];
    PropChunks props[kMaxLevels];  // by the level of the LIST that holds them
    int32_t pageLevel = -1;        // of the wanted page's FORM while it is walked
    PageStage stage = PageStage::Before;
    bool found = false;
    int32_t failure = FLT_SUCCESS;
    PageChunks *out = nullptr;
    PageChunks propOfPage;  // what the page's LIST shares, applied at the end
    bool hasProp = false;
    bool ownHeader = false;  // the page has a header of its own
    bool counting = true;    // every page is counted, else the walk ends with the page
};

ChunkRef RefOf(const IlbmChunk &chunk) {
    return ChunkRef{true, chunk.offset + 8, chunk.size, chunk.cut != 0};
}

// One chunk of a page (or of a PROP) after its header: the rule of which
// chunk counts.
void TakeChunk(int fd, const IlbmChunk &chunk, PageChunks *page) {
    const uint32_t id = IdOf(chunk.id);
    const ChunkRef ref = RefOf(chunk);
    switch (id) {
        case ID_CMAP:
        case ID_CMAP_LOWER: page->cmap = ref; break;
        case ID_CAMG:
        case ID_CAMG_LOWER: {
            uint8_t mode[4];
            // Like the module: a display mode counts only with its 4 bytes.
            if (ReadAt(fd, ref.offset, mode, 4)) {
                page->camg = ref;
                page->displayMode = GetBigEndian32(mode);
            }
            break;
        }
        case ID_CMYK: page->cmyk = ref; break;
        case ID_SHAM: page->sham = ref; break;
        case ID_PCHG: page->pchg = ref; break;
        case ID_CTBL: page->ctbl = ref; break;
        case ID_BEAM: page->beam = ref; break;
        case ID_DPEL: page->dpel = ref; break;
        case ID_DLOC: page->dloc = ref; break;
        case ID_TVDC: page->tvdc = ref; break;
        case ID_CRNG:
        case ID_CCRT:
        case ID_DRNG:
            if (page->rangeCount < kMaxRangeChunks) {
                page->rangeIds[page->rangeCount] = id;
                page->ranges[page->rangeCount++] = ref;
            }
            break;
        default: break;
    }
}

bool IsHeader(uint32_t formType, uint32_t id) {
    return formType == ID_DEEP ? id == ID_DGBL : id == ID_BMHD;
}

bool IsBody(uint32_t formType, uint32_t id) {
    if (formType == ID_ACBM) return id == ID_ABIT;
    if (formType == ID_DEEP) return id == ID_DBOD;
    return id == ID_BODY || id == ID_BODY_LOWER;
}

// Copies the chunks a PROP gave into a page that has none of its own.
void ApplyProp(const PageChunks &prop, PageChunks *page) {
    auto take = [page](ChunkRef &mine, const ChunkRef &shared) {
        if (!mine.present && shared.present) {
            mine = shared;
            page->fromProp = true;
        }
    };
    if (!page->header.present && prop.header.present)
        std::memcpy(page->bmhd, prop.bmhd, sizeof page->bmhd);
    take(page->header, prop.header);
    if (!page->camg.present && prop.camg.present) page->displayMode = prop.displayMode;
    take(page->camg, prop.camg);
    take(page->cmap, prop.cmap);
    take(page->cmyk, prop.cmyk);
    take(page->sham, prop.sham);
    take(page->pchg, prop.pchg);
    take(page->ctbl, prop.ctbl);
    take(page->beam, prop.beam);
    take(page->dpel, prop.dpel);
    take(page->dloc, prop.dloc);
    take(page->tvdc, prop.tvdc);
    if (page->rangeCount == 0 && prop.rangeCount > 0) {
        page->rangeCount = prop.rangeCount;
        std::memcpy(page->rangeIds, prop.rangeIds, sizeof page->rangeIds);
        for (int32_t i = 0; i < prop.rangeCount; ++i) page->ranges[i] = prop.ranges[i];
        page->fromProp = true;
    }
}

// The chunks of a PROP are taken as they stand: it has no pixel data to
// come before, and a header anywhere in it counts (the first one).
void TakePropChunk(int fd, const IlbmChunk &chunk, PropChunks *prop) {
    const uint32_t id = IdOf(chunk.id);
    prop->any = true;
    if (IsHeader(prop->type, id)) {
        if (!prop->chunks.header.present && ReadAt(fd, chunk.offset + 8, prop->chunks.bmhd, 20))
            prop->chunks.header = RefOf(chunk);
        return;
    }
    TakeChunk(fd, chunk, &prop->chunks);
}

int32_t Visit(const IlbmChunk *chunk, void *userData) {
    auto *scan = static_cast<Scan *>(userData);
    const int32_t level = chunk->level;
    if (level >= kMaxLevels) return FLT_SUCCESS;
    const uint32_t id = IdOf(chunk->id);
    const uint32_t type = chunk->type[0] != '\0' ? IdOf(chunk->type) : 0;

    // The wanted page's own chunks.
    if (scan->pageLevel >= 0) {
        if (level > scan->pageLevel) {
            if (level != scan->pageLevel + 1 || scan->stage == PageStage::Done) return FLT_SUCCESS;
            PageChunks *page = scan->out;
            if (scan->stage == PageStage::Before) {
                if (IsHeader(page->formType, id)) {
                    // The module reads the 20 bytes of a header whatever its
                    // size field says (a DGBL has 8).
                    if (!ReadAt(scan->fd, chunk->offset + 8, page->bmhd,
                                page->formType == ID_DEEP ? 8 : 20)) {
                        scan->failure = FLT_ERR_READ;
                        return FLT_ERR_READ;
                    }
                    page->header = RefOf(*chunk);
                    scan->stage = PageStage::Header;
                    scan->ownHeader = true;
                }
                return FLT_SUCCESS;
            }
            if (IsHeader(page->formType, id) && !scan->ownHeader) {
                // The page's own header replaces the one its PROP gave.
                scan->ownHeader = true;
                if (!ReadAt(scan->fd, chunk->offset + 8, page->bmhd,
                            page->formType == ID_DEEP ? 8 : 20)) {
                    scan->failure = FLT_ERR_READ;
                    return FLT_ERR_READ;
                }
                page->header = RefOf(*chunk);
                return FLT_SUCCESS;
            }
            if (IsBody(page->formType, id)) {
                page->body = RefOf(*chunk);
                scan->stage = PageStage::Done;
                return scan->counting ? FLT_SUCCESS : kStopWalk;
            }
            TakeChunk(scan->fd, *chunk, page);
            return FLT_SUCCESS;
        }
        scan->pageLevel = -1;  // the page has ended
    }

    const bool container = type != 0;
    Frame frame{id, type, false, false};
    const Frame *parent = level > 0 ? &scan->frames[level - 1] : nullptr;
    if (level > 0 && parent->prop) {
        TakePropChunk(scan->fd, *chunk, &scan->props[level - 2]);
        return FLT_SUCCESS;
    }
    if (id == ID_FORM && container && IsPictureType(type)) {
        const Frame *grand = level > 1 ? &scan->frames[level - 2] : nullptr;
        frame.page = level == 0 || (level == 1 && (parent->id == ID_CAT || parent->id == ID_LIST)) ||
                     (level == 2 && parent->id == ID_LIST && grand->id == ID_CAT);
    }
    if (id == ID_PROP && container && level >= 1 && parent->id == ID_LIST) {
        frame.prop = true;
        scan->props[level - 1] = PropChunks{};
        scan->props[level - 1].type = type;
    }
    if (id == ID_LIST && container) scan->props[level] = PropChunks{};
    scan->frames[level] = frame;

    if (frame.page) {
        ++scan->pages;
        if (scan->pages == scan->wanted) {
            PageChunks *page = scan->out;
            page->formType = type;
            page->formOffset = chunk->offset;
            page->pageNumber = scan->pages;
            scan->pageLevel = level;
            scan->stage = PageStage::Before;
            scan->ownHeader = false;
            scan->found = true;
            if (level >= 1 && parent->id == ID_LIST) {
                // Kept aside: applied once the page's own chunks are known.
                const PropChunks &prop = scan->props[level - 1];
                if (prop.any && prop.type == type) {
                    scan->propOfPage = prop.chunks;
                    scan->hasProp = true;
                    // A shared header: the page's chunks count from its start.
                    if (prop.chunks.header.present) scan->stage = PageStage::Header;
                }
            }
        }
    }
    return FLT_SUCCESS;
}

}  // namespace

int32_t ReadFileShape(int fd, FileShape *shape) {
    *shape = FileShape{};
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return FLT_ERR_READ;
    shape->fileLength = uint64_t(st.st_size);
    uint8_t head[12];
    if (shape->fileLength < 12) return FLT_ERR_READ;
    if (!ReadAt(fd, 0, head, 12)) return FLT_ERR_READ;
    shape->outerId = GetBigEndian32(head);
    if (shape->outerId != ID_FORM && shape->outerId != ID_CAT && shape->outerId != ID_LIST)
        return FLT_ERR_FORMAT;
    const uint64_t end = 8 + uint64_t(GetBigEndian32(head + 4));
    shape->outerCut = end > shape->fileLength;
    if (shape->fileLength > end) {
        shape->trailingBytes = shape->fileLength - end;
        uint8_t block[kTrailJudged];
        const size_t count = shape->trailingBytes < kTrailJudged ? size_t(shape->trailingBytes)
                                                                 : kTrailJudged;
        if (!ReadAt(fd, end, block, count)) return FLT_ERR_READ;
        for (size_t i = 0; i < count; ++i)
            if (block[i] != 0x00 && block[i] != 0x1A) shape->trailingIsData = true;
    }
    return FLT_SUCCESS;
}

int32_t ScanPage(int fd, int32_t page, PageChunks *chunks, bool counting) {
    *chunks = PageChunks{};
    Scan scan;
    scan.fd = fd;
    scan.wanted = page;
    scan.counting = counting;
    scan.out = chunks;
    const int32_t result = IlbmWalkChunks(fd, Visit, &scan);
    if (result != FLT_SUCCESS && result != kStopWalk) return result;
    chunks->pageCount = scan.pages;
    if (scan.pages == 0) return scan.frames[0].id == ID_FORM ? FLT_ERR_FORMAT : FLT_ERR_NO_PAGES;
    if (!scan.found) return FLT_ERR_PAGE_NOT_FOUND;
    if (scan.hasProp) ApplyProp(scan.propOfPage, chunks);
    return FLT_SUCCESS;
}

}  // namespace picture
