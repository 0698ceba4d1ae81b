/*
 * brontal.h - the host kernel Brontal: the host services of
 * host/host_services.h on POSIX, plus what a host program needs around them
 * (bitmaps, the words for result codes).
 *
 * How the POSIX services behave where host_services.h leaves room:
 * - A handle is a descriptor opened with close-on-exec; the file name goes to
 *   open(2) as it stands. Opening for reading only with HOST_OPEN_TRUNCATE is
 *   refused (-1) instead of cutting a file the caller only meant to read.
 * - HostClose gives 0, or -1 for a handle that was not open.
 * - Files span at most 2^31 - 1 bytes: a seek beyond fails with -1 and leaves
 *   the position alone, and a write stops there as on a full disk (short, or
 *   -1 when not one byte fits).
 * - A regular file keeps its position in the handle's record, not in the
 *   descriptor, and small reads are served from a block of the file that the
 *   handle read earlier: seeks with origin 0 or 1 and most reads cost no
 *   system call. Writes are never held back: each reaches the file before
 *   HostWrite returns, and a short or failed write is reported by the call
 *   that made it. A handle sees everything written and cut through itself;
 *   bytes changed through another handle or process may stay unseen by it
 *   where it has read them already. Use the handle with these services
 *   alone (lseek or read on the descriptor do not move its position). Other
 *   descriptors, such as pipes, are used as they stand.
 * - HostAlloc(0) and HostAllocPalette(0) give a block that can be freed.
 * - HostSetBitmapPalette and HostSetBitmapOrder give -9 (FLT_ERR_FORMAT) for a
 *   null bitmap; the palette service also for a negative count or a null
 *   palette of more than 0 entries, and -1 when the copy cannot be made, the
 *   old palette then staying in place.
 */
#ifndef BRONTAL_H
#define BRONTAL_H

#include <stddef.h>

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

/* The number of bytes asked for when block was given out by HostAlloc or
 * HostAllocPalette (0 for a null block). block must be the start of such a
 * live block: a host uses it on the buffers the module hands it, such as
 * the row of fltLoad's row callback, to read no further than they reach. */
size_t BrontalBlockSize(const void *block);

/* The name of a result code ("FLT_ERR_FORMAT") and a sentence that says what
 * it means ("the file is not a valid or usable ILBM file"). Unknown codes
 * give "unknown result code" texts; neither is ever null. */
const char *BrontalResultName(int32_t code);
const char *BrontalResultText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* BRONTAL_H */
