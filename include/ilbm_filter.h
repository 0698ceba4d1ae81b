/*
 * ilbm_filter.h - public interface of the IFF ILBM filter module.
 *
 * An imaging host loads the module and calls its four entry points, each with
 * a pointer to a record that the host owns:
 *
 *   fltInfo        describe one page of an open file           (InfoRequest)
 *   fltLoad        decode one page into a host bitmap, by rows  (LoadRequest)
 *   fltSave        encode a host bitmap as one page, by rows    (SaveRequest)
 *   fltDeletePage  remove one page of a multi-page file         (PageRef)
 *
 * Every entry point returns a signed 32-bit result: FLT_SUCCESS (1), a
 * negative FLT_ERR_ code, or a value that one of the host's callbacks
 * returned. The module keeps nothing between calls.
 *
 * Record layout. On a 32-bit platform every field sits at the byte offset
 * given in its comment; the gaps between fields are reserved and never read.
 * On a 64-bit platform pointers widen, and the values that only carry the
 * host's own data through to its callbacks (FltHostValue) are pointer-sized,
 * so a 64-bit host can pass a pointer there. All other fields are 32 bits on
 * both.
 */
#ifndef ILBM_FILTER_H
#define ILBM_FILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the entry points, the host services and the host's
 * callbacks: on 32-bit Windows the called function removes its arguments. */
#if defined(_WIN32) && !defined(_WIN64)
#define FLTAPI __stdcall
#else
#define FLTAPI
#endif

/* A value of the host's that the filter only passes on. */
typedef intptr_t FltHostValue;

/* Host file handle: >= 0 when valid, -1 on failure. */
typedef int32_t HostFile;

/* ------------------------------------------------------------------------ */
/* Result codes                                                             */

enum {
    FLT_SUCCESS = 1,
    FLT_ERR_NO_MEMORY = -1,
    FLT_ERR_NO_WORK_BUFFER = -3,
    FLT_ERR_SEEK = -4,
    FLT_ERR_WRITE = -5,
    FLT_ERR_READ = -7,
    FLT_ERR_NO_FILE_NAME = -8,
    FLT_ERR_FORMAT = -9,
    FLT_ERR_OPEN_READ = -10,
    FLT_ERR_RANGE = -11,
    FLT_ERR_OPEN = -14,
    FLT_ERR_NO_DATA = -15,
    FLT_ERR_NOT_SUPPORTED = -16,
    FLT_ERR_BITS_PER_PIXEL = -27,
    FLT_ERR_DATA_OVERRUN = -37,
    FLT_ERR_NO_PAGES = -144,
    FLT_ERR_PAGE_NOT_FOUND = -310,
    FLT_ERR_ONLY_PAGE = -311
};

/* Format ids. Reading reports 111 or 112 whatever the compression. */
enum {
    FLT_FORMAT_ILBM = 111,           /* single page, ByteRun1 rows */
    FLT_FORMAT_ILBM_MULTI = 112,     /* CAT container, ByteRun1 rows */
    FLT_FORMAT_ILBM_RAW = 303,       /* single page, uncompressed rows */
    FLT_FORMAT_ILBM_RAW_MULTI = 304  /* CAT container, uncompressed rows */
};

/* Colour kinds reported for a page. */
enum {
    FLT_COLOUR_MAPPED = 0,  /* colour numbers into the page's CMAP; also HAM with a CMAP */
    FLT_COLOUR_DIRECT = 1,  /* 24 planes of direct colour */
    FLT_COLOUR_FIXED = 2    /* no CMAP: the host's fixed palette */
};

/* Flags of the load row callback. FLT_ROW_ALWAYS (the bits 0x1 and 0x2) is
 * set on every row the module delivers; the interface's hosts expect both
 * bits, and this module gives them no meaning of its own, so a host need not
 * test them. FLT_ROW_FIRST marks row 0 and FLT_ROW_LAST row height - 1: the
 * rows of a three-row page come with 7, 3 and 11, a one-row page's with 15. */
enum {
    FLT_ROW_ALWAYS = 0x1 | 0x2,
    FLT_ROW_FIRST = 0x4,
    FLT_ROW_LAST = 0x8
};

/* SaveRequest.flags and SaveRequest.placementFlags. */
enum {
    FLT_SAVE_NO_PLACEMENT = 0x4,   /* flags: leave the page where it was written */
    FLT_SAVE_24_BITS = 0x1000,     /* flags: set by fltSave for a 24-bit page */
    FLT_PLACE_REPLACE = 0x400,     /* placementFlags: replace page pageNumber */
    FLT_PLACE_INSERT = 0x800       /* placementFlags: insert before page pageNumber */
};

/* ------------------------------------------------------------------------ */
/* Palettes and the host bitmap                                             */

/* One palette entry as the host services take it. */
typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t zero;
} PaletteEntry;

/* The palette block a host hands to fltSave: its entries begin at byte 8. */
#define FLT_PALETTE_BLOCK_ENTRIES 8

/* Bytes of one packed row of pixels, as fltLoad delivers rows and fltSave
 * takes them: width pixels of bitsPerPixel bits without gaps, padded to a
 * whole number of 4-byte words. Worked out in 64 bits, so that no width
 * wraps; a row of a page that the module reads always fits 32 bits. */
static inline uint64_t FltPackedRowBytes(uint32_t width, uint32_t bitsPerPixel) {
    return (((uint64_t)width * bitsPerPixel + 31u) >> 3) & ~(uint64_t)3;
}

/* The host's bitmap record. The filter reads and writes only the fields
 * named below at their offsets; the rest belongs to the host. */
typedef struct HostBitmap {
    int32_t handle;          /*  0: the bitmap's first field, passed to HostSetBitmapOrder */
    int32_t reserved4[2];    /*  4 */
    int32_t width;           /* 12: pixels per row */
    int32_t height;          /* 16: rows */
    int32_t bitsPerPixel;    /* 20: 1 to 8 or 24 for saving */
    int32_t reserved24[6];   /* 24 */
    int32_t rowOrder;        /* 48: 1 = row 0 is the top row */
    int32_t colourKind;      /* 52: written by fltLoad */
    /* Host-owned from here on. */
    PaletteEntry *palette;   /* the palette the bitmap was given (a copy) */
    int32_t paletteCount;
    int32_t rowBytes;        /* bytes per row of pixels, when the bitmap holds pixels */
    uint8_t *pixels;         /* height rows of rowBytes bytes, or null */
} HostBitmap;

/* ------------------------------------------------------------------------ */
/* fltInfo                                                                  */

typedef struct FileInfo {
    int32_t reserved0;           /*  0 */
    int32_t formatId;            /*  4 */
    int32_t reserved8[4];        /*  8 */
    int32_t width;               /* 24 */
    int32_t height;              /* 28 */
    int32_t bitsPerPixel;        /* 32 */
    int32_t reserved36;          /* 36 */
    uint32_t imageSize;          /* 40 */
    char compressionName[20];    /* 44 */
    int32_t rowOrder;            /* 64 */
    int32_t colourKind;          /* 68 */
    uint32_t pageNumber;         /* 72 */
    uint32_t pageCount;          /* 76 */
} FileInfo;

typedef struct InfoRequest {
    int32_t reserved0;           /*   0 */
    HostFile fileHandle;         /*   4: open file; seeked, never closed */
    FileInfo *fileInfo;          /*   8 */
    uint8_t reserved12[512];     /*  12 */
    uint32_t pageNumber;         /* 524: 0 and 1 mean the first page */
} InfoRequest;

/* ------------------------------------------------------------------------ */
/* fltLoad                                                                  */

/* Called once per decoded row, top row first. 1 goes on; anything else stops
 * the load and becomes its result. */
typedef int32_t(FLTAPI *FltRowCallback)(FltHostValue callbackInfo, HostBitmap *bitmap,
                                        const uint8_t *row, uint32_t flags, int32_t rowIndex,
                                        int32_t lines, FltHostValue userData);

typedef struct LoadRequest {
    const char *fileName;        /*    0 */
    HostBitmap *bitmap;          /*    4 */
    int32_t reserved8;           /*    8 */
    FltRowCallback rowCallback;  /*   12: required (FLT_ERR_NOT_SUPPORTED when null) */
    FltHostValue userData;       /*   16 */
    uint8_t reserved20[68];      /*   20 */
    FltHostValue callbackInfo;   /*   88 */
    uint8_t reserved92[1688];    /*   92 */
    int32_t pageNumber;          /* 1780: 0 means the first page */
} LoadRequest;

/* ------------------------------------------------------------------------ */
/* fltSave                                                                  */

typedef int32_t(FLTAPI *FltSaveBeginCallback)(HostBitmap *bitmap, FltHostValue *saveContext,
                                              int32_t bitsPerPixel, uint32_t *flags,
                                              uint8_t **rowBuffer, int32_t lines,
                                              FltHostValue callbackParamA,
                                              FltHostValue callbackParamB, void **palette);

typedef int32_t(FLTAPI *FltSaveRowCallback)(HostBitmap *bitmap, FltHostValue saveContext,
                                            uint8_t *rowBuffer, int32_t rowIndex, int32_t lines,
                                            uint32_t flags, FltHostValue callbackParamA,
                                            FltHostValue callbackParamB, void *palette);

typedef int32_t(FLTAPI *FltSaveEndCallback)(HostBitmap *bitmap, FltHostValue *saveContext,
                                            uint32_t *flags, uint8_t **rowBuffer,
                                            void **palette);

#pragma pack(push, 1)
typedef struct SaveRequest {
    const char *fileName;                 /*    0 */
    HostBitmap *bitmap;                   /*    4 */
    int32_t bitsPerPixel;                 /*    8 */
    int32_t formatId;                     /*   12 */
    uint32_t flags;                       /*   16 */
    FltHostValue callbackParamA;          /*   20 */
    FltHostValue callbackParamB;          /*   24 */
    uint8_t reserved28[28];               /*   28 */
    uint32_t placementFlags;              /*   56 */
    int32_t reserved60;                   /*   60 */
    int32_t pageNumber;                   /*   64 */
    uint8_t reserved68[1626];             /*   68 */
    /* The three callbacks are required: a request without one of them is
     * refused with FLT_ERR_NOT_SUPPORTED before anything is touched. */
    FltSaveBeginCallback beginCallback;   /* 1694 */
    FltSaveEndCallback endCallback;       /* 1698 */
    FltSaveRowCallback getRowCallback;    /* 1702 */
} SaveRequest;
#pragma pack(pop)

/* ------------------------------------------------------------------------ */
/* fltDeletePage                                                            */

typedef struct PageRef {
    const char *fileName;        /* 0 */
    int32_t pageNumber;          /* 4: 1-based */
} PageRef;

/* ------------------------------------------------------------------------ */
/* Entry points                                                             */

#if defined(_WIN32)
#define FLT_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define FLT_EXPORT __attribute__((visibility("default")))
#else
#define FLT_EXPORT
#endif

FLT_EXPORT int32_t FLTAPI fltInfo(InfoRequest *request);
FLT_EXPORT int32_t FLTAPI fltLoad(LoadRequest *request);
FLT_EXPORT int32_t FLTAPI fltSave(SaveRequest *request);
FLT_EXPORT int32_t FLTAPI fltDeletePage(PageRef *ref);

#ifdef __cplusplus
}
#endif

#endif /* ILBM_FILTER_H */
