/*
 * host_services.h - the services of the host kernel that the filter module
 * calls. The module has no file, memory, palette or bitmap code of its own:
 * every such action goes through one of these functions. A host provides
 * them; the POSIX kernel in brontal/ is ours, and a test host can link its
 * own in its place.
 *
 * Arguments and results are 32-bit; handles, offsets and counts are signed.
 * File offsets are limited to 0 .. 2^31 - 1.
 */
#ifndef HOST_SERVICES_H
#define HOST_SERVICES_H

#include "ilbm_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Access flags of HostOpen. */
enum {
    HOST_OPEN_READ_WRITE = 0x0002, /* else read only */
    HOST_OPEN_CREATE = 0x0100,     /* create when missing */
    HOST_OPEN_TRUNCATE = 0x0200,   /* cut to length 0 */
    HOST_OPEN_BINARY = 0x8000      /* bytes without text translation */
};

/* Permission argument of HostOpen, used when a file is created. */
enum {
    HOST_PERMIT_WRITE = 0x80,
    HOST_PERMIT_READ = 0x100
};

/* Seek origins. */
enum {
    HOST_SEEK_SET = 0,
    HOST_SEEK_CUR = 1,
    HOST_SEEK_END = 2
};

/* Files. HostOpen gives a handle >= 0, or -1. HostRead gives the bytes read:
 * fewer at the end of the file, 0 when nothing is left, -1 on error.
 * HostWrite gives the bytes written; a count of 0 makes the current position
 * the end of the file. HostSeek gives the new position, or -1; a position
 * past the end is allowed, and a write there lengthens the file. */
HostFile FLTAPI HostOpen(const char *fileName, int32_t access, int32_t permission);
int32_t FLTAPI HostClose(HostFile file);
int32_t FLTAPI HostRead(HostFile file, void *buffer, int32_t count);
int32_t FLTAPI HostWrite(HostFile file, const void *buffer, int32_t count);
int32_t FLTAPI HostSeek(HostFile file, int32_t offset, int32_t origin);

/* Memory. HostAlloc gives a block or null; HostFree takes a block of
 * HostAlloc, never null. */
void *FLTAPI HostAlloc(int32_t size);
void FLTAPI HostFree(void *block);

/* Palettes. HostAllocPalette takes a size in bytes, 4 per entry.
 * HostGetFixedPalette(bits) gives 2^bits entries of an even grey ramp, owned
 * by the caller. HostFreePalette releases what either of them returned. */
PaletteEntry *FLTAPI HostAllocPalette(int32_t size);
PaletteEntry *FLTAPI HostGetFixedPalette(int32_t bits);
int32_t FLTAPI HostFreePalette(PaletteEntry *palette);

/* Bitmaps. HostSetBitmapPalette hands a palette (or null with 0 entries) to
 * a bitmap, which keeps its own copy; it returns 1 or a result code.
 * HostSetBitmapOrder changes the order in which the bitmap holds its rows
 * and stores the order at offset 48. */
int32_t FLTAPI HostSetBitmapPalette(HostBitmap *bitmap, const PaletteEntry *palette,
                                    int32_t count);
int32_t FLTAPI HostSetBitmapOrder(int32_t zero, HostBitmap *bitmap, int32_t firstField,
                                  int32_t rowOrder);

#ifdef __cplusplus
}
#endif

#endif /* HOST_SERVICES_H */
