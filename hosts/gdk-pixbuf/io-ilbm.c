/*
 * io-ilbm.c - the gdk-pixbuf loader of IFF pictures (libpixbufloader-ilbm.so).
 *
 * Loading is incremental: the bytes are gathered in a memory file
 * (memfd_create, so nothing is written to disk), the size is reported as soon
 * as the bitmap header has arrived, and when the last byte is in, the first
 * page is decoded row by row into the pixbuf through libilbmhost, which shows
 * it as the `ilbm` command does (alpha where the page marks a transparent
 * colour). A page whose colours cycle becomes an animation of the frames
 * `ilbm decode --cycle` writes (cycle-animation.c), whose still image is its
 * first frame, the page as stored; every other page is a still picture.
 * Every failure becomes a GError carrying the library's sentence.
 *
 * Saving writes one page: colour-mapped where the pixbuf has at most 256
 * colours, else 24 planes; alpha is not kept. The option "compression" is
 * "byterun1" (the default) or "none".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmodule.h>

#include "cycle-animation.h"
#include "ilbm_host.h"

/* The bitmap header comes first in every file that has one: past this many
 * bytes without it, the size waits for the last byte. */
#define PEEK_LIMIT 65536

typedef struct {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    int fd;               /* the memory file the bytes are gathered in */
    size_t gathered;
    gboolean sizeTold;
    gboolean sizeOnly;    /* the size callback asked for no pixels */
    GdkPixbuf *pixbuf;
} IlbmContext;

static void SetError(GError **error, int32_t code) {
    GdkPixbufError kind = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    if (code == FLT_ERR_NO_MEMORY || code == FLT_ERR_NO_WORK_BUFFER)
        kind = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    else if (code == FLT_ERR_NOT_SUPPORTED || code == FLT_ERR_BITS_PER_PIXEL)
        kind = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    else if (code == FLT_ERR_OPEN_READ || code == FLT_ERR_READ || code == FLT_ERR_WRITE ||
             code == FLT_ERR_OPEN || code == FLT_ERR_SEEK)
        kind = GDK_PIXBUF_ERROR_FAILED;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, kind, IlbmHostResultText(code));
}

static gboolean SystemError(GError **error, const char *what) {
    const int saved = errno;
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "%s: %s", what,
                g_strerror(saved));
    return FALSE;
}

static gboolean WriteAll(int fd, const guchar *bytes, size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return FALSE;
        bytes += put;
        count -= (size_t)put;
    }
    return TRUE;
}

/* Tells the size once; a size of 0 from the caller means it wants no pixels. */
static void TellSize(IlbmContext *context, int32_t width, int32_t height) {
    if (context->sizeTold) return;
    context->sizeTold = TRUE;
    gint w = width, h = height;
    if (context->sizeFunc != NULL) (*context->sizeFunc)(&w, &h, context->userData);
    if (w == 0 || h == 0) context->sizeOnly = TRUE;
}

static gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc,
                          GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData,
                          GError **error) {
    const int fd = memfd_create("ilbm-loader", MFD_CLOEXEC);
    if (fd < 0) {
        SystemError(error, "no memory file for the picture's bytes");
        return NULL;
    }
    IlbmContext *context = g_new0(IlbmContext, 1);
    context->sizeFunc = sizeFunc;
    context->preparedFunc = preparedFunc;
    context->updatedFunc = updatedFunc;
    context->userData = userData;
    context->fd = fd;
    return context;
}

static gboolean LoadIncrement(gpointer data, const guchar *bytes, guint size, GError **error) {
    IlbmContext *context = data;
    if (!WriteAll(context->fd, bytes, size))
        return SystemError(error, "the picture's bytes could not be gathered");
    const size_t before = context->gathered;
    context->gathered += size;
    if (!context->sizeTold && before < PEEK_LIMIT) {
        int32_t width = 0, height = 0;
        const int32_t result = IlbmHostPeekSize(context->fd, &width, &height);
        if (result == FLT_SUCCESS) {
            TellSize(context, width, height);
        } else if (result != FLT_ERR_NO_DATA) {
            SetError(error, result);
            return FALSE;
        }
    }
    return TRUE;
}

static int32_t RowDone(int32_t row, void *data) {
    IlbmContext *context = data;
    if (context->updatedFunc != NULL)
        (*context->updatedFunc)(context->pixbuf, 0, row, gdk_pixbuf_get_width(context->pixbuf), 1,
                                context->userData);
    return FLT_SUCCESS;
}

static gboolean Decode(IlbmContext *context, GError **error) {
    IlbmHostPage page;
    int32_t result = IlbmHostDescribe(context->fd, 1, &page);
    if (result != FLT_SUCCESS) {
        SetError(error, result);
        return FALSE;
    }
    TellSize(context, page.width, page.height);
    if (context->sizeOnly) return TRUE;
    const gboolean alpha = page.hasAlpha != 0;
    context->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, page.width, page.height);
    if (context->pixbuf == NULL) {
        SetError(error, FLT_ERR_NO_MEMORY);
        return FALSE;
    }
    GdkPixbufAnimation *animation = NULL;
    if (page.cycleFrames > 1) {
        animation = IlbmCycleAnimationNew(context->fd, &page, context->pixbuf, &result);
        if (animation == NULL) {
            SetError(error, result);
            return FALSE;
        }
        IlbmCycleAnimationSetLoading(animation, TRUE);
    }
    /* Not cleared: every row is written before it is reported updated, and
     * the pages of a large pixbuf are only touched as rows arrive. */
    if (context->preparedFunc != NULL)
        (*context->preparedFunc)(context->pixbuf, animation, context->userData);
    result = IlbmHostDecode(context->fd, 1, alpha ? ILBM_HOST_RGBA : ILBM_HOST_RGB,
                            gdk_pixbuf_get_pixels(context->pixbuf),
                            (size_t)gdk_pixbuf_get_rowstride(context->pixbuf), NULL, NULL,
                            RowDone, context);
    if (animation != NULL) {
        IlbmCycleAnimationSetLoading(animation, FALSE);
        g_object_unref(animation);
    }
    if (result != FLT_SUCCESS) {
        SetError(error, result);
        return FALSE;
    }
    return TRUE;
}

static gboolean StopLoad(gpointer data, GError **error) {
    IlbmContext *context = data;
    const gboolean done = Decode(context, error);
    if (context->pixbuf != NULL) g_object_unref(context->pixbuf);
    close(context->fd);
    g_free(context);
    return done;
}

/* ------------------------------------------------------------------------ */

static gboolean SaveOptionSupported(const gchar *key) { return g_strcmp0(key, "compression") == 0; }

static gboolean SaveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf *pixbuf,
                               gchar **keys, gchar **values, GError **error) {
    int32_t uncompressed = 0;
    for (gsize i = 0; keys != NULL && keys[i] != NULL; ++i) {
        if (!SaveOptionSupported(keys[i])) {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                        "the ILBM saver has no option \"%s\" (it has \"compression\")", keys[i]);
            return FALSE;
        }
        if (g_strcmp0(values[i], "none") == 0) {
            uncompressed = 1;
        } else if (g_strcmp0(values[i], "byterun1") == 0) {
            uncompressed = 0;
        } else {
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                        "compression must be \"byterun1\" or \"none\", not \"%s\"", values[i]);
            return FALSE;
        }
    }
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        SetError(error, FLT_ERR_BITS_PER_PIXEL);
        return FALSE;
    }
    const int fd = memfd_create("ilbm-saver", MFD_CLOEXEC);
    if (fd < 0) return SystemError(error, "no memory file for the picture's bytes");

    IlbmHostImage image;
    memset(&image, 0, sizeof image);
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    image.pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
    image.channels = gdk_pixbuf_get_n_channels(pixbuf);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int32_t result = IlbmHostSave(path, &image, ILBM_HOST_SAVE_NEW, 0, uncompressed);
    if (result != FLT_SUCCESS) {
        close(fd);
        SetError(error, result);
        return FALSE;
    }
    gboolean saved = TRUE;
    guchar buffer[65536];
    for (off_t at = 0; saved;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            saved = SystemError(error, "the saved picture could not be read back");
            break;
        }
        if (got == 0) break;
        saved = (*saveFunc)((const gchar *)buffer, (gsize)got, error, userData);
        at += got;
    }
    close(fd);
    return saved;
}

/* ------------------------------------------------------------------------ */

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) {
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
    module->save_to_callback = SaveToCallback;
    module->is_save_option_supported = SaveOptionSupported;
}

void fill_info(GdkPixbufFormat *info) {
    /* "FORM", four bytes of size (any), the form's type. */
    static GdkPixbufModulePattern signature[] = {
        {(char *)"FORM    ILBM", (char *)"    xxxx    ", 100},
        {(char *)"FORM    PBM ", (char *)"    xxxx    ", 100},
        {(char *)"FORM    ACBM", (char *)"    xxxx    ", 100},
        {(char *)"FORM    RGB8", (char *)"    xxxx    ", 100},
        {(char *)"FORM    RGBN", (char *)"    xxxx    ", 100},
        {(char *)"FORM    DEEP", (char *)"    xxxx    ", 100},
        {(char *)"CAT ", NULL, 50},
        {NULL, NULL, 0}};
    static gchar *mimeTypes[] = {(gchar *)"image/x-ilbm", NULL};
    static gchar *extensions[] = {(gchar *)"iff", (gchar *)"ilbm", (gchar *)"lbm", NULL};
    info->name = (gchar *)"ilbm";
    info->signature = signature;
    info->domain = NULL;
    info->description = (gchar *)"IFF ILBM picture";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar *)"";
}
