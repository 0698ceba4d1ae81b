/*
 * ilbm_inspect.h - what an ILBM file holds besides its pixels: the chunks of
 * every page with their offsets and sizes, and of one page its bitmap header
 * (planes, masking, transparent colour, pixel aspect, page size), its display
 * mode (CAMG), the size of its colour map, its text chunks (NAME, AUTH, ANNO,
 * "(c) ") and which other chunks it has.
 *
 * For hosts that show a picture as it was shown on the Amiga (a viewer, a
 * thumbnailer, the `ilbm` command): the filter module decodes the pixels,
 * this library tells what to do with them. It reads the chunk headers and the
 * small chunks it describes from a file descriptor with pread, which leaves
 * the descriptor's position alone (IlbmInspectLayout asks the system where
 * the holes of a sparse file lie, and puts the position back); it decodes
 * no pixels and keeps nothing between calls. Only IlbmWalkPages allocates:
 * a block of the file and a table of the headers it has read (released
 * before it returns; FLT_ERR_NO_MEMORY when there is no memory for them).
 *
 * Every function returns FLT_SUCCESS (1) or a negative code of ilbm_filter.h:
 * FLT_ERR_READ when the file cannot be read, FLT_ERR_FORMAT when it is not an
 * IFF FORM or CAT, FLT_ERR_PAGE_NOT_FOUND when there is no such page.
 */
#ifndef ILBM_INSPECT_H
#define ILBM_INSPECT_H

#include <stdint.h>

#include "ilbm_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Display mode bits of CAMG. */
#define ILBM_MODE_GENLOCK_VIDEO 0x0002u
#define ILBM_MODE_LACE 0x0004u            /* interlaced: twice the rows */
#define ILBM_MODE_DOUBLESCAN 0x0008u
#define ILBM_MODE_SUPERHIRES 0x0020u      /* super-high resolution (1280 wide) */
#define ILBM_MODE_PFBA 0x0040u
#define ILBM_MODE_EXTRA_HALFBRITE 0x0080u /* colours 32-63 are 0-31 at half brightness */
#define ILBM_MODE_GENLOCK_AUDIO 0x0100u
#define ILBM_MODE_DUALPF 0x0400u          /* dual playfield */
#define ILBM_MODE_HAM 0x0800u             /* hold-and-modify */
#define ILBM_MODE_EXTENDED 0x1000u
#define ILBM_MODE_VP_HIDE 0x2000u
#define ILBM_MODE_SPRITES 0x4000u
#define ILBM_MODE_HIRES 0x8000u           /* high resolution (640 wide) */
/* The monitor of a display mode: camg & ILBM_MONITOR_MASK (0 the default). */
#define ILBM_MONITOR_MASK 0xFFFF1000u

/* What kind of file a file is, from its first bytes. */
typedef enum IlbmFileKind {
    ILBM_FILE_UNKNOWN = 0, /* none of the kinds below, or too short to tell */
    ILBM_FILE_ILBM,        /* an IFF FORM of type ILBM: a single page */
    ILBM_FILE_IFF_FORM,    /* an IFF FORM of another type */
    ILBM_FILE_CAT,         /* an IFF CAT: a container of pages */
    ILBM_FILE_LIST,        /* an IFF LIST */
    ILBM_FILE_PNG,         /* a PNG picture */
    ILBM_FILE_PNM          /* a netpbm picture: 'P' and a digit 1 to 7 (P7 is PAM) */
} IlbmFileKind;

/* The bytes at the start of a file that IlbmFileKindOf looks at, at most. */
#define ILBM_FILE_KIND_BYTES 12

/* The kind of a file whose first count bytes are head. A FORM needs all 12
 * bytes (its type is bytes 8 to 11), a PNG its 8-byte signature, CAT and
 * LIST their 4-byte identifier, a netpbm picture its first 2 bytes. */
IlbmFileKind IlbmFileKindOf(const void *head, size_t count);

/* One chunk as IlbmWalkChunks reports it. */
typedef struct IlbmChunk {
    uint64_t offset; /* of its header, from the start of the file */
    uint32_t size;   /* its size field: the data bytes, without the pad byte */
    char id[5];      /* identifier, NUL-terminated (its 4 bytes as they stand) */
    char type[5];    /* FORM, CAT , LIST, PROP: the type; otherwise "" */
    int32_t level;   /* 0 the outer chunk, 1 its members, 2 their chunks, ... */
    int32_t page;    /* the page it is or lies in, from 1; 0 outside any page */
    int32_t cut;     /* 1 when its data runs past its container or the file */
    int32_t isPage;  /* 1 for the FORM that begins page `page` (see "Pages") */
} IlbmChunk;

/* Called once per chunk, in file order; any result other than FLT_SUCCESS
 * ends the walk with that result. */
typedef int32_t (*IlbmChunkVisitor)(const IlbmChunk *chunk, void *userData);

/* The file as a whole. */
typedef struct IlbmLayout {
    uint64_t fileLength;
    char outerId[5];           /* FORM, CAT , LIST, or whatever the file begins with */
    char outerType[5];
    uint32_t outerSize;        /* the outer chunk's size field */
    uint64_t trailingBytes;    /* bytes after the outer chunk: file length - 8 - outerSize */
    int32_t trailingIsPadding; /* 1: each of them is 0x00 or 0x1A (transfer padding) */
    int32_t pageCount;         /* the pages, counted as the module counts them (see "Pages") */
    int32_t pageWalkResult;    /* FLT_SUCCESS, or FLT_ERR_READ when the walk over a CAT's
                                  members met a member header cut short by the end (the
                                  module then describes no page of the file); pageCount
                                  counts the pages before it */
    uint64_t trailingUnread;   /* trailing bytes not looked at: only the first
                                  ILBM_INSPECT_TAIL_BYTES are, so that a long tail costs
                                  no more than a short one; trailingIsPadding speaks of
                                  those looked at */
} IlbmLayout;

/* The most trailing bytes IlbmInspectLayout reads to judge them. */
#define ILBM_INSPECT_TAIL_BYTES 65536u

/* Upper limits of what IlbmPageFacts keeps; the counts go on beyond them. */
#define ILBM_INSPECT_MAX_TEXTS 16
#define ILBM_INSPECT_TEXT_BYTES 1024
#define ILBM_INSPECT_MAX_OTHERS 64

typedef struct IlbmText {
    char id[5];                           /* NAME, AUTH, ANNO or "(c) " */
    uint32_t size;                        /* of the chunk */
    char text[ILBM_INSPECT_TEXT_BYTES];   /* its first bytes, NUL-terminated */
} IlbmText;

/* One page. */
typedef struct IlbmPageFacts {
    int32_t pageNumber;
    int32_t pageCount;
    uint64_t offset;              /* of the page's FORM header */
    uint32_t size;                /* its size field */

    /* The BMHD, CMAP and CAMG below are the ones the module reads (see "Pages"). */
    int32_t hasBitmapHeader;      /* the fields below come from the page's BMHD */
    uint16_t width, height;
    int16_t x, y;
    uint8_t planes;
    uint8_t masking;              /* 0 none, 1 mask plane, 2 transparent colour, 3 lasso */
    uint8_t compression;          /* 0 none, 1 ByteRun1 */
    uint16_t transparentColour;
    uint8_t xAspect, yAspect;     /* the shape of a pixel, width : height */
    int16_t pageWidth, pageHeight;

    int32_t hasDisplayMode;       /* the page has a CAMG before its BODY */
    uint32_t displayMode;
    int32_t colourMapEntries;     /* CMAP size / 3; -1 when there is no CMAP */

    int32_t textCount;            /* text chunks; the first ILBM_INSPECT_MAX_TEXTS kept */
    IlbmText texts[ILBM_INSPECT_MAX_TEXTS];
    /* Identifiers of the chunks other than BMHD, CMAP, CAMG and BODY (text
     * chunks included), in file order. */
    int32_t otherCount;
    char others[ILBM_INSPECT_MAX_OTHERS][5];
} IlbmPageFacts;

/*
 * Pages
 * -----
 * Which chunks count is the filter module's rule, so that what this library
 * says of a page is what fltInfo and fltLoad make of it:
 *
 * - A single FORM of type ILBM is one page. In a CAT, the members are walked
 *   from offset 12, each 8 + its size (rounded up to even) after the one
 *   before; a member whose identifier is FORM and whose 4 bytes after the
 *   size are ILBM is a page, even when its size is under 4 (the 4 bytes are
 *   then those of the next chunk). The walk ends at the end of the file, or
 *   where a member would begin at the offset that equals the CAT's size
 *   (rounded up to even); a member header of 1 to 7 bytes at the end fails
 *   it (pageWalkResult). A CAT inside a CAT is no page, nor a FORM inside a
 *   page.
 * - The chunks of a page are read from 12 bytes after its FORM's offset, one
 *   after another, without regard to where the FORM ends: chunks before the
 *   first BMHD are skipped; the BMHD is the first one, and its data is the
 *   20 bytes after its header, whatever its size field says (the next chunk
 *   is taken to begin right after those 20 bytes); then, up to the first
 *   BODY, the last CMAP and the last CAMG count (a CAMG's word is the 4 bytes
 *   after its header, and the next chunk begins right after them). A CMAP or
 *   CAMG before the BMHD or after the BODY is never read. "cmap", "camg" and
 *   "body" count as their upper-case forms.
 * - Files whose outer chunk is followed by other bytes are read as the
 *   picture in front of them: nothing after the outer chunk counts.
 */

/* The widest and highest page the module reads (FLT_ERR_RANGE beyond): a
 * writer that means its pages to be read keeps within it. */
#define ILBM_MAX_READ_SIDE 64000

/* The chunks of one page that count, as IlbmFindPageChunks and IlbmWalkPages
 * report them. Offsets are of chunk headers (the data begins 8 bytes later);
 * an offset of 0 means the page has no such chunk. */
typedef struct IlbmPageChunks {
    int32_t pageNumber;         /* from 1 */
    int32_t result;             /* FLT_SUCCESS: a BMHD and a BODY after it; FLT_ERR_READ: no
                                   BMHD (or its 20 bytes, or a CAMG's 4, run past the end);
                                   FLT_ERR_RANGE: a width or height above 64000 (nothing after
                                   the BMHD is read); FLT_ERR_FORMAT: no BODY after the BMHD */
    uint64_t formOffset;        /* the page's FORM */
    uint32_t formSize;          /* its size field */
    uint64_t bmhdOffset;
    uint32_t bmhdSize;          /* its size field (the module reads 20 bytes whatever it says) */
    uint8_t bitmapHeader[20];   /* the BMHD data as stored, 16-bit fields big-endian */
    uint64_t cmapOffset;
    uint32_t cmapSize;
    uint64_t camgOffset;
    uint32_t camgSize;
    uint32_t displayMode;       /* the CAMG word */
    uint64_t bodyOffset;
    uint32_t bodySize;
} IlbmPageChunks;

/* Called once per page, in page order, by IlbmWalkPages; any result other
 * than FLT_SUCCESS ends the walk with that result. */
typedef int32_t (*IlbmPageVisitor)(const IlbmPageChunks *page, void *userData);

/* Fills *layout. FLT_ERR_FORMAT when the file does not begin with an IFF
 * FORM or CAT of at least 12 bytes (the layout is filled as far as read). */
int32_t IlbmInspectLayout(int fd, IlbmLayout *layout);

/* Calls visitor for the outer chunk and, level by level, for every chunk
 * inside a FORM, CAT, LIST or PROP, down to 8 levels. A chunk that runs past
 * its container is reported with cut = 1 and ends the walk of that
 * container. The pages are numbered as IlbmInspectLayout counts them; a CAT
 * member FORM of a size under 4 has no type and nothing inside it, though
 * it may be a page. */
int32_t IlbmWalkChunks(int fd, IlbmChunkVisitor visitor, void *userData);

/* Reports every page with its chunks, in one walk over the file: the cost
 * grows with the number of members, not with its square. Returns
 * FLT_ERR_FORMAT as IlbmInspectLayout does, the layout's pageWalkResult
 * after the last page, or the visitor's result. */
int32_t IlbmWalkPages(int fd, IlbmPageVisitor visitor, void *userData);

/* Fills *chunks for page (1 to the page count) and returns chunks->result;
 * FLT_ERR_PAGE_NOT_FOUND for any other number. */
int32_t IlbmFindPageChunks(int fd, int32_t page, IlbmPageChunks *chunks);

/* Reads the first count bytes of a chunk's data (a chunk as the walk
 * reported it) into buffer. FLT_ERR_READ when the chunk holds fewer or the
 * file cannot be read. */
int32_t IlbmReadChunkData(int fd, const IlbmChunk *chunk, void *buffer, uint32_t count);

/* Fills *facts for page (1 to the page count; 0 is not a page). Lower-case
 * "cmap", "camg" and "body" count as their upper-case forms. */
int32_t IlbmInspectPage(int fd, int32_t page, IlbmPageFacts *facts);

/* Fills *facts with what a page's chunks (as IlbmWalkPages or
 * IlbmFindPageChunks gave them) say: its BMHD fields, colour-map size and
 * display mode, as IlbmInspectPage would; the page number, count, offset,
 * texts and other chunks are left 0. Reads nothing. */
void IlbmFactsOfChunks(const IlbmPageChunks *chunks, IlbmPageFacts *facts);

/* The name of the monitor of a display mode ("NTSC", "PAL", "VGA", ...), or
 * NULL for the default monitor and monitors it does not know. */
const char *IlbmMonitorName(uint32_t displayMode);

/* 1 when the page is shown as extra-half-brite: 6 planes, the display mode's
 * EHB bit and no HAM bit. Its colours 32 to 63 are then colours 0 to 31 with
 * each component halved. */
int32_t IlbmIsExtraHalfBrite(const IlbmPageFacts *facts);

#ifdef __cplusplus
}
#endif

#endif /* ILBM_INSPECT_H */
