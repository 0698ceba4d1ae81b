// page_scan.h - finding a page of an IFF picture file and the chunks that
// make it up.
//
// Pages
// -----
//   FORM <type> ...                     one page, when <type> is a picture type
//   CAT  ... FORM <type> ... LIST ...   each member FORM of a picture type is a
//                                       page; so is each FORM of a member LIST
//   LIST ... PROP <type> ... FORM ...   each member FORM is a page; a PROP of the
//                                       same type gives chunks to the FORMs after
//                                       it that have none of their own
//
// The picture types are ILBM, PBM, ACBM, RGB8, RGBN and DEEP. Where the
// filter module reads a file (a FORM ILBM or a CAT of them), the pages are
// the module's pages.
//
// Which chunks count
// ------------------
// The module's header rule, for every type: the first bitmap header (BMHD,
// for DEEP its DGBL), then from it up to the pixel data (BODY; ABIT in an
// ACBM, DBOD in a DEEP) every other chunk, the last of an identifier
// replacing an earlier one (colour cycling ranges are all kept, in order).
// Chunks ahead of the header and after the pixel data are not looked at;
// "cmap", "camg" and "body" count as CMAP, CAMG and BODY.
#pragma once

#include <cstdint>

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

// Finds page (1 to the page count) and fills *chunks. FLT_ERR_NO_PAGES for
// a CAT or LIST without a picture page, FLT_ERR_FORMAT for a FORM of
// another type; FLT_ERR_PAGE_NOT_FOUND when page is not one of them.
// With counting false the walk ends with the page's pixel data: pageCount
// is then the page's own number, which is what decoding needs, and a page
// near the front of a large container costs no walk of the rest.
int32_t ScanPage(int fd, int32_t page, PageChunks *chunks, bool counting = true);

// Reads count bytes at offset; false unless all of them arrive.
bool ReadAt(int fd, uint64_t offset, void *buffer, size_t count);
// Reads up to count bytes at offset; the number read, or -1 on an error.
int64_t ReadSome(int fd, uint64_t offset, void *buffer, size_t count);

}  // namespace picture
