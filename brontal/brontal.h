/*
 * brontal.h - the host kernel Brontal: the host services of
 * host/host_services.h on POSIX, plus what a host program needs around them
 * (bitmaps, the words for result codes).
 */
#ifndef BRONTAL_H
#define BRONTAL_H

#include "ilbm_filter.h"
#include "host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A bitmap of width x height pixels of bitsPerPixel bits, row order 1. With
 * withPixels it holds its rows (rowBytes each, 4-byte aligned), else only its
 * description and palette. Null when memory runs out or a value is out of
 * range. */
HostBitmap *BrontalCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel,
                                int32_t withPixels);
void BrontalDestroyBitmap(HostBitmap *bitmap);

/* The name of a result code ("FLT_ERR_FORMAT") and a sentence that says what
 * it means ("the file is not a valid or usable ILBM file"). Unknown codes
 * give "unknown result code" texts; neither is ever null. */
const char *BrontalResultName(int32_t code);
const char *BrontalResultText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* BRONTAL_H */
