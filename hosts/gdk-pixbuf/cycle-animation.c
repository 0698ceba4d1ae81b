/*
 * cycle-animation.c - a page's colour cycling as a GdkPixbufAnimation.
 *
 * The frames are those of `ilbm decode --cycle`: one whole period of the
 * page's ranges, each turning at its own rate, a frame beginning whenever
 * some range steps. Their delays are read once, as the moments at which
 * each frame ends (in microseconds from the start of the period, so that
 * rounding never adds up over a loop); an iterator finds the frame of a
 * moment from them and decodes it when it is asked for its pixbuf. Only
 * frame 0 and the frame an iterator shows are kept in memory, whatever the
 * number of frames.
 */
#define _GNU_SOURCE
#include "cycle-animation.h"

#include <fcntl.h>
#include <math.h>
#include <unistd.h>

typedef struct {
    GdkPixbufAnimation parent;
    int fd;             /* the animation's own descriptor of the file */
    int32_t page;
    int width, height;
    gboolean alpha;
    gboolean loading;   /* frame 0 is still being filled */
    int32_t frames;
    gint64 *ends;       /* frame k ends ends[k] microseconds into the period */
    GdkPixbuf *first;   /* frame 0 */
} IlbmCycleAnimation;

typedef struct {
    GdkPixbufAnimationClass parent;
} IlbmCycleAnimationClass;

typedef struct {
    GdkPixbufAnimationIter parent;
    IlbmCycleAnimation *animation;  /* a reference */
    gint64 start;       /* microseconds, as GTimeVal counts them */
    gint64 position;    /* microseconds into the period */
    int32_t frame;
    GdkPixbuf *shown;   /* frame shownFrame, once decoded; never frame 0 */
    int32_t shownFrame;
} IlbmCycleIter;

typedef struct {
    GdkPixbufAnimationIterClass parent;
} IlbmCycleIterClass;

G_DEFINE_TYPE(IlbmCycleAnimation, IlbmCycleAnimation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(IlbmCycleIter, IlbmCycleIter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

#define CYCLE_ANIMATION(o) ((IlbmCycleAnimation *)(o))
#define CYCLE_ITER(o) ((IlbmCycleIter *)(o))

static gint64 Period(const IlbmCycleAnimation *a) {
    const gint64 end = a->ends[a->frames - 1];
    return end > 0 ? end : 1;
}

/* ---------------------------------------------------------------- iterator */

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static gint64 Microseconds(const GTimeVal *t) {
    return t == NULL ? g_get_real_time() : (gint64)t->tv_sec * G_USEC_PER_SEC + t->tv_usec;
}

static gboolean IterAdvance(GdkPixbufAnimationIter *base, const GTimeVal *now) {
    IlbmCycleIter *it = CYCLE_ITER(base);
    const IlbmCycleAnimation *a = it->animation;
    gint64 elapsed = Microseconds(now) - it->start;
    if (elapsed < 0) {  /* the clock went back: start again from there */
        it->start += elapsed;
        elapsed = 0;
    }
    it->position = elapsed % Period(a);
    /* The first frame that ends after the moment. */
    int32_t low = 0, high = a->frames - 1;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (a->ends[middle] > it->position)
            high = middle;
        else
            low = middle + 1;
    }
    const gboolean changed = low != it->frame;
    it->frame = low;
    return changed;
}
G_GNUC_END_IGNORE_DEPRECATIONS

static int IterDelay(GdkPixbufAnimationIter *base) {
    const IlbmCycleIter *it = CYCLE_ITER(base);
    const gint64 left = it->animation->ends[it->frame] - it->position;
    return left <= 1000 ? 1 : (int)((left + 999) / 1000);
}

static GdkPixbuf *IterPixbuf(GdkPixbufAnimationIter *base) {
    IlbmCycleIter *it = CYCLE_ITER(base);
    const IlbmCycleAnimation *a = it->animation;
    if (it->frame == 0 || a->loading) return a->first;
    if (it->shown != NULL && it->shownFrame == it->frame) return it->shown;
    /* A new pixbuf for each frame: one a caller still holds stays as it was. */
    GdkPixbuf *frame = gdk_pixbuf_new(GDK_COLORSPACE_RGB, a->alpha, 8, a->width, a->height);
    if (frame == NULL) return it->shown != NULL ? it->shown : a->first;
    const int32_t result = IlbmHostDecodeFrame(
        a->fd, a->page, it->frame, a->alpha ? ILBM_HOST_RGBA : ILBM_HOST_RGB,
        gdk_pixbuf_get_pixels(frame), (size_t)gdk_pixbuf_get_rowstride(frame), NULL, NULL, NULL);
    if (result != FLT_SUCCESS) {  /* frame 0 decoded, so this is rare: memory */
        g_object_unref(frame);
        return it->shown != NULL ? it->shown : a->first;
    }
    if (it->shown != NULL) g_object_unref(it->shown);
    it->shown = frame;
    it->shownFrame = it->frame;
    return frame;
}

static gboolean IterLoading(GdkPixbufAnimationIter *base) {
    const IlbmCycleIter *it = CYCLE_ITER(base);
    return it->animation->loading && it->frame == 0;
}

static void IterFinalize(GObject *object) {
    IlbmCycleIter *it = CYCLE_ITER(object);
    if (it->shown != NULL) g_object_unref(it->shown);
    g_object_unref(it->animation);
    G_OBJECT_CLASS(IlbmCycleIter_parent_class)->finalize(object);
}

static void IlbmCycleIter_class_init(IlbmCycleIterClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = IterFinalize;
    GdkPixbufAnimationIterClass *iter = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
    iter->get_delay_time = IterDelay;
    iter->get_pixbuf = IterPixbuf;
    iter->on_currently_loading_frame = IterLoading;
    iter->advance = IterAdvance;
}

static void IlbmCycleIter_init(IlbmCycleIter *it) { (void)it; }

/* --------------------------------------------------------------- animation */

static gboolean AnimationIsStatic(GdkPixbufAnimation *base) {
    (void)base;
    return FALSE;
}

static GdkPixbuf *AnimationStaticImage(GdkPixbufAnimation *base) {
    return CYCLE_ANIMATION(base)->first;
}

static void AnimationSize(GdkPixbufAnimation *base, int *width, int *height) {
    const IlbmCycleAnimation *a = CYCLE_ANIMATION(base);
    if (width != NULL) *width = a->width;
    if (height != NULL) *height = a->height;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static GdkPixbufAnimationIter *AnimationIter(GdkPixbufAnimation *base, const GTimeVal *start) {
    IlbmCycleIter *it = g_object_new(IlbmCycleIter_get_type(), NULL);
    it->animation = g_object_ref(CYCLE_ANIMATION(base));
    it->start = Microseconds(start);
    it->position = 0;
    it->frame = 0;
    it->shownFrame = -1;
    return GDK_PIXBUF_ANIMATION_ITER(it);
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void AnimationFinalize(GObject *object) {
    IlbmCycleAnimation *a = CYCLE_ANIMATION(object);
    if (a->first != NULL) g_object_unref(a->first);
    if (a->fd >= 0) close(a->fd);
    g_free(a->ends);
    G_OBJECT_CLASS(IlbmCycleAnimation_parent_class)->finalize(object);
}

static void IlbmCycleAnimation_class_init(IlbmCycleAnimationClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = AnimationFinalize;
    GdkPixbufAnimationClass *animation = GDK_PIXBUF_ANIMATION_CLASS(klass);
    animation->is_static_image = AnimationIsStatic;
    animation->get_static_image = AnimationStaticImage;
    animation->get_size = AnimationSize;
    animation->get_iter = AnimationIter;
}

static void IlbmCycleAnimation_init(IlbmCycleAnimation *a) { a->fd = -1; }

GdkPixbufAnimation *IlbmCycleAnimationNew(int fd, const IlbmHostPage *page, GdkPixbuf *first,
                                          int32_t *failure) {
    *failure = FLT_SUCCESS;
    if (page->cycleFrames < 1) {
        *failure = FLT_ERR_NOT_SUPPORTED;
        return NULL;
    }
    IlbmCycleAnimation *a = g_object_new(IlbmCycleAnimation_get_type(), NULL);
    a->page = page->pageNumber;
    a->width = gdk_pixbuf_get_width(first);
    a->height = gdk_pixbuf_get_height(first);
    a->alpha = gdk_pixbuf_get_has_alpha(first);
    a->first = g_object_ref(first);
    a->frames = page->cycleFrames;
    a->ends = g_new(gint64, (gsize)a->frames);
    double seconds = 0;  /* exact enough: 3600 frames lose no microsecond */
    for (int32_t k = 0; k < a->frames && *failure == FLT_SUCCESS; ++k) {
        uint16_t num = 0, den = 1;
        *failure = IlbmHostFrameDelay(fd, a->page, k, &num, &den);
        seconds += den == 0 ? 0 : (double)num / den;
        a->ends[k] = (gint64)llround(seconds * G_USEC_PER_SEC);
    }
    if (*failure == FLT_SUCCESS) {
        a->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (a->fd < 0) *failure = FLT_ERR_OPEN_READ;
    }
    if (*failure != FLT_SUCCESS) {
        g_object_unref(a);
        return NULL;
    }
    return GDK_PIXBUF_ANIMATION(a);
}

void IlbmCycleAnimationSetLoading(GdkPixbufAnimation *animation, gboolean loading) {
    CYCLE_ANIMATION(animation)->loading = loading;
}
