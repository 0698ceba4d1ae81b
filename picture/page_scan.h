// page_scan.h - finding a page of an IFF picture file and the chunks that
// make it up.
//
// Pages
// -----
// The pages of ILBM kind are the filter module's: a FORM ILBM, or each member
// FORM ILBM of a CAT as the module counts them, with the BMHD, CMAP, CAMG and
// BODY its header rule chooses (inspect/'s IlbmWalkPages). They come first,
// numbered as the module numbers them. After them, in file order, come the
// pages the module does not read:
//   CAT  ... FORM <type> ... LIST ...   each member FORM of another picture
//                                       type; each FORM of a member LIST
//   LIST ... PROP <type> ... FORM ...   each member FORM is a page; a PROP of the
//                                       same type gives chunks to the FORMs after
//                                       it that have none of their own
//   FORM <type>                         a file of one page of another type
// The picture types are ILBM, PBM, ACBM, RGB8, RGBN and DEEP.
//
// Which chunks count
// ------------------
// On the module's pages, its BMHD, CMAP, CAMG and BODY; the chunks it does
// not read (per-line palettes, CMYK, cycling ranges, ...) where they lie
// between that BMHD and BODY. On the other pages, the same header rule: the
// first bitmap header (BMHD, for DEEP its DGBL), then from it up to the
// pixel data (BODY; ABIT in an ACBM, DBOD in a DEEP) every other chunk, the
// last of an identifier replacing an earlier one (colour cycling ranges are
// all kept, in order). "cmap", "camg" and "body" count as CMAP, CAMG and
// BODY.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_picture.h"

namespace picture {

// Where a chunk's data lies: offset of the data (after the 8-byte header)
// and its size field. present is false when there is none.
struct ChunkRef {
    bool present = false;
    uint64_t offset = 0;
    uint32_t size = 0;
    bool cut = false;  // it runs past its container or the file
};

constexpr int32_t kMaxRangeChunks = ILBM_PICTURE_MAX_RANGES;

struct PageChunks {
    int32_t pageNumber = 0;
    int32_t pageCount = 0;
    uint32_t formType = 0;  // as ChunkId gives it
    uint64_t formOffset = 0;
    bool fromProp = false;  // a chunk came from a LIST's PROP
    bool modulePage = false;  // a page the filter module counts
    int32_t moduleResult = FLT_SUCCESS;  // what inspect/ found of its chunks

    ChunkRef header;  // BMHD, or DGBL
    uint8_t bmhd[20] = {};
    ChunkRef cmap, camg, cmyk;
    uint32_t displayMode = 0;
    ChunkRef sham, pchg, ctbl, beam;
    ChunkRef dpel, dloc, tvdc;
    ChunkRef body;  // BODY, ABIT or DBOD
    int32_t rangeCount = 0;  // CRNG, CCRT and DRNG, in file order
    uint32_t rangeIds[kMaxRangeChunks] = {};
    ChunkRef ranges[kMaxRangeChunks];
};

struct FileShape {
    uint64_t fileLength = 0;
    uint32_t outerId = 0;
    uint64_t trailingBytes = 0;
    bool trailingIsData = false;  // some of what was looked at is not padding
    bool outerCut = false;        // the outer chunk claims more than the file holds
};

// Reads the shape of the file: FLT_ERR_READ for a file of fewer than 12
// bytes (as the module), FLT_ERR_FORMAT unless it begins with an IFF FORM,
// CAT or LIST.
int32_t ReadFileShape(int fd, FileShape *shape);

// Every page of a file and its chunks, from one walk over the file.
struct PageTable {
    int32_t result = FLT_SUCCESS;  // of reading the file's shape and walking it
    FileShape shape;
    std::vector<PageChunks> pages;  // in page order, numbered from 1
    bool whole = true;  // every page is there (else the walk ended with page upTo)
};

// Fills *table and returns table->result: ReadFileShape's refusals, or
// FLT_ERR_READ, FLT_ERR_NO_MEMORY. upTo 0 walks every page; else the walk
// ends with page upTo's pixel data (the page count is then not known: each
// page's pageCount is its own number), so that a page near the front of a
// large container costs no walk of the rest.
int32_t ReadPageTable(int fd, int32_t upTo, PageTable *table);

// Reads count bytes at offset; false unless all of them arrive.
bool ReadAt(int fd, uint64_t offset, void *buffer, size_t count);
// Reads up to count bytes at offset; the number read, or -1 on an error.
int64_t ReadSome(int fd, uint64_t offset, void *buffer, size_t count);

}  // namespace picture
