/*
 * ilbm_picture.h - every kind of IFF picture page decoded row by row, as
 * the display showed it.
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

/* The sentence that says what a result code of this library means. */
ILBM_PICTURE_API const char *IlbmPictureResultText(int32_t result);

#ifdef __cplusplus
}
#endif

#endif /* ILBM_PICTURE_H */
