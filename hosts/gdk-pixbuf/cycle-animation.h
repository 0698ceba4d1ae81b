/*
 * cycle-animation.h - a page's colour cycling as a GdkPixbufAnimation that
 * plays its frames, each for its own delay, and then again from the first,
 * for ever.
 */
#ifndef ILBM_CYCLE_ANIMATION_H
#define ILBM_CYCLE_ANIMATION_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "ilbm_host.h"

/* The animation of page `page` of the file open on fd, whose frame 0 is
 * first (the page as IlbmHostDecode gives it; it may still be filling). The
 * animation takes its own descriptor of the file (fd stays the caller's)
 * and a reference to first; the other frames are decoded when an iterator
 * shows them. NULL with *failure set when the frames' delays cannot be
 * read. */
GdkPixbufAnimation *IlbmCycleAnimationNew(int fd, const IlbmHostPage *page, GdkPixbuf *first,
                                          int32_t *failure);

/* Whether frame 0 is still being filled (on_currently_loading_frame). */
void IlbmCycleAnimationSetLoading(GdkPixbufAnimation *animation, gboolean loading);

#endif /* ILBM_CYCLE_ANIMATION_H */
