/*
 * loader.c - a host of the filter module that uses none of its headers. It
 * lays out every record as bytes at the offsets of the interface, takes the
 * entry points from the module by ordinal (Windows: LoadLibrary and
 * GetProcAddress) or by name (Linux: dlopen and dlsym), and drives fltInfo,
 * fltLoad, fltSave (new files, append, insert, replace) and fltDeletePage over
 * the samples and the real-world files.
 *
 * Each outcome is one line of a report: result codes, what fltInfo tells,
 * checksums of the decoded rows and palettes, checksums of the files written.
 * A run passes when every line it gives equals the line of the same name in
 * the expected report, which is what the 64-bit Linux build gives. There the
 * same program is built with LOADER_HEADER_OFFSETS: pointers widen, and the
 * records are laid out as ilbm_filter.h lays them out on that platform.
 *
 *   platform_loader EXPECTED FILTER KERNEL SAMPLES CORPUS SCRATCH REQUIRE
 *   platform_loader --write EXPECTED FILTER KERNEL SAMPLES CORPUS SCRATCH REQUIRE
 *
 * REQUIRE is 1 when a missing real-world file is a failure, 0 when its lines
 * are left out. --write writes the report as the expected one.
 */
#if defined(_WIN32)
#define __USE_MINGW_ANSI_STDIO 1 /* C99 formats in printf */
#endif
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <direct.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define CALL __stdcall
#else
#define CALL
#endif

/* ------------------------------------------------------------------------ */
/* The records                                                              */

#if defined(LOADER_HEADER_OFFSETS)
#include <stddef.h>

#include "ilbm_filter.h"
#define INFO_FILE_HANDLE offsetof(InfoRequest, fileHandle)
#define INFO_FILE_INFO offsetof(InfoRequest, fileInfo)
#define INFO_PAGE offsetof(InfoRequest, pageNumber)
#define INFO_SIZE sizeof(InfoRequest)
#define FILEINFO_FORMAT offsetof(FileInfo, formatId)
#define FILEINFO_WIDTH offsetof(FileInfo, width)
#define FILEINFO_HEIGHT offsetof(FileInfo, height)
#define FILEINFO_BITS offsetof(FileInfo, bitsPerPixel)
#define FILEINFO_IMAGE_SIZE offsetof(FileInfo, imageSize)
#define FILEINFO_COMPRESSION offsetof(FileInfo, compressionName)
#define FILEINFO_ROW_ORDER offsetof(FileInfo, rowOrder)
#define FILEINFO_COLOUR_KIND offsetof(FileInfo, colourKind)
#define FILEINFO_PAGE offsetof(FileInfo, pageNumber)
#define FILEINFO_PAGE_COUNT offsetof(FileInfo, pageCount)
#define FILEINFO_SIZE sizeof(FileInfo)
#define LOAD_FILE_NAME offsetof(LoadRequest, fileName)
#define LOAD_BITMAP offsetof(LoadRequest, bitmap)
#define LOAD_ROW_CALLBACK offsetof(LoadRequest, rowCallback)
#define LOAD_USER_DATA offsetof(LoadRequest, userData)
#define LOAD_CALLBACK_INFO offsetof(LoadRequest, callbackInfo)
#define LOAD_PAGE offsetof(LoadRequest, pageNumber)
#define LOAD_SIZE sizeof(LoadRequest)
#define SAVE_FILE_NAME offsetof(SaveRequest, fileName)
#define SAVE_BITMAP offsetof(SaveRequest, bitmap)
#define SAVE_BITS offsetof(SaveRequest, bitsPerPixel)
#define SAVE_FORMAT offsetof(SaveRequest, formatId)
#define SAVE_FLAGS offsetof(SaveRequest, flags)
#define SAVE_PARAM_A offsetof(SaveRequest, callbackParamA)
#define SAVE_PARAM_B offsetof(SaveRequest, callbackParamB)
#define SAVE_PLACEMENT offsetof(SaveRequest, placementFlags)
#define SAVE_PAGE offsetof(SaveRequest, pageNumber)
#define SAVE_BEGIN offsetof(SaveRequest, beginCallback)
#define SAVE_END offsetof(SaveRequest, endCallback)
#define SAVE_GET_ROW offsetof(SaveRequest, getRowCallback)
#define SAVE_SIZE sizeof(SaveRequest)
#define PAGEREF_FILE_NAME offsetof(PageRef, fileName)
#define PAGEREF_PAGE offsetof(PageRef, pageNumber)
#define PAGEREF_SIZE sizeof(PageRef)
#define BITMAP_WIDTH offsetof(HostBitmap, width)
#define BITMAP_HEIGHT offsetof(HostBitmap, height)
#define BITMAP_BITS offsetof(HostBitmap, bitsPerPixel)
#define BITMAP_ROW_ORDER offsetof(HostBitmap, rowOrder)
#define BITMAP_COLOUR_KIND offsetof(HostBitmap, colourKind)
#define BITMAP_PALETTE offsetof(HostBitmap, palette)
#define BITMAP_PALETTE_COUNT offsetof(HostBitmap, paletteCount)
#else
/* The 32-bit interface: byte offsets from the start of each record. */
#define INFO_FILE_HANDLE 4
#define INFO_FILE_INFO 8
#define INFO_PAGE 524
#define INFO_SIZE 528
#define FILEINFO_FORMAT 4
#define FILEINFO_WIDTH 24
#define FILEINFO_HEIGHT 28
#define FILEINFO_BITS 32
#define FILEINFO_IMAGE_SIZE 40
#define FILEINFO_COMPRESSION 44
#define FILEINFO_ROW_ORDER 64
#define FILEINFO_COLOUR_KIND 68
#define FILEINFO_PAGE 72
#define FILEINFO_PAGE_COUNT 76
#define FILEINFO_SIZE 80
#define LOAD_FILE_NAME 0
#define LOAD_BITMAP 4
#define LOAD_ROW_CALLBACK 12
#define LOAD_USER_DATA 16
#define LOAD_CALLBACK_INFO 88
#define LOAD_PAGE 1780
#define LOAD_SIZE 1784
#define SAVE_FILE_NAME 0
#define SAVE_BITMAP 4
#define SAVE_BITS 8
#define SAVE_FORMAT 12
#define SAVE_FLAGS 16
#define SAVE_PARAM_A 20
#define SAVE_PARAM_B 24
#define SAVE_PLACEMENT 56
#define SAVE_PAGE 64
#define SAVE_BEGIN 1694
#define SAVE_END 1698
#define SAVE_GET_ROW 1702
#define SAVE_SIZE 1706
#define PAGEREF_FILE_NAME 0
#define PAGEREF_PAGE 4
#define PAGEREF_SIZE 8
#define BITMAP_WIDTH 12
#define BITMAP_HEIGHT 16
#define BITMAP_BITS 20
#define BITMAP_ROW_ORDER 48
#define BITMAP_COLOUR_KIND 52
/* The kernel's bitmap record goes on past the interface's fields with the
 * palette the bitmap was handed and its number of entries. */
#define BITMAP_PALETTE 56
#define BITMAP_PALETTE_COUNT 60
#endif

static void Put32(unsigned char *record, size_t offset, uint32_t value) {
    memcpy(record + offset, &value, sizeof value);
}

static uint32_t Get32(const unsigned char *record, size_t offset) {
    uint32_t value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

/* Pointers and the host's pass-through values are pointer-sized. */
static void PutPointer(unsigned char *record, size_t offset, const void *pointer) {
    memcpy(record + offset, &pointer, sizeof pointer);
}

static void *GetPointer(const unsigned char *record, size_t offset) {
    void *pointer;
    memcpy(&pointer, record + offset, sizeof pointer);
    return pointer;
}

static void PutValue(unsigned char *record, size_t offset, intptr_t value) {
    memcpy(record + offset, &value, sizeof value);
}

/* A zeroed record of size bytes; the run ends when memory runs out. */
static unsigned char *NewRecord(size_t size) {
    unsigned char *record = calloc(1, size);
    if (record == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(2);
    }
    return record;
}

/* ------------------------------------------------------------------------ */
/* The module and the kernel                                                */

typedef int32_t(CALL *EntryPoint)(unsigned char *record);
typedef int32_t(CALL *OpenFunction)(const char *name, int32_t access, int32_t permission);
typedef int32_t(CALL *CloseFunction)(int32_t file);
typedef unsigned char *(*CreateBitmapFunction)(int32_t width, int32_t height, int32_t bits,
                                               int32_t withPixels);
typedef void (*DestroyBitmapFunction)(unsigned char *bitmap);

typedef int32_t(CALL *RowCallback)(intptr_t info, unsigned char *bitmap, const uint8_t *row,
                                   uint32_t flags, int32_t index, int32_t lines, intptr_t user);
typedef int32_t(CALL *SaveBeginCallback)(unsigned char *bitmap, intptr_t *context, int32_t bits,
                                         uint32_t *flags, uint8_t **rowBuffer, int32_t lines,
                                         intptr_t paramA, intptr_t paramB, void **palette);
typedef int32_t(CALL *SaveRowCallback)(unsigned char *bitmap, intptr_t context,
                                       uint8_t *rowBuffer, int32_t row, int32_t lines,
                                       uint32_t flags, intptr_t paramA, intptr_t paramB,
                                       void *palette);
typedef int32_t(CALL *SaveEndCallback)(unsigned char *bitmap, intptr_t *context, uint32_t *flags,
                                       uint8_t **rowBuffer, void **palette);

static struct {
    EntryPoint info, load, save, deletePage;
    OpenFunction open;
    CloseFunction close;
    CreateBitmapFunction createBitmap;
    DestroyBitmapFunction destroyBitmap;
} api;

static void Fail(const char *what, const char *detail) {
    fprintf(stderr, "platform_loader: %s: %s\n", what, detail);
    exit(2);
}

#if defined(_WIN32)
/* The function at an ordinal, which must be the function of that name too. */
static FARPROC Export(HMODULE module, const char *library, int ordinal, const char *name) {
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    FARPROC byName = GetProcAddress(module, name);
    if (byOrdinal == NULL) Fail(library, name);
    if (byName != byOrdinal) Fail("not at its ordinal", name);
    return byOrdinal;
}

static void Bind(const char *filterPath, const char *kernelPath) {
    HMODULE filter = LoadLibraryA(filterPath);
    if (filter == NULL) Fail("cannot load", filterPath);
    HMODULE kernel = LoadLibraryA(kernelPath);
    if (kernel == NULL) Fail("cannot load", kernelPath);
    if (Export(filter, filterPath, 1, "DllMain") == NULL) Fail(filterPath, "DllMain");
    api.info = (EntryPoint)(void (*)(void))Export(filter, filterPath, 100, "fltInfo");
    api.load = (EntryPoint)(void (*)(void))Export(filter, filterPath, 101, "fltLoad");
    api.save = (EntryPoint)(void (*)(void))Export(filter, filterPath, 102, "fltSave");
    api.deletePage = (EntryPoint)(void (*)(void))Export(filter, filterPath, 103, "fltDeletePage");
    api.open = (OpenFunction)(void (*)(void))Export(kernel, kernelPath, 189, "HostOpen");
    api.close = (CloseFunction)(void (*)(void))Export(kernel, kernelPath, 188, "HostClose");
    api.createBitmap =
        (CreateBitmapFunction)(void (*)(void))Export(kernel, kernelPath, 300, "BrontalCreateBitmap");
    api.destroyBitmap = (DestroyBitmapFunction)(void (*)(void))Export(kernel, kernelPath, 301,
                                                                      "BrontalDestroyBitmap");
}

static void MakeFolder(const char *path) { _mkdir(path); }
#else
static void *Export(void *library, const char *path, const char *name) {
    void *function = dlsym(library, name);
    if (function == NULL) Fail(path, name);
    return function;
}

static void Bind(const char *filterPath, const char *kernelPath) {
    void *filter = dlopen(filterPath, RTLD_NOW | RTLD_LOCAL);
    if (filter == NULL) Fail("cannot load", dlerror());
    void *kernel = dlopen(kernelPath, RTLD_NOW | RTLD_LOCAL);
    if (kernel == NULL) Fail("cannot load", dlerror());
    /* Function pointers from the data pointers that dlsym hands out. */
#define TAKE(field, library, path, name)                       \
    do {                                                       \
        void *function = Export(library, path, name);          \
        memcpy(&api.field, &function, sizeof api.field);       \
    } while (0)
    TAKE(info, filter, filterPath, "fltInfo");
    TAKE(load, filter, filterPath, "fltLoad");
    TAKE(save, filter, filterPath, "fltSave");
    TAKE(deletePage, filter, filterPath, "fltDeletePage");
    Export(filter, filterPath, "DllMain");
    TAKE(open, kernel, kernelPath, "HostOpen");
    TAKE(close, kernel, kernelPath, "HostClose");
    TAKE(createBitmap, kernel, kernelPath, "BrontalCreateBitmap");
    TAKE(destroyBitmap, kernel, kernelPath, "BrontalDestroyBitmap");
#undef TAKE
}

static void MakeFolder(const char *path) { mkdir(path, 0777); }
#endif

/* ------------------------------------------------------------------------ */
/* Checksums and the report                                                 */

static uint64_t Fnv(uint64_t hash, const void *bytes, size_t count) {
    const unsigned char *p = bytes;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}

#define FNV_START 0xcbf29ce484222325ull

/* Size and checksum of a whole file; "missing" when it cannot be read. */
static void DescribeFile(const char *path, char *out, size_t size) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(out, size, "missing");
        return;
    }
    uint64_t hash = FNV_START;
    long total = 0;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        hash = Fnv(hash, buffer, n);
        total += (long)n;
    }
    fclose(file);
    snprintf(out, size, "%ld bytes %016llx", total, (unsigned long long)hash);
}

static char **lines;
static size_t lineCount, lineRoom;

static void Report(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void Report(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (lineCount == lineRoom) {
        lineRoom = lineRoom ? 2 * lineRoom : 256;
        lines = realloc(lines, lineRoom * sizeof *lines);
        if (lines == NULL) Fail("report", "out of memory");
    }
    lines[lineCount] = malloc(strlen(line) + 1);
    if (lines[lineCount] == NULL) Fail("report", "out of memory");
    strcpy(lines[lineCount++], line);
}

/* ------------------------------------------------------------------------ */
/* The operations                                                           */

typedef struct Page {
    int32_t result;
    int32_t width, height, bits;
    size_t rowBytes;
    uint8_t *pixels;           /* height rows of rowBytes bytes */
    uint8_t palette[256 * 4];  /* blue, green, red, 0 */
    int32_t paletteCount;
} Page;

static size_t PackedRowBytes(int32_t width, int32_t bits) {
    return (((size_t)width * (size_t)bits + 31) >> 3) & ~(size_t)3;
}

/* fltInfo on page pageNumber of the open file; the page count, or 0. */
static uint32_t Info(const char *label, const char *path, uint32_t pageNumber) {
    const int32_t file = api.open(path, 0x8000, 0x100);
    if (file < 0) {
        Report("info %s page %u: cannot open", label, pageNumber);
        return 0;
    }
    unsigned char *request = NewRecord(INFO_SIZE);
    unsigned char *info = NewRecord(FILEINFO_SIZE);
    Put32(request, INFO_FILE_HANDLE, (uint32_t)file);
    PutPointer(request, INFO_FILE_INFO, info);
    Put32(request, INFO_PAGE, pageNumber);
    const int32_t result = api.info(request);
    api.close(file);
    char name[21];
    memcpy(name, info + FILEINFO_COMPRESSION, 20);
    name[20] = 0;
    Report("info %s page %u: result %d format %d %dx%d bits %d image %u \"%s\" order %d "
           "colours %d page %u of %u",
           label, pageNumber, result, (int32_t)Get32(info, FILEINFO_FORMAT),
           (int32_t)Get32(info, FILEINFO_WIDTH), (int32_t)Get32(info, FILEINFO_HEIGHT),
           (int32_t)Get32(info, FILEINFO_BITS), Get32(info, FILEINFO_IMAGE_SIZE), name,
           (int32_t)Get32(info, FILEINFO_ROW_ORDER), (int32_t)Get32(info, FILEINFO_COLOUR_KIND),
           Get32(info, FILEINFO_PAGE), Get32(info, FILEINFO_PAGE_COUNT));
    const uint32_t count = result == 1 ? Get32(info, FILEINFO_PAGE_COUNT) : 0;
    free(request);
    free(info);
    return count;
}

/* What the row callback sees of one load. */
typedef struct RowSink {
    Page *page;
    unsigned char *bitmap;
    int32_t rows;
    int32_t faults; /* rows out of order, wrong flags or wrong pass-through values */
} RowSink;

#define CALLBACK_INFO ((intptr_t)0x5eed)

static int32_t CALL TakeRow(intptr_t info, unsigned char *bitmap, const uint8_t *row,
                            uint32_t flags, int32_t index, int32_t lines, intptr_t user) {
    RowSink *sink = (RowSink *)user;
    Page *page = sink->page;
    uint32_t expected = 0x3;
    if (index == 0) expected |= 0x4;
    if (index == page->height - 1) expected |= 0x8;
    if (info != CALLBACK_INFO || bitmap != sink->bitmap || flags != expected ||
        index != sink->rows || lines != 1 || index >= page->height) {
        ++sink->faults;
        return 1;
    }
    memcpy(page->pixels + (size_t)index * page->rowBytes, row, page->rowBytes);
    ++sink->rows;
    return 1;
}

/* Checksum of the pixels of a page: the bits of each row's pixels, without
 * the padding behind them. */
static uint64_t PixelSum(const Page *page) {
    const size_t bits = (size_t)page->width * (size_t)page->bits;
    const size_t whole = bits / 8;
    const unsigned rest = (unsigned)(bits % 8);
    uint64_t hash = FNV_START;
    for (int32_t y = 0; y < page->height; ++y) {
        const uint8_t *row = page->pixels + (size_t)y * page->rowBytes;
        hash = Fnv(hash, row, whole);
        if (rest) {
            const uint8_t last = (uint8_t)(row[whole] & (0xFF << (8 - rest)));
            hash = Fnv(hash, &last, 1);
        }
    }
    return hash;
}

/* A load request of the file's first page into the bitmap, the rows to the
 * sink. */
static unsigned char *NewLoadRequest(const char *path, unsigned char *bitmap, RowSink *sink) {
    unsigned char *request = NewRecord(LOAD_SIZE);
    PutPointer(request, LOAD_FILE_NAME, path);
    PutPointer(request, LOAD_BITMAP, bitmap);
    const RowCallback take = TakeRow;
    memcpy(request + LOAD_ROW_CALLBACK, &take, sizeof take);
    PutValue(request, LOAD_USER_DATA, (intptr_t)sink);
    PutValue(request, LOAD_CALLBACK_INFO, CALLBACK_INFO);
    return request;
}

/* fltLoad of one page, whose size fltInfo told; the page keeps the rows and
 * the palette for saving. */
static void Load(const char *label, const char *path, int32_t pageNumber, Page *page) {
    memset(page, 0, sizeof *page);
    const int32_t file = api.open(path, 0x8000, 0x100);
    unsigned char *info = NewRecord(FILEINFO_SIZE);
    unsigned char *ask = NewRecord(INFO_SIZE);
    Put32(ask, INFO_FILE_HANDLE, (uint32_t)file);
    PutPointer(ask, INFO_FILE_INFO, info);
    Put32(ask, INFO_PAGE, (uint32_t)pageNumber);
    const int32_t described = file >= 0 ? api.info(ask) : -1;
    if (file >= 0) api.close(file);
    page->width = (int32_t)Get32(info, FILEINFO_WIDTH);
    page->height = (int32_t)Get32(info, FILEINFO_HEIGHT);
    page->bits = (int32_t)Get32(info, FILEINFO_BITS);
    free(info);
    free(ask);
    if (described != 1) {
        page->result = described;
        return;
    }

    page->rowBytes = PackedRowBytes(page->width, page->bits);
    page->pixels = calloc((size_t)page->height * page->rowBytes + 1, 1);
    unsigned char *bitmap = api.createBitmap(page->width, page->height, page->bits, 0);
    if (page->pixels == NULL || bitmap == NULL) Fail(label, "no room for the page");
    RowSink sink = {page, bitmap, 0, 0};
    unsigned char *request = NewLoadRequest(path, bitmap, &sink);
    Put32(request, LOAD_PAGE, (uint32_t)pageNumber);
    page->result = api.load(request);

    const unsigned char *palette = GetPointer(bitmap, BITMAP_PALETTE);
    page->paletteCount = (int32_t)Get32(bitmap, BITMAP_PALETTE_COUNT);
    if (palette != NULL && page->paletteCount > 0 && page->paletteCount <= 256)
        memcpy(page->palette, palette, (size_t)page->paletteCount * 4);
    Report("load %s page %d: result %d rows %d faults %d pixels %016llx order %d colours %d "
           "palette %d %016llx",
           label, pageNumber, page->result, sink.rows, sink.faults,
           (unsigned long long)PixelSum(page), (int32_t)Get32(bitmap, BITMAP_ROW_ORDER),
           (int32_t)Get32(bitmap, BITMAP_COLOUR_KIND), page->paletteCount,
           (unsigned long long)Fnv(FNV_START, page->palette, (size_t)page->paletteCount * 4));
    api.destroyBitmap(bitmap);
    free(request);
}

/* fltLoad of a file that is refused before a row is read. */
static void LoadRefused(const char *label, const char *path) {
    unsigned char *bitmap = api.createBitmap(1, 1, 8, 0);
    if (bitmap == NULL) Fail(label, "no bitmap");
    Page page;
    memset(&page, 0, sizeof page);
    RowSink sink = {&page, bitmap, 0, 0};
    unsigned char *request = NewLoadRequest(path, bitmap, &sink);
    Report("load %s: result %d rows %d", label, api.load(request), sink.rows);
    api.destroyBitmap(bitmap);
    free(request);
}

/* What the save callbacks hand the module. */
typedef struct SaveSource {
    const Page *page;
    unsigned char *bitmap;
    uint8_t *rowBuffer;
    uint8_t *paletteBlock; /* entries from byte 8 on */
    int32_t faults;
} SaveSource;

static int32_t CALL BeginSave(unsigned char *bitmap, intptr_t *context, int32_t bits,
                              uint32_t *flags, uint8_t **rowBuffer, int32_t lines, intptr_t paramA,
                              intptr_t paramB, void **palette) {
    SaveSource *source = (SaveSource *)paramA;
    (void)flags;
    if (bitmap != source->bitmap || bits != source->page->bits || lines != 1 ||
        paramB != CALLBACK_INFO || *context != 0 || *rowBuffer != NULL || *palette != NULL)
        ++source->faults;
    source->rowBuffer = malloc(source->page->rowBytes + 1);
    source->paletteBlock = calloc(1, 8 + 256 * 4);
    if (source->rowBuffer == NULL || source->paletteBlock == NULL) return -1;
    memcpy(source->paletteBlock + 8, source->page->palette, sizeof source->page->palette);
    *context = (intptr_t)source;
    *rowBuffer = source->rowBuffer;
    *palette = bits <= 8 ? source->paletteBlock : NULL;
    return 1;
}

static int32_t CALL GiveRow(unsigned char *bitmap, intptr_t context, uint8_t *rowBuffer,
                            int32_t row, int32_t lines, uint32_t flags, intptr_t paramA,
                            intptr_t paramB, void *palette) {
    SaveSource *source = (SaveSource *)context;
    (void)flags;
    (void)palette;
    if (bitmap != source->bitmap || paramA != context || paramB != CALLBACK_INFO ||
        rowBuffer != source->rowBuffer || lines != 1 || row < 0 || row >= source->page->height) {
        ++source->faults;
        return -1;
    }
    memcpy(rowBuffer, source->page->pixels + (size_t)row * source->page->rowBytes,
           source->page->rowBytes);
    return 1;
}

static int32_t CALL EndSave(unsigned char *bitmap, intptr_t *context, uint32_t *flags,
                            uint8_t **rowBuffer, void **palette) {
    SaveSource *source = (SaveSource *)*context;
    (void)bitmap;
    (void)flags;
    (void)palette;
    if (source != NULL) {
        free(source->rowBuffer);
        free(source->paletteBlock);
        source->rowBuffer = NULL;
        source->paletteBlock = NULL;
    }
    *rowBuffer = NULL;
    return 1;
}

/* fltSave of a loaded page; the report names the file written. */
static void Save(const char *label, const Page *page, const char *path, int32_t formatId,
                 uint32_t placement, int32_t pageNumber) {
    unsigned char *bitmap = api.createBitmap(page->width, page->height, page->bits, 0);
    if (bitmap == NULL) Fail(label, "no bitmap");
    SaveSource source = {page, bitmap, NULL, NULL, 0};
    unsigned char *request = NewRecord(SAVE_SIZE);
    PutPointer(request, SAVE_FILE_NAME, path);
    PutPointer(request, SAVE_BITMAP, bitmap);
    Put32(request, SAVE_BITS, (uint32_t)page->bits);
    Put32(request, SAVE_FORMAT, (uint32_t)formatId);
    Put32(request, SAVE_FLAGS, 0);
    PutValue(request, SAVE_PARAM_A, (intptr_t)&source);
    PutValue(request, SAVE_PARAM_B, CALLBACK_INFO);
    Put32(request, SAVE_PLACEMENT, placement);
    Put32(request, SAVE_PAGE, (uint32_t)pageNumber);
    const SaveBeginCallback begin = BeginSave;
    const SaveEndCallback end = EndSave;
    const SaveRowCallback give = GiveRow;
    memcpy(request + SAVE_BEGIN, &begin, sizeof begin);
    memcpy(request + SAVE_END, &end, sizeof end);
    memcpy(request + SAVE_GET_ROW, &give, sizeof give);
    const int32_t result = api.save(request);
    char file[64];
    DescribeFile(path, file, sizeof file);
    Report("save %s: result %d flags 0x%x faults %d order %d file %s", label, result,
           Get32(request, SAVE_FLAGS), source.faults, (int32_t)Get32(bitmap, BITMAP_ROW_ORDER),
           file);
    api.destroyBitmap(bitmap);
    free(request);
}

static int32_t DeletePage(const char *label, const char *path, int32_t pageNumber) {
    unsigned char *ref = NewRecord(PAGEREF_SIZE);
    PutPointer(ref, PAGEREF_FILE_NAME, path);
    Put32(ref, PAGEREF_PAGE, (uint32_t)pageNumber);
    const int32_t result = api.deletePage(ref);
    char file[64];
    DescribeFile(path, file, sizeof file);
    Report("delete %s page %d: result %d file %s", label, pageNumber, result, file);
    free(ref);
    return result;
}

/* ------------------------------------------------------------------------ */
/* The run                                                                  */

static char *Join(const char *folder, const char *name) {
    char *path = malloc(strlen(folder) + strlen(name) + 2);
    if (path == NULL) Fail("path", "out of memory");
    sprintf(path, "%s/%s", folder, name);
    return path;
}

static int Readable(const char *path) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) return 0;
    fclose(file);
    return 1;
}

/* Every page of a file: described, loaded, and each saved alone, compressed
 * and not, and loaded back. */
static void EveryPage(const char *name, const char *path, const char *scratch) {
    const uint32_t count = Info(name, path, 1);
    for (uint32_t p = 1; p <= count; ++p) {
        char label[160];
        if (p > 1) Info(name, path, p);
        Page page;
        Load(name, path, (int32_t)p, &page);
        if (page.result == 1) {
            for (int i = 0; i < 2; ++i) {
                const int32_t format = i == 0 ? 111 : 303;
                char *copy = Join(scratch, "single.iff");
                snprintf(label, sizeof label, "%s page %u as %d", name, p, format);
                Save(label, &page, copy, format, 0, 0);
                snprintf(label, sizeof label, "%s page %u saved as %d", name, p, format);
                Page back;
                Load(label, copy, 1, &back);
                free(back.pixels);
                remove(copy);
                free(copy);
            }
        }
        free(page.pixels);
    }
}

/* A multi-page file made of the samples' pages: created, appended to, a
 * page inserted, one replaced, pages deleted down to the last one. */
static void Album(const char *samples, const char *scratch) {
    static const struct {
        const char *file;
        int32_t page;
    } sources[] = {{"gradient8.iff", 1}, {"direct24.iff", 1}, {"ham6.iff", 1},
                   {"pages2.iff", 1},    {"pages2.iff", 2}};
    Page pages[5];
    for (int i = 0; i < 5; ++i) {
        char *path = Join(samples, sources[i].file);
        char label[96];
        snprintf(label, sizeof label, "%s for the album", sources[i].file);
        Load(label, path, sources[i].page, &pages[i]);
        free(path);
    }
    char *album = Join(scratch, "album.iff");
    remove(album);
    Save("album: new file with gradient8", &pages[0], album, 112, 0, 0);
    Save("album: direct24 appended", &pages[1], album, 112, 0, 0);
    Save("album: pages2 page 2 appended uncompressed", &pages[4], album, 304, 0, 0);
    Save("album: ham6 inserted before page 2", &pages[2], album, 112, 0x800, 2);
    Save("album: pages2 page 1 in place of page 1", &pages[3], album, 304, 0x400, 1);
    Save("album: direct24 inserted before page 99", &pages[1], album, 112, 0x800, 99);
    Save("album: gradient8 in place of the last page", &pages[0], album, 112, 0x400, -1);
    const uint32_t count = Info("album", album, 1);
    for (uint32_t p = 1; p <= count; ++p) {
        if (p > 1) Info("album", album, p);
        Page page;
        Load("album", album, (int32_t)p, &page);
        free(page.pixels);
    }
    Info("album", album, 99);
    DeletePage("album", album, 3);
    DeletePage("album", album, 99);
    DeletePage("album", album, 0);
    /* Down to the only page, which stays. */
    for (int n = 0; n < 10 && DeletePage("album", album, 1) == 1; ++n) {
    }
    Info("album", album, 1);

    /* Refusals. */
    char *missing = Join(scratch, "missing.iff");
    LoadRefused("a missing file", missing);
    LoadRefused("no file name", NULL);
    char *single = Join(scratch, "single-page.iff");
    Save("a single-page file", &pages[3], single, 111, 0, 0);
    DeletePage("a single-page file", single, 1);
    Save("a save with format 5", &pages[3], single, 5, 0, 0);
    remove(single);
    remove(album);
    free(single);
    free(missing);
    free(album);
    for (int i = 0; i < 5; ++i) free(pages[i].pixels);
}

static const char *const kSamples[] = {"direct24.iff", "gradient8.iff", "ham6.iff", "pages2.iff"};
static const char *const kCorpus[] = {
    "amiga_lagoon.iff", "clipper.iff",  "enterprise.iff", "fashion.iff",    "glass.iff",
    "ilbm8lores.iff",   "king_tut.iff", "next_gen.iff",   "porsche930.iff", "ref.iff",
    "room.iff",         "rt32.iff",     "rt64.iff",       "spock.iff",      "starflight.iff",
    "stone_circle.lbm", "tng.iff",      "tos.iff",        "worldmap.iff"};

static void FreeLines(char **list, size_t count) {
    for (size_t i = 0; i < count; ++i) free(list[i]);
    free(list);
}

/* The name of a line: what comes before its first colon. */
static size_t KeyLength(const char *line) {
    const char *colon = strchr(line, ':');
    return colon ? (size_t)(colon - line) : strlen(line);
}

int main(int argc, char **argv) {
    int write = argc > 1 && strcmp(argv[1], "--write") == 0;
    if (argc != 8 + write) {
        fprintf(stderr, "usage: %s [--write] EXPECTED FILTER KERNEL SAMPLES CORPUS SCRATCH "
                        "REQUIRE\n", argv[0]);
        return 2;
    }
    char **arg = argv + 1 + write;
    const char *expectedPath = arg[0], *samples = arg[3], *corpus = arg[4], *scratch = arg[5];
    const int require = strcmp(arg[6], "1") == 0;
    Bind(arg[1], arg[2]);
    MakeFolder(scratch);

    int missing = 0;
    for (size_t i = 0; i < sizeof kSamples / sizeof *kSamples; ++i) {
        char *path = Join(samples, kSamples[i]);
        if (!Readable(path)) Fail("missing sample", path);
        EveryPage(kSamples[i], path, scratch);
        free(path);
    }
    for (size_t i = 0; i < sizeof kCorpus / sizeof *kCorpus; ++i) {
        char *path = Join(corpus, kCorpus[i]);
        if (Readable(path)) {
            EveryPage(kCorpus[i], path, scratch);
        } else {
            fprintf(stderr, "%s: missing, its lines are left out\n", path);
            ++missing;
        }
        free(path);
    }
    Album(samples, scratch);

    if (write) {
        FILE *out = fopen(expectedPath, "w");
        if (out == NULL) Fail("cannot write", expectedPath);
        for (size_t i = 0; i < lineCount; ++i) fprintf(out, "%s\n", lines[i]);
        fclose(out);
        printf("%zu lines written to %s\n", lineCount, expectedPath);
        FreeLines(lines, lineCount);
        return missing ? 1 : 0;
    }

    FILE *in = fopen(expectedPath, "r");
    if (in == NULL) Fail("cannot read", expectedPath);
    char **expected = NULL;
    size_t expectedCount = 0;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, in) != NULL) {
        buffer[strcspn(buffer, "\r\n")] = 0;
        expected = realloc(expected, (expectedCount + 1) * sizeof *expected);
        if (expected == NULL) Fail("expected report", "out of memory");
        expected[expectedCount] = malloc(strlen(buffer) + 1);
        if (expected[expectedCount] == NULL) Fail("expected report", "out of memory");
        strcpy(expected[expectedCount++], buffer);
    }
    fclose(in);

    /* Every line given must be expected, in the same order as the expected
     * lines of the same name. */
    size_t next = 0, same = 0, differ = 0;
    for (size_t i = 0; i < lineCount; ++i) {
        const size_t key = KeyLength(lines[i]);
        size_t j = next;
        while (j < expectedCount &&
               !(KeyLength(expected[j]) == key && strncmp(expected[j], lines[i], key) == 0))
            ++j;
        if (j == expectedCount) {
            printf("unexpected: %s\n", lines[i]);
            ++differ;
            continue;
        }
        next = j + 1;
        if (strcmp(expected[j], lines[i]) == 0) {
            ++same;
        } else {
            printf("differs:\n  expected %s\n  got      %s\n", expected[j], lines[i]);
            ++differ;
        }
    }
    if (missing == 0 && same + differ != expectedCount)
        printf("%zu expected lines were not given\n", expectedCount - same - differ),
            ++differ;
    printf("%zu lines as expected, %zu differ; %d real-world files missing\n", same, differ,
           missing);
    FreeLines(lines, lineCount);
    FreeLines(expected, expectedCount);
    if (missing && require) return 1;
    return differ ? 1 : 0;
}
