/*
 * ilbm_host.h - what the hosts beside the command (the gdk-pixbuf loader,
 * the Python package) share: a page of an ILBM file as a viewer shows it, and
 * a picture of RGB or colour-numbered pixels saved as a page.
 *
 * Pictures are shown as the `ilbm` command shows them: the colours of the
 * page's colour map (colour numbers beyond it black), extra-half-brite pages
 * with colours 32 to 63 as colours 0 to 31 at half brightness, HAM and
 * 24-plane pages as RGB, and the transparent colour of a page with masking 2
 * as a transparent pixel. Transfer padding after the picture (bytes 0x00 and
 * 0x1A only) is left out, as the command leaves it out.
 *
 * Files are given as open descriptors; they are read with pread or reopened
 * through /proc/self/fd, so a descriptor's position is left alone and a
 * memory file (memfd_create) serves as well as a file on disk.
 *
 * Every function returns FLT_SUCCESS (1) or a negative code of
 * ilbm_filter.h; IlbmHostResultText gives its sentence.
 */
#ifndef ILBM_HOST_H
#define ILBM_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "ilbm_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ILBM_HOST_API __attribute__((visibility("default")))
#else
#define ILBM_HOST_API
#endif

/* One page and what it holds beside its pixels. */
typedef struct IlbmHostPage {
    int32_t pageNumber;          /* 1 to pageCount */
    int32_t pageCount;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;        /* of the decoded rows: 1 to 8 colour numbers, 24 colour */
    int32_t formatId;            /* 111 a single page, 112 a CAT container */
    int32_t colourKind;          /* FLT_COLOUR_MAPPED, _DIRECT or _FIXED (no colour map) */
    char compressionName[32];    /* "Run Length", "No Compression", "Run Length + HAM6 ", ... */
    int32_t planes;              /* as stored: 6 for a HAM6 page */
    int32_t masking;             /* 0 none, 1 mask plane, 2 transparent colour, 3 lasso */
    int32_t transparentColour;   /* of the bitmap header */
    int32_t xAspect, yAspect;    /* the shape of a pixel, width : height (0 unknown) */
    int32_t hasDisplayMode;
    uint32_t displayMode;        /* the CAMG word */
    int32_t ham;                 /* 1 a HAM page */
    int32_t extraHalfBrite;      /* 1 shown as extra-half-brite */
    int32_t indexed;             /* 1: shown through a palette of 2^bitsPerPixel colours */
    int32_t transparent;         /* colour number shown transparent, or -1 */
    int32_t hasAlpha;            /* some pixels may be shown transparent */
    uint64_t ignoredBytes;       /* bytes after the picture, left out */
    int32_t cycleFrames;         /* frames of its colour cycling, one whole period (0: none
                                    turns); see IlbmHostDecodeFrame */
    int32_t cycleComplete;       /* 1: they make the whole period; 0: cut short at 3600
                                    frames or 300 seconds */
} IlbmHostPage;

/* How IlbmHostDecode lays out the pixels. */
enum {
    ILBM_HOST_INDEXED = 1,  /* one colour number a pixel (indexed pages only) */
    ILBM_HOST_RGB = 3,      /* red, green, blue */
    ILBM_HOST_RGBA = 4      /* red, green, blue, alpha (0 for the transparent colour) */
};

#define ILBM_HOST_IS_LAYOUT(layout) \
    ((layout) == ILBM_HOST_INDEXED || (layout) == ILBM_HOST_RGB || (layout) == ILBM_HOST_RGBA)

/* The size of the first page of a file whose first bytes only may have
 * arrived: FLT_SUCCESS once its bitmap header is there, FLT_ERR_NO_DATA
 * while it may still come, FLT_ERR_FORMAT when the bytes are no IFF file. */
ILBM_HOST_API int32_t IlbmHostPeekSize(int fd, int32_t *width, int32_t *height);

/* Describes page (1 to the page count; 0 the first page) of the file. */
ILBM_HOST_API int32_t IlbmHostDescribe(int fd, int32_t page, IlbmHostPage *out);

/* Called after each row is decoded, with its index; any result other than
 * FLT_SUCCESS stops the decoding with that result. */
typedef int32_t (*IlbmHostRowDone)(int32_t row, void *user);

/* Decodes page into pixels: height rows of stride bytes, each the width
 * pixels in layout. palette, when not null, receives the 256 colours shown
 * (red, green, blue each; black past the page's), for an indexed page.
 * *described, when not null, receives the page's description. rowDone may
 * be null. The pixels of rows not reached on failure are left as they were. */
ILBM_HOST_API int32_t IlbmHostDecode(int fd, int32_t page, int32_t layout, uint8_t *pixels,
                                     size_t stride, uint8_t *palette, IlbmHostPage *described,
                                     IlbmHostRowDone rowDone, void *user);

/* Colour cycling. Frame `frame` (0 to cycleFrames - 1) of the page's
 * cycling, each range turned at its own rate as far as it has by then, as
 * `ilbm decode --cycle` writes it; frame 0 is the page as IlbmHostDecode
 * gives it. The frames play one after another and then again from the
 * first. Arguments as for IlbmHostDecode; FLT_ERR_NOT_SUPPORTED for a frame
 * beyond the page's (any but 0 for a page without cycling). */
ILBM_HOST_API int32_t IlbmHostDecodeFrame(int fd, int32_t page, int32_t frame, int32_t layout,
                                          uint8_t *pixels, size_t stride, uint8_t *palette,
                                          IlbmHostRowDone rowDone, void *user);

/* How long frame `frame` of the page's cycling shows: *delayNum / *delayDen
 * seconds (exact where 16-bit numbers hold it, else to 1/10000 s). */
ILBM_HOST_API int32_t IlbmHostFrameDelay(int fd, int32_t page, int32_t frame, uint16_t *delayNum,
                                         uint16_t *delayDen);

/* The 256 colours (red, green, blue each) an indexed page shows, as
 * IlbmHostDecode would give them, read without decoding more than its first
 * row. */
ILBM_HOST_API int32_t IlbmHostPalette(int fd, int32_t page, uint8_t *palette);

/* A picture to save: width x height pixels, rows of stride bytes. With a
 * palette (paletteCount colours of red, green, blue, at most 256) each pixel
 * is one colour number below paletteCount; otherwise each pixel is channels
 * (3 or 4) bytes, red, green, blue and an alpha that is not saved. */
typedef struct IlbmHostImage {
    int32_t width;
    int32_t height;
    const uint8_t *pixels;
    size_t stride;
    int32_t channels;            /* 3 or 4 without a palette, 1 with one */
    const uint8_t *palette;
    int32_t paletteCount;
} IlbmHostImage;

/* Where IlbmHostSave puts the page. */
enum {
    ILBM_HOST_SAVE_NEW = 0,      /* a new single-page file, replacing any file of that name */
    ILBM_HOST_SAVE_APPEND = 1,   /* the last page of a multi-page file, created when missing */
    ILBM_HOST_SAVE_INSERT = 2,   /* before page `page` of a multi-page file */
    ILBM_HOST_SAVE_REPLACE = 3   /* in place of page `page` */
};

/* Saves image as a page of the file at path: colour-mapped (the palette
 * given, or the picture's own colours, with the fewest planes that hold
 * them) where it has at most 256 colours, else 24 planes; rows compressed
 * with ByteRun1 unless uncompressed is 1. */
ILBM_HOST_API int32_t IlbmHostSave(const char *path, const IlbmHostImage *image, int32_t placement,
                                   int32_t page, int32_t uncompressed);

/* Removes page of a multi-page file (fltDeletePage). */
ILBM_HOST_API int32_t IlbmHostDeletePage(const char *path, int32_t page);

/* The sentence and the name of a result code. Never null. */
ILBM_HOST_API const char *IlbmHostResultText(int32_t code);
ILBM_HOST_API const char *IlbmHostResultName(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* ILBM_HOST_H */
