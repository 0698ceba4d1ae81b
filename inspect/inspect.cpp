// inspect.cpp - the chunk walk, the pages and the chunks of each page that
// count (the module's rule, as the header's "Pages" says), and the facts of
// a page.
//
// Everything is read with pread at offsets computed in 64 bits, so that a
// size field near 2^32 cannot wrap, and no read leaves its chunk's bounds
// unchecked: a chunk that claims more than its container holds is reported
// as cut and ends the walk of that container. The module's own reading
// follows the positions its reads arrive at, across the ends of chunks; it
// is held against the module by the fuzz target inspect.
#include "ilbm_inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "ilbm/format/format.h"

namespace {

constexpr int32_t kMaxLevel = 8;
constexpr int32_t kStopWalk = INT32_MIN;  // ends a walk early; no result code
constexpr size_t kReadBlock = 64 * 1024;  // the page walk's block of the file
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

// The bytes of a file before end, read with pread, or through a block of
// the file when the reader has one: the page walk reads thousands of small
// headers close to one another.
struct Reader {
    int fd;
    uint64_t end;
    std::vector<uint8_t> block;  // empty: every read is a pread of its own
    uint64_t blockStart = 0;
    size_t blockLength = 0;

    // The bytes of [offset, offset + count), when they lie before end.
    bool Read(uint64_t offset, void *buffer, size_t count) {
        if (offset > end || count > end - offset) return false;
        if (block.empty() || count > block.size()) return ReadAt(fd, offset, buffer, count);
        if (offset < blockStart || offset + count > blockStart + blockLength) {
            const uint64_t left = end - offset;
            const size_t want = left < block.size() ? size_t(left) : block.size();
            blockLength = 0;
            if (!ReadAt(fd, offset, block.data(), want)) return false;
            blockStart = offset;
            blockLength = want;
        }
        std::memcpy(buffer, block.data() + (offset - blockStart), count);
        return true;
    }
};

uint32_t IdAt(const uint8_t *bytes) { return GetBigEndian32(bytes); }

// The outer chunk, and where what counts of the file ends: the end of the
// outer chunk, or of the file when it is cut short.
struct Outer {
    uint64_t fileLength = 0;
    uint32_t id = 0, size = 0, type = 0;
    uint64_t end = 0;
};

int32_t ReadOuter(int fd, Outer *outer, IlbmLayout *layout) {
    *layout = IlbmLayout{};
    layout->pageWalkResult = FLT_SUCCESS;
    uint8_t head[12];
    if (!FileLength(fd, &layout->fileLength)) return FLT_ERR_READ;
    outer->fileLength = layout->fileLength;
    if (layout->fileLength < 12) return FLT_ERR_FORMAT;
    if (!ReadAt(fd, 0, head, 12)) return FLT_ERR_READ;
    IdText(head, layout->outerId);
    IdText(head + 8, layout->outerType);
    layout->outerSize = GetBigEndian32(head + 4);
    outer->id = IdAt(head);
    outer->size = layout->outerSize;
    outer->type = IdAt(head + 8);
    const uint64_t end = 8 + uint64_t(outer->size);
    outer->end = end < outer->fileLength ? end : outer->fileLength;
    const IlbmFileKind kind = IlbmFileKindOf(head, sizeof head);
    if (kind != ILBM_FILE_ILBM && kind != ILBM_FILE_IFF_FORM && kind != ILBM_FILE_CAT)
        return FLT_ERR_FORMAT;
    return FLT_SUCCESS;
}

// What the reading of a page's chunks comes to from a chunk header on: pages
// whose chunks are read through the same headers (a page without a BMHD or
// BODY of its own reads on into the members after it) share it, so that a
// walk over every page reads each header once.
struct SearchOutcome {  // before the BMHD
    int32_t result;     // FLT_SUCCESS: bmhd is the BMHD's header
    uint64_t bmhd;
    uint32_t bmhdSize;
};
struct LoopOutcome {    // after the BMHD: the last CMAP and CAMG on the way to the BODY
    int32_t result;
    uint64_t cmap, camg, body;
    uint32_t cmapSize, camgSize, mode, bodySize;
};
struct FollowMemo {
    std::unordered_map<uint64_t, SearchOutcome> search;
    std::unordered_map<uint64_t, LoopOutcome> loop;
};

SearchOutcome SearchBitmapHeader(Reader &file, uint64_t at, FollowMemo *memo) {
    std::vector<uint64_t> seen;
    SearchOutcome found{FLT_ERR_READ, 0, 0};
    for (;;) {  // chunks ahead of the BMHD are skipped, wherever they are
        if (memo != nullptr) {
            const auto known = memo->search.find(at);
            if (known != memo->search.end()) {
                found = known->second;
                break;
            }
            seen.push_back(at);
        }
        uint8_t head[8];
        if (!file.Read(at, head, 8)) break;
        if (IdAt(head) == ID_BMHD) {
            found = {FLT_SUCCESS, at, GetBigEndian32(head + 4)};
            break;
        }
        at += 8 + uint64_t(PaddedSize(GetBigEndian32(head + 4)));
    }
    for (const uint64_t position : seen) memo->search.emplace(position, found);
    return found;
}

LoopOutcome ReadToBody(Reader &file, uint64_t at, FollowMemo *memo) {
    struct Step {
        uint64_t at;
        uint32_t id, size, mode;
    };
    std::vector<Step> seen;
    LoopOutcome outcome{};
    for (;;) {
        if (memo != nullptr) {
            const auto known = memo->loop.find(at);
            if (known != memo->loop.end()) {
                outcome = known->second;
                break;
            }
        }
        uint8_t head[8];
        if (!file.Read(at, head, 8)) {
            outcome.result = FLT_ERR_FORMAT;  // no BODY
            break;
        }
        Step step{at, IdAt(head), GetBigEndian32(head + 4), 0};
        if (step.id == ID_BODY || step.id == ID_BODY_LOWER) {
            outcome = {FLT_SUCCESS, 0, 0, at, 0, 0, 0, step.size};
            break;
        }
        if (step.id == ID_CAMG || step.id == ID_CAMG_LOWER) {
            uint8_t mode[4];
            if (!file.Read(at + 8, mode, 4)) {
                outcome.result = FLT_ERR_READ;
                break;
            }
            step.mode = GetBigEndian32(mode);
            seen.push_back(step);
            at += 8 + 4;  // the word read is all the module consumes
            continue;
        }
        seen.push_back(step);
        at += 8 + uint64_t(PaddedSize(step.size));
    }
    // A later CMAP or CAMG replaces an earlier one: from the last step back,
    // each step's outcome is the one after it with its own chunk where the
    // rest of the way has none.
    for (auto step = seen.rbegin(); step != seen.rend(); ++step) {
        if ((step->id == ID_CMAP || step->id == ID_CMAP_LOWER) && outcome.cmap == 0) {
            outcome.cmap = step->at;
            outcome.cmapSize = step->size;
        } else if ((step->id == ID_CAMG || step->id == ID_CAMG_LOWER) && outcome.camg == 0) {
            outcome.camg = step->at;
            outcome.camgSize = step->size;
            outcome.mode = step->mode;
        }
        if (memo != nullptr) memo->loop.emplace(step->at, outcome);
    }
    return outcome;
}

// The module's reading of one page's chunks, from 12 bytes after its FORM
// header up to its BODY (see "Pages" in the header).
void FollowPage(Reader &file, IlbmPageChunks *page, FollowMemo *memo = nullptr) {
    const SearchOutcome search = SearchBitmapHeader(file, page->formOffset + 12, memo);
    page->result = search.result;
    if (search.result != FLT_SUCCESS) return;
    if (!file.Read(search.bmhd + 8, page->bitmapHeader, 20)) {
        page->result = FLT_ERR_READ;
        return;
    }
    page->bmhdOffset = search.bmhd;
    page->bmhdSize = search.bmhdSize;
    if (GetBigEndian16(page->bitmapHeader) > MAX_READ_DIMENSION ||
        GetBigEndian16(page->bitmapHeader + 2) > MAX_READ_DIMENSION) {
        page->result = FLT_ERR_RANGE;
        return;
    }
    // The next chunk is taken to begin after the 20 bytes read.
    const LoopOutcome loop = ReadToBody(file, search.bmhd + 8 + 20, memo);
    page->result = loop.result;
    page->cmapOffset = loop.cmap;
    page->cmapSize = loop.cmapSize;
    page->camgOffset = loop.camg;
    page->camgSize = loop.camgSize;
    page->displayMode = loop.mode;
    page->bodyOffset = loop.body;
    page->bodySize = loop.bodySize;
}

// The module's walk over the pages: the outer FORM, or a CAT's members (see
// "Pages" in the header). onPage(formOffset) returns FLT_SUCCESS to go on.
// Returns FLT_SUCCESS, FLT_ERR_READ for a member header cut short, or what
// onPage or a read returned; *count gets the pages met.
template <class OnPage>
int32_t WalkPageForms(Reader &file, const Outer &outer, int32_t *count, OnPage &&onPage) {
    *count = 0;
    if (outer.id == ID_FORM) {
        if (outer.type != ID_ILBM || outer.end < 12) return FLT_SUCCESS;
        *count = 1;
        return onPage(uint64_t(0));
    }
    if (outer.id != ID_CAT) return FLT_SUCCESS;
    const uint64_t stop = uint64_t(PaddedSize(outer.size));
    uint64_t at = 12;
    for (;;) {
        const uint64_t left = outer.end > at ? outer.end - at : 0;
        if (left == 0) return FLT_SUCCESS;
        if (left < 8) return FLT_ERR_READ;
        uint8_t head[12];
        const size_t n = left < 12 ? size_t(left) : 12;
        if (!file.Read(at, head, n)) return FLT_ERR_READ;
        if (n == 12 && IdAt(head) == ID_FORM && IdAt(head + 8) == ID_ILBM) {
            ++*count;
            const int32_t result = onPage(at);
            if (result != FLT_SUCCESS) return result;
        }
        at += 8 + uint64_t(PaddedSize(GetBigEndian32(head + 4)));
        if (at == stop) return FLT_SUCCESS;
    }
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
        const bool typed = at + 12 <= end;
        const bool container = IsContainer(id) && chunk.size >= 4 && typed;
        // A page is what the module takes for one: a member FORM whose next
        // 4 bytes say ILBM, even when they lie beyond a size under 4.
        if (typed && (container || (membersArePages && level > 0 && id == ID_FORM))) {
            if (!ReadAt(walk->fd, at + 8, head + 8, 4)) return FLT_ERR_READ;
            if (container) IdText(head + 8, chunk.type);
            if (membersArePages && id == ID_FORM && GetBigEndian32(head + 8) == ID_ILBM &&
                (level > 0 || container)) {
                chunk.page = ++walk->pages;
                chunk.isPage = 1;
            }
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

// Texts and other chunks: the page's own chunks, as stored. Its BMHD, CMAP,
// CAMG and BODY are those the module reads (FillFacts).
int32_t TakeChunk(const IlbmChunk *chunk, void *userData) {
    auto *scan = static_cast<PageScan *>(userData);
    if (chunk->page != scan->page) return FLT_SUCCESS;
    IlbmPageFacts *f = scan->facts;
    if (chunk->isPage) {
        scan->pageLevel = chunk->level;
        f->offset = chunk->offset;
        f->size = chunk->size;
        return FLT_SUCCESS;
    }
    if (scan->pageLevel < 0 || chunk->level != scan->pageLevel + 1) return FLT_SUCCESS;
    const uint32_t id = ChunkId(chunk->id[0], chunk->id[1], chunk->id[2], chunk->id[3]);
    if (id == ID_BMHD || id == ID_CMAP || id == ID_CMAP_LOWER || id == ID_CAMG ||
        id == ID_CAMG_LOWER || id == ID_BODY || id == ID_BODY_LOWER)
        return FLT_SUCCESS;
    if (id == ID_NAME || id == ID_AUTH || id == ID_ANNO || id == ID_COPYRIGHT)
        TakeText(scan, chunk);
    if (f->otherCount++ < ILBM_INSPECT_MAX_OTHERS)
        std::memcpy(f->others[f->otherCount - 1], chunk->id, 5);
    return FLT_SUCCESS;
}

void FillFacts(const IlbmPageChunks &chunks, IlbmPageFacts *f) {
    if (chunks.bmhdOffset != 0) {
        BitMapHeader h{};
        std::memcpy(&h, chunks.bitmapHeader, sizeof h);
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
    if (chunks.cmapOffset != 0) f->colourMapEntries = int32_t(chunks.cmapSize / 3);
    if (chunks.camgOffset != 0) {
        f->hasDisplayMode = 1;
        f->displayMode = chunks.displayMode;
    }
}

// Judges the bytes of [start, length) after the outer chunk, looking at no
// more than ILBM_INSPECT_TAIL_BYTES of them: holes of a sparse file are
// zeros and need no reading. The descriptor's position is put back.
int32_t JudgeTail(int fd, uint64_t start, IlbmLayout *layout) {
    const uint64_t length = layout->fileLength;
    layout->trailingBytes = length - start;
    layout->trailingIsPadding = 1;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    uint64_t at = start;
    uint64_t budget = ILBM_INSPECT_TAIL_BYTES;
    int32_t result = FLT_SUCCESS;
    while (at < length && budget > 0) {
        uint64_t dataEnd = length;
        if (position >= 0) {
            const off_t data = lseek(fd, off_t(at), SEEK_DATA);
            if (data < 0 && errno == ENXIO) {  // nothing but a hole to the end
                at = length;
                break;
            }
            if (data >= 0) {
                if (uint64_t(data) >= length) {
                    at = length;
                    break;
                }
                at = uint64_t(data);
                const off_t hole = lseek(fd, off_t(at), SEEK_HOLE);
                if (hole >= 0 && uint64_t(hole) < length) dataEnd = uint64_t(hole);
            }
        }
        uint8_t block[4096];
        while (at < dataEnd && budget > 0) {
            uint64_t want = dataEnd - at < budget ? dataEnd - at : budget;
            const size_t count = want < sizeof block ? size_t(want) : sizeof block;
            if (!ReadAt(fd, at, block, count)) {
                result = FLT_ERR_READ;
                break;
            }
            for (size_t i = 0; i < count; ++i) {
                if (block[i] != 0x00 && block[i] != 0x1A) layout->trailingIsPadding = 0;
            }
            at += count;
            budget -= count;
            if (!layout->trailingIsPadding) break;
        }
        if (result != FLT_SUCCESS || !layout->trailingIsPadding) break;
        if (position < 0) break;  // no holes to look for: the budget decides
    }
    if (position >= 0) lseek(fd, position, SEEK_SET);
    if (result == FLT_SUCCESS && layout->trailingIsPadding) layout->trailingUnread = length - at;
    return result;
}

int32_t FindPage(int fd, const Outer &outer, int32_t page, IlbmPageChunks *chunks,
                 int32_t *count) {
    *chunks = IlbmPageChunks{};
    int32_t found = FLT_ERR_PAGE_NOT_FOUND;
    Reader file{fd, outer.end, {}};
    const int32_t walked = WalkPageForms(file, outer, count, [&](uint64_t formOffset) {
        if (*count != page) return int32_t(FLT_SUCCESS);
        chunks->pageNumber = page;
        chunks->formOffset = formOffset;
        uint8_t size[4];
        if (!file.Read(formOffset + 4, size, 4)) return int32_t(FLT_ERR_READ);
        chunks->formSize = GetBigEndian32(size);
        FollowPage(file, chunks);
        found = chunks->result;
        return kStopWalk;
    });
    if (walked == kStopWalk) return found;
    return walked == FLT_SUCCESS ? FLT_ERR_PAGE_NOT_FOUND : walked;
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
    Outer outer;
    int32_t result = ReadOuter(fd, &outer, layout);
    if (result != FLT_SUCCESS) return result;
    if (layout->fileLength > 8 + uint64_t(layout->outerSize)) {
        result = JudgeTail(fd, 8 + uint64_t(layout->outerSize), layout);
        if (result != FLT_SUCCESS) return result;
    }
    Reader file{fd, outer.end, {}};
    result = WalkPageForms(file, outer, &layout->pageCount,
                           [](uint64_t) { return int32_t(FLT_SUCCESS); });
    if (result == FLT_ERR_READ) {
        layout->pageWalkResult = result;
        result = FLT_SUCCESS;
    }
    return result;
}

int32_t IlbmWalkPages(int fd, IlbmPageVisitor visitor, void *userData) {
    Outer outer;
    IlbmLayout layout;
    int32_t result = ReadOuter(fd, &outer, &layout);
    if (result != FLT_SUCCESS) return result;
    int32_t count = 0;
    try {
        FollowMemo memo;
        // A block no larger than the file: each page of it costs a fault.
        const size_t block = size_t(std::min<uint64_t>(kReadBlock, outer.end));
        Reader file{fd, outer.end, std::vector<uint8_t>(block)};
        return WalkPageForms(file, outer, &count, [&](uint64_t formOffset) {
            IlbmPageChunks chunks{};
            chunks.pageNumber = count;
            chunks.formOffset = formOffset;
            uint8_t size[4];
            if (!file.Read(formOffset + 4, size, 4)) return int32_t(FLT_ERR_READ);
            chunks.formSize = GetBigEndian32(size);
            FollowPage(file, &chunks, &memo);
            return visitor(&chunks, userData);
        });
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    }
}

int32_t IlbmFindPageChunks(int fd, int32_t page, IlbmPageChunks *chunks) {
    *chunks = IlbmPageChunks{};
    Outer outer;
    IlbmLayout layout;
    const int32_t result = ReadOuter(fd, &outer, &layout);
    if (result != FLT_SUCCESS) return result;
    if (page < 1) return FLT_ERR_PAGE_NOT_FOUND;
    int32_t count = 0;
    return FindPage(fd, outer, page, chunks, &count);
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
    IlbmPageChunks chunks;
    const int32_t found = IlbmFindPageChunks(fd, page, &chunks);
    if (found == FLT_ERR_PAGE_NOT_FOUND) return found;
    FillFacts(chunks, facts);
    PageScan scan{fd, page, -1, facts};
    return IlbmWalkChunks(fd, TakeChunk, &scan);
}

void IlbmFactsOfChunks(const IlbmPageChunks *chunks, IlbmPageFacts *facts) {
    std::memset(facts, 0, sizeof *facts);
    facts->colourMapEntries = -1;
    FillFacts(*chunks, facts);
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
