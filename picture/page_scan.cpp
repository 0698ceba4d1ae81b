// page_scan.cpp - the pages of a file and the chunks of one, on inspect/'s
// chunk walk.
#include "page_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

ChunkRef RefOf(const IlbmChunk &chunk) {
    return ChunkRef{true, chunk.offset + 8, chunk.size, chunk.cut != 0};
}

ChunkRef RefAt(uint64_t header, uint32_t size) { return ChunkRef{true, header + 8, size, false}; }

// One chunk of a page (or of a PROP) after its header: the last of an
// identifier counts. The colour map and display mode of an ILBM page of the
// filter module are the ones its header rule chose (moduleChoice).
void TakeChunk(int fd, const IlbmChunk &chunk, PageChunks *page, bool moduleChoice = false) {
    const uint32_t id = IdOf(chunk.id);
    const ChunkRef ref = RefOf(chunk);
    switch (id) {
        case ID_CMAP:
        case ID_CMAP_LOWER:
            if (!moduleChoice) page->cmap = ref;
            break;
        case ID_CAMG:
        case ID_CAMG_LOWER: {
            uint8_t mode[4];
            // Like the module: a display mode counts only with its 4 bytes.
            if (!moduleChoice && ReadAt(fd, ref.offset, mode, 4)) {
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

// A page of the filter module as inspect/ found it: its BMHD, CMAP, CAMG
// and BODY are the ones the module reads.
PageChunks ModulePage(const IlbmPageChunks &found) {
    PageChunks page;
    page.pageNumber = found.pageNumber;
    page.formType = ID_ILBM;
    page.formOffset = found.formOffset;
    page.modulePage = true;
    page.moduleResult = found.result;
    if (found.bmhdOffset != 0) {
        page.header = RefAt(found.bmhdOffset, found.bmhdSize);
        std::memcpy(page.bmhd, found.bitmapHeader, sizeof page.bmhd);
    }
    if (found.cmapOffset != 0) page.cmap = RefAt(found.cmapOffset, found.cmapSize);
    if (found.camgOffset != 0) {
        page.camg = RefAt(found.camgOffset, found.camgSize);
        page.displayMode = found.displayMode;
    }
    if (found.bodyOffset != 0) page.body = RefAt(found.bodyOffset, found.bodySize);
    return page;
}

// The walk over every chunk: the chunks beyond the module's rule of the
// module's pages (per-line palettes, cycling ranges, ...), and the pages of
// the other kinds with all their chunks.
struct Scan {
    int fd = -1;
    std::vector<PageChunks> *modulePages = nullptr;
    size_t nextModule = 0;           // the first module page not yet met
    std::vector<PageChunks> others;  // in file order
    int32_t othersWanted = 0;        // the walk ends once this many are whole (0: all)
    uint64_t stopAfter = 0;          // the walk ends after this offset (0: never)

    Frame frames[kMaxLevels];
    PropChunks props[kMaxLevels];  // by the level of the LIST that holds them

    // The page being walked
    PageChunks *open = nullptr;
    int32_t openLevel = -1;
    PageStage stage = PageStage::Before;
    bool ownHeader = false;
    PageChunks propOfPage;  // what the page's LIST shares, applied when it ends
    bool hasProp = false;
    int32_t failure = FLT_SUCCESS;
};

void ClosePage(Scan *scan) {
    if (scan->open != nullptr && scan->hasProp) ApplyProp(scan->propOfPage, scan->open);
    scan->open = nullptr;
    scan->openLevel = -1;
    scan->hasProp = false;
}

// A chunk inside the open page, one level down.
int32_t TakePageChunk(Scan *scan, const IlbmChunk &chunk, uint32_t id) {
    PageChunks *page = scan->open;
    if (page->modulePage) {
        // Between the module's BMHD and BODY, what the module does not read.
        const uint64_t header = page->header.offset - 8;
        const uint64_t body = page->body.present ? page->body.offset - 8 : UINT64_MAX;
        if (page->header.present && chunk.offset > header && chunk.offset < body)
            TakeChunk(scan->fd, chunk, page, true);
        return FLT_SUCCESS;
    }
    if (scan->stage == PageStage::Done) return FLT_SUCCESS;
    const bool header = IsHeader(page->formType, id);
    if (header && (scan->stage == PageStage::Before || !scan->ownHeader)) {
        // The module reads the 20 bytes of a header whatever its size field
        // says (a DGBL has 8); the page's own header replaces its PROP's.
        if (!ReadAt(scan->fd, chunk.offset + 8, page->bmhd, page->formType == ID_DEEP ? 8 : 20)) {
            scan->failure = FLT_ERR_READ;
            return FLT_ERR_READ;
        }
        page->header = RefOf(chunk);
        scan->stage = PageStage::Header;
        scan->ownHeader = true;
        return FLT_SUCCESS;
    }
    if (scan->stage == PageStage::Before) return FLT_SUCCESS;
    if (IsBody(page->formType, id)) {
        page->body = RefOf(chunk);
        scan->stage = PageStage::Done;
        const bool enough = scan->othersWanted > 0 &&
                            int32_t(scan->others.size()) >= scan->othersWanted;
        return enough ? kStopWalk : FLT_SUCCESS;
    }
    TakeChunk(scan->fd, chunk, page);
    return FLT_SUCCESS;
}

int32_t Visit(const IlbmChunk *chunk, void *userData) {
    auto *scan = static_cast<Scan *>(userData);
    const int32_t level = chunk->level;
    if (level >= kMaxLevels) return FLT_SUCCESS;
    if (scan->stopAfter != 0 && chunk->offset > scan->stopAfter) return kStopWalk;
    const uint32_t id = IdOf(chunk->id);
    const uint32_t type = chunk->type[0] != '\0' ? IdOf(chunk->type) : 0;

    if (scan->open != nullptr) {
        if (level > scan->openLevel) {
            return level == scan->openLevel + 1 ? TakePageChunk(scan, *chunk, id) : FLT_SUCCESS;
        }
        ClosePage(scan);
        if (scan->othersWanted > 0 && int32_t(scan->others.size()) >= scan->othersWanted)
            return kStopWalk;
    }

    const bool container = type != 0;
    Frame frame{id, type, false, false};
    const Frame *parent = level > 0 ? &scan->frames[level - 1] : nullptr;
    if (level > 0 && parent->prop) {
        TakePropChunk(scan->fd, *chunk, &scan->props[level - 2]);
        return FLT_SUCCESS;
    }
    // The FORM of a page of the module: found by its offset.
    std::vector<PageChunks> &module = *scan->modulePages;
    while (scan->nextModule < module.size() && module[scan->nextModule].formOffset < chunk->offset)
        ++scan->nextModule;
    const bool modulePosition = level == 0 || (level == 1 && parent->id == ID_CAT);
    if (id == ID_FORM && modulePosition && scan->nextModule < module.size() &&
        module[scan->nextModule].formOffset == chunk->offset) {
        scan->frames[level] = frame;
        scan->open = &module[scan->nextModule++];
        scan->openLevel = level;
        return FLT_SUCCESS;
    }
    // An ILBM there that the module does not count is no page.
    if (id == ID_FORM && container && IsPictureType(type) && !(type == ID_ILBM && modulePosition)) {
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
        scan->others.emplace_back();
        PageChunks *page = &scan->others.back();
        page->formType = type;
        page->formOffset = chunk->offset;
        scan->open = page;
        scan->openLevel = level;
        scan->stage = PageStage::Before;
        scan->ownHeader = false;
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

int32_t ReadPageTable(int fd, int32_t upTo, PageTable *table) {
    table->pages.clear();
    table->whole = upTo <= 0;
    table->result = ReadFileShape(fd, &table->shape);
    if (table->result != FLT_SUCCESS) return table->result;

    // The module's pages, as it counts them.
    std::vector<PageChunks> module;
    struct Found {
        std::vector<PageChunks> *pages;
        int32_t upTo;
    } found{&module, upTo};
    const int32_t walked = IlbmWalkPages(
        fd,
        [](const IlbmPageChunks *page, void *user) {
            auto *f = static_cast<Found *>(user);
            f->pages->push_back(ModulePage(*page));
            return f->upTo > 0 && page->pageNumber >= f->upTo ? int32_t(kStopWalk)
                                                              : int32_t(FLT_SUCCESS);
        },
        &found);
    // FLT_ERR_FORMAT: a file the module does not read (a LIST, a FORM of
    // another type); FLT_ERR_READ: a CAT cut inside a member header, whose
    // pages before it stay.
    if (walked == FLT_ERR_NO_MEMORY) return table->result = walked;
    const bool enough = upTo > 0 && int32_t(module.size()) >= upTo;

    Scan scan;
    scan.fd = fd;
    scan.modulePages = &module;
    if (enough) {
        const PageChunks &page = module[size_t(upTo) - 1];
        scan.stopAfter = page.body.present ? page.body.offset : page.formOffset + 8;
    } else if (upTo > 0) {
        scan.othersWanted = upTo - int32_t(module.size());
    }
    const int32_t result = IlbmWalkChunks(fd, Visit, &scan);
    ClosePage(&scan);
    if (result != FLT_SUCCESS && result != kStopWalk) return table->result = result;

    // The module's pages first, numbered as it numbers them; then the pages
    // of the other kinds and of LISTs, in file order.
    table->pages = std::move(module);
    for (PageChunks &page : scan.others) table->pages.push_back(page);
    const auto count = int32_t(table->pages.size());
    for (int32_t i = 0; i < count; ++i) {
        table->pages[size_t(i)].pageNumber = i + 1;
        table->pages[size_t(i)].pageCount = table->whole ? count : i + 1;
    }
    return FLT_SUCCESS;
}

}  // namespace picture
