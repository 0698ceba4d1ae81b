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
 * the descriptor's position alone; it decodes no pixels, allocates nothing
 * and keeps nothing between calls.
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
    int32_t pageCount;         /* FORMs of type ILBM: the outer one, or the CAT's members */
} IlbmLayout;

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

    int32_t hasBitmapHeader;      /* the fields below come from a BMHD of 20 bytes */
    uint16_t width, height;
    int16_t x, y;
    uint8_t planes;
    uint8_t masking;              /* 0 none, 1 mask plane, 2 transparent colour, 3 lasso */
    uint8_t compression;          /* 0 none, 1 ByteRun1 */
    uint16_t transparentColour;
    uint8_t xAspect, yAspect;     /* the shape of a pixel, width : height */
    int16_t pageWidth, pageHeight;

    int32_t hasDisplayMode;       /* a CAMG of at least 4 bytes */
    uint32_t displayMode;
    int32_t colourMapEntries;     /* CMAP size / 3; -1 when there is no CMAP */

    int32_t textCount;            /* text chunks; the first ILBM_INSPECT_MAX_TEXTS kept */
    IlbmText texts[ILBM_INSPECT_MAX_TEXTS];
    /* Identifiers of the chunks other than BMHD, CMAP, CAMG and BODY (text
     * chunks included), in file order. */
    int32_t otherCount;
    char others[ILBM_INSPECT_MAX_OTHERS][5];
} IlbmPageFacts;

/* Fills *layout. FLT_ERR_FORMAT when the file does not begin with an IFF
 * FORM or CAT of at least 12 bytes (the layout is filled as far as read). */
int32_t IlbmInspectLayout(int fd, IlbmLayout *layout);

/* Calls visitor for the outer chunk and, level by level, for every chunk
 * inside a FORM, CAT, LIST or PROP, down to 8 levels. A chunk that runs past
 * its container is reported with cut = 1 and ends the walk of that
 * container. */
int32_t IlbmWalkChunks(int fd, IlbmChunkVisitor visitor, void *userData);

/* Reads the first count bytes of a chunk's data (a chunk as the walk
 * reported it) into buffer. FLT_ERR_READ when the chunk holds fewer or the
 * file cannot be read. */
int32_t IlbmReadChunkData(int fd, const IlbmChunk *chunk, void *buffer, uint32_t count);

/* Fills *facts for page (1 to the page count; 0 is not a page). Lower-case
 * "cmap", "camg" and "body" count as their upper-case forms. */
int32_t IlbmInspectPage(int fd, int32_t page, IlbmPageFacts *facts);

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
