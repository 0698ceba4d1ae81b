/*
 * ilbm_picture.h - IFF pictures of every kind, decoded row by row as the
 * display showed them.
 *
 * About
 * -----
 * The filter module reads the pages its format defines (FORM ILBM of 1 to 8
 * or 24 planes, raw or ByteRun1) and delivers their stored pixels. This
 * library shows a page as the Amiga's display showed it, for hosts that show
 * pictures (a viewer, a thumbnailer, an image loader, the `ilbm` command):
 *
 *   kinds      FORM ILBM of 1-8 planes with a colour map (CMAP, or CMYK
 *              where there is no CMAP), 24 planes (RGB), 32 (RGBA), 48
 *              (16-bit RGB) and 64 (16-bit RGBA); HAM of 5 to 8 planes;
 *              extra-half-brite; BMHD compression 0, 1 and 2 (VDAT columns);
 *              FORM PBM (chunky), ACBM (planes stored whole), RGB8 and RGBN,
 *              DEEP; pages of a CAT, of a LIST with shared PROP chunks, and
 *              of a CAT of LISTs.
 *   display    extra-half-brite colours, per-line palettes (SHAM, PCHG,
 *              CTBL, BEAM), the mask plane as alpha, a transparent colour as
 *              alpha for a brush, colour cycling (every range a given
 *              number of steps on, or a frame of the timeline on which each
 *              range turns at its own rate).
 *
 * A page is delivered top row first, one row per call of the host's row
 * callback, as indices with one palette for the whole page where that serves
 * (ILBM_LAYOUT_INDEXED, one byte a pixel, or ILBM_LAYOUT_PACKED, as few bits
 * a pixel as a PNG would hold them in), else as red, green, blue (and alpha)
 * samples of 8 or 16 bits, the 16-bit ones as uint16_t in the host's byte
 * order.
 *
 * Pages
 * -----
 * The pages of ILBM kind are the filter module's, as fltInfo counts them (a
 * FORM ILBM, or the member FORMs of type ILBM of a CAT), numbered as it
 * numbers them and read with the BMHD, CMAP, CAMG and BODY it chooses (the
 * inspect library's rule, ilbm_inspect.h "Pages"): page N of a file the
 * module reads is the module's page N. After them, in file order, come the
 * pages the module does not read: the member FORMs of the other kinds in a
 * CAT, the FORMs of a LIST (its PROP chunks shared) and of a CAT's LISTs. A
 * CAT of an ILBM, a PBM and another ILBM thus has the ILBMs as pages 1 and
 * 2 and the PBM as page 3. The chunks the module does not read (per-line
 * palettes, CMYK, colour cycling) count on its pages where they lie
 * between its BMHD and BODY.
 *
 * Files are read with pread from a descriptor, whose position is left
 * alone; the memory forms take the bytes of a file. Memory stays flat in a
 * page's height: rows are decoded one at a time (the kinds that store a page
 * by columns or by whole planes are read a plane row or a band at a time).
 * Nothing is kept between calls, and calls on different threads do not meet.
 *
 * Results are signed 32-bit codes: FLT_SUCCESS (1), ILBM_PICTURE_DAMAGED (2)
 * for a page delivered in part, and the negative codes of ilbm_filter.h.
 * IlbmPictureResultText gives a sentence for each.
 *
 * Example
 * -------
 *     static int32_t Row(void *user, int32_t y, const void *pixels, int32_t bytes) {
 *         fwrite(pixels, 1, (size_t)bytes, (FILE *)user);
 *         return FLT_SUCCESS;
 *     }
 *     ...
 *     IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
 *     options.layout = ILBM_LAYOUT_RGBA;
 *     IlbmPictureInfo info;
 *     int32_t result = IlbmPictureDescribe(fd, &options, &info);
 *     if (result == FLT_SUCCESS) {
 *         fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
 *                 info.width, info.height);
 *         result = IlbmPictureDecode(fd, &options, Row, out, NULL);
 *     }
 *     if (result < 0) fprintf(stderr, "%s\n", IlbmPictureResultText(result));
 */
#ifndef ILBM_PICTURE_H
#define ILBM_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#include "ilbm_filter.h"

#if defined(ILBM_PICTURE_BUILD)
#define ILBM_PICTURE_API __attribute__((visibility("default")))
#else
#define ILBM_PICTURE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The page was delivered whole, but its pixel data broke at
 * IlbmDecodeReport.damagedRow: that row and those below it are colour 0
 * (transparent where the output has alpha). Only with options.partial. */
#define ILBM_PICTURE_DAMAGED 2

/* What a page is: the FORM type it was read from. */
enum {
    ILBM_KIND_ILBM = 0, /* interleaved bitplanes */
    ILBM_KIND_PBM = 1,  /* chunky, one byte a pixel ("PBM ") */
    ILBM_KIND_ACBM = 2, /* bitplanes stored whole, one after another (ABIT) */
    ILBM_KIND_RGB8 = 3, /* 24-bit colour in runs of 32-bit words */
    ILBM_KIND_RGBN = 4, /* 12-bit colour in runs of 16-bit words */
    ILBM_KIND_DEEP = 5  /* chunky direct colour of the layout its DPEL gives */
};

/* What shows it as it was shown: IlbmPictureInfo.features. */
#define ILBM_FEATURE_HAM 0x0001u             /* hold-and-modify (hamPlanes) */
#define ILBM_FEATURE_EXTRA_HALFBRITE 0x0002u /* colours 32-63 are 0-31 halved */
#define ILBM_FEATURE_SHAM 0x0004u            /* a palette for each line (SHAM) */
#define ILBM_FEATURE_PCHG 0x0008u            /* palette changes from line to line (PCHG) */
#define ILBM_FEATURE_CTBL 0x0010u            /* a palette for each line (CTBL) */
#define ILBM_FEATURE_BEAM 0x0020u            /* a palette for each line (BEAM) */
#define ILBM_FEATURE_CMYK 0x0040u            /* the palette came from a CMYK chunk */
#define ILBM_FEATURE_VERTICAL 0x0080u        /* BMHD compression 2: VDAT columns */
#define ILBM_FEATURE_MASK_PLANE 0x0100u      /* masking 1: a mask plane */
#define ILBM_FEATURE_TRANSPARENT 0x0200u     /* masking 2: a transparent colour */
#define ILBM_FEATURE_BRUSH 0x0400u           /* smaller than its page, or off its origin */
#define ILBM_FEATURE_PROP 0x0800u            /* chunks shared through a LIST's PROP */
#define ILBM_FEATURE_CYCLING 0x1000u         /* colour cycling ranges (rangeCount) */
#define ILBM_FEATURE_LINE_PALETTES                                                       \
    (ILBM_FEATURE_SHAM | ILBM_FEATURE_PCHG | ILBM_FEATURE_CTBL | ILBM_FEATURE_BEAM)

/* Things a viewer shows anyway but a careful host may tell: .warnings. */
#define ILBM_WARN_TRAILING_DATA 0x0001u /* bytes after the outer chunk that are not padding */
#define ILBM_WARN_OUTER_SIZE 0x0002u    /* the outer chunk claims more bytes than the file has */
#define ILBM_WARN_SHORT_PALETTE 0x0004u /* pixels may name colours the palette lacks: black */
#define ILBM_WARN_LINE_PALETTES 0x0008u /* per-line palettes that cannot be read: not shown */

/* How the rows are delivered (options.layout asks, info.layout tells). */
enum {
    ILBM_LAYOUT_AUTO = 0,    /* ask: indexed where one palette serves, else RGB or RGBA */
    ILBM_LAYOUT_INDEXED = 1, /* one byte a pixel, a colour number of info.palette */
    ILBM_LAYOUT_RGB = 2,     /* ask: direct colour, alpha where the page has it */
    ILBM_LAYOUT_RGBA = 3,    /* ask: direct colour with alpha always */
    ILBM_LAYOUT_PACKED = 4   /* ask: as ILBM_LAYOUT_AUTO, but colour numbers packed as a
                                PNG palette row packs them: info.bitsPerChannel (1, 2, 4 or
                                8, the fewest that hold info.paletteCount colours) bits a
                                pixel, pixel 0 in the high bits of byte 0, the bits after
                                the last pixel 0 */
};

/* Whether masks and a transparent colour become alpha (options.alpha). */
enum {
    ILBM_ALPHA_AUTO = 0,        /* mask plane: alpha; transparent colour: alpha for a brush */
    ILBM_ALPHA_TRANSPARENT = 1, /* mask plane and transparent colour both alpha */
    ILBM_ALPHA_OPAQUE = 2       /* neither: every pixel opaque */
};

/* One colour: red, green, blue and alpha (255 opaque). */
typedef struct IlbmColour {
    uint8_t red, green, blue, alpha;
} IlbmColour;

/* One colour cycling range. */
#define ILBM_CYCLE_ACTIVE 0x1u  /* the range turns */
#define ILBM_CYCLE_REVERSE 0x2u /* downwards: colour high moves to low */
typedef struct IlbmCycleRange {
    char id[5];          /* "CRNG", "CCRT" or "DRNG", NUL-terminated */
    uint8_t low, high;   /* the colour numbers it turns, low <= high */
    uint32_t flags;      /* ILBM_CYCLE_* */
    double stepsPerSecond; /* how fast it turns (0 when it does not) */
} IlbmCycleRange;

#define ILBM_PICTURE_MAX_RANGES 16

/* The caps of a colour cycling timeline: at most this many frames (a minute
 * at 60 steps a second) and seconds (five minutes), whichever comes first. */
#define ILBM_PICTURE_MAX_CYCLE_FRAMES 3600
#define ILBM_PICTURE_MAX_CYCLE_SECONDS 300

/* What a page is and how IlbmPictureDecode delivers it with these options. */
typedef struct IlbmPictureInfo {
    int32_t pageNumber; /* 1 to pageCount */
    int32_t pageCount;
    int32_t kind;       /* ILBM_KIND_* */
    char formType[5];   /* "ILBM", "PBM ", "ACBM", "RGB8", "RGBN", "DEEP" */
    int32_t width, height;

    /* The bitmap header (DEEP: its DGBL) */
    int32_t planes;      /* bit planes; bits a pixel for PBM, RGB8, RGBN and DEEP */
    int32_t masking;     /* 0 none, 1 mask plane, 2 transparent colour, 3 lasso */
    int32_t compression; /* as stored: 0 none, 1 ByteRun1, 2 vertical, 4 RGB8/RGBN runs, ... */
    int32_t transparentColour;
    int32_t x, y;        /* where it sits on its page */
    int32_t pageWidth, pageHeight;
    int32_t xAspect, yAspect;
    int32_t hasDisplayMode;
    uint32_t displayMode; /* CAMG */

    uint32_t features;  /* ILBM_FEATURE_* */
    int32_t hamPlanes;  /* with ILBM_FEATURE_HAM: 5 to 8 */
    uint32_t warnings;  /* ILBM_WARN_* */
    uint64_t trailingBytes; /* after the outer chunk */

    /* How the rows come */
    int32_t layout;         /* ILBM_LAYOUT_INDEXED, _PACKED, _RGB or _RGBA */
    int32_t channels;       /* 1, 3 or 4 */
    int32_t bitsPerChannel; /* 8 or 16; ILBM_LAYOUT_PACKED: 1, 2, 4 or 8 */
    int32_t hasAlpha;
    int32_t rowBytes;       /* (width x channels x bitsPerChannel + 7) / 8 */

    /* The page's palette: the colours indices name with the options given
     * (extra-half-brite colours and cycling included), alpha 0 for a
     * transparent colour shown so. 0 colours for direct colour pages. */
    int32_t paletteCount;
    IlbmColour palette[256];

    int32_t rangeCount; /* colour cycling ranges; the first ILBM_PICTURE_MAX_RANGES kept */
    IlbmCycleRange ranges[ILBM_PICTURE_MAX_RANGES];
    int32_t cyclePeriod; /* steps after which every active range is back (0: none turns) */

    /* The timeline of one whole period of the turning ranges, each at its
     * own rate: a frame begins whenever some range steps. */
    int32_t cycleFrames;   /* its frames, capped (0: none turns) */
    int32_t cycleComplete; /* 1: they play the whole period; 0: a cap cut it short */
    /* How long frame options.cycleFrame shows: cycleDelayNum / cycleDelayDen
     * seconds, exact where 16-bit numbers hold it, else to 1/10000 s (1/100 s
     * beyond 6.5 s); 0 / 1 when none turns. */
    uint16_t cycleDelayNum, cycleDelayDen;
} IlbmPictureInfo;

typedef struct IlbmPictureOptions {
    int32_t page;           /* 1 to the page count */
    int32_t layout;         /* ILBM_LAYOUT_* */
    int32_t bitsPerChannel; /* 0: the page's own (16 for 48 and 64 planes and deep 16-bit pages), 8 or 16 */
    int32_t alpha;          /* ILBM_ALPHA_* */
    int32_t partial;        /* 1: damaged pixel data gives the rows before it, then colour 0 */
    int32_t cycleStep;      /* colour cycling: every active range turned this many steps on */
    int32_t storedColours;  /* 1: the colour map as stored, without extra-half-brite colours */
    int32_t cycleFrame;     /* colour cycling: frame 0 to info.cycleFrames - 1 of the timeline,
                               each range turned as many steps as it has by then (with
                               cycleStep 0; frame 0 is the page as stored) */
} IlbmPictureOptions;

#define ILBM_PICTURE_DEFAULTS {1, ILBM_LAYOUT_AUTO, 0, ILBM_ALPHA_AUTO, 0, 0, 0, 0}

/* Where a decode ended. */
typedef struct IlbmDecodeReport {
    int32_t rowsDelivered; /* calls of the row callback that returned FLT_SUCCESS */
    int32_t damagedRow;    /* the first row the pixel data could not give; -1 when none */
    int32_t damage;        /* what broke there: a negative code; FLT_SUCCESS when nothing */
} IlbmDecodeReport;

/* Called once per row, top first; y counts from 0. pixels holds info.rowBytes
 * bytes, valid during the call. Any result other than FLT_SUCCESS ends the
 * decode with that result. */
typedef int32_t (*IlbmRowCallback)(void *userData, int32_t y, const void *pixels, int32_t bytes);

/* Describes the page options->page of the file open on fd (options NULL: the
 * first page, the defaults). info->pageCount is filled whenever the file holds
 * pages, also when the page is refused. FLT_ERR_FORMAT: not an IFF picture the library
 * reads; FLT_ERR_NO_PAGES: a CAT or LIST without pictures;
 * FLT_ERR_PAGE_NOT_FOUND: no such page; FLT_ERR_BITS_PER_PIXEL: a page of
 * no planes; FLT_ERR_NOT_SUPPORTED: a plane count it does not show (ILBM,
 * ACBM: 1 to 8, 24, 32, 48, 64; PBM 1 to 8), a compression or a layout it
 * does not read, or options it does not take (a cycleFrame beyond the
 * page's timeline, or beside a cycleStep); FLT_ERR_RANGE: a page wider or
 * higher than 64000 pixels; FLT_ERR_READ: the file cannot be read. */
ILBM_PICTURE_API int32_t IlbmPictureDescribe(int fd, const IlbmPictureOptions *options,
                                             IlbmPictureInfo *info);

/* Decodes the page into rows (report may be NULL). Without options->partial,
 * damaged pixel data ends the decode with FLT_ERR_FORMAT (or FLT_ERR_READ
 * when the file cannot be read) after the rows before it. */
ILBM_PICTURE_API int32_t IlbmPictureDecode(int fd, const IlbmPictureOptions *options,
                                           IlbmRowCallback rowCallback, void *userData,
                                           IlbmDecodeReport *report);

/* The same on the bytes of a file in memory. */
ILBM_PICTURE_API int32_t IlbmPictureDescribeMemory(const void *data, size_t size,
                                                   const IlbmPictureOptions *options,
                                                   IlbmPictureInfo *info);
ILBM_PICTURE_API int32_t IlbmPictureDecodeMemory(const void *data, size_t size,
                                                 const IlbmPictureOptions *options,
                                                 IlbmRowCallback rowCallback, void *userData,
                                                 IlbmDecodeReport *report);

/* A file's pages, found in one walk over it: describing and decoding each
 * page of a container through it costs no walk of its own, so that every
 * page of a container of thousands is shown in time linear in their number.
 * IlbmPictureOpen keeps fd (which stays the caller's, and must stay open
 * until IlbmPictureClose) and what it found of every page; it fails only
 * for want of memory (FLT_ERR_NO_MEMORY, *file NULL). A file that cannot be
 * read or holds no page opens too: IlbmPictureDescribePage then gives the
 * refusal IlbmPictureDescribe gives. IlbmPictureDescribePage and
 * IlbmPictureDecodePage answer as IlbmPictureDescribe and IlbmPictureDecode
 * do on the file as it was when it was opened; several threads may call
 * them on one IlbmPictureFile at once. */
typedef struct IlbmPictureFile IlbmPictureFile;
ILBM_PICTURE_API int32_t IlbmPictureOpen(int fd, IlbmPictureFile **file);
ILBM_PICTURE_API int32_t IlbmPictureDescribePage(const IlbmPictureFile *file,
                                                 const IlbmPictureOptions *options,
                                                 IlbmPictureInfo *info);
ILBM_PICTURE_API int32_t IlbmPictureDecodePage(const IlbmPictureFile *file,
                                               const IlbmPictureOptions *options,
                                               IlbmRowCallback rowCallback, void *userData,
                                               IlbmDecodeReport *report);
ILBM_PICTURE_API void IlbmPictureClose(IlbmPictureFile *file);

/* The name of a kind ("ILBM", "PBM", "ACBM", "RGB8", "RGBN", "DEEP"). */
ILBM_PICTURE_API const char *IlbmPictureKindName(int32_t kind);

/* A sentence that says what a result code of this library means; every
 * code has one ("unknown result code" for codes no call returns). */
ILBM_PICTURE_API const char *IlbmPictureResultText(int32_t result);

#ifdef __cplusplus
}
#endif

#endif /* ILBM_PICTURE_H */
