// picture_api.cpp - the C API of the picture library: options, the memory
// forms, and a sentence for every result. Nothing leaves it as an exception.
#include "ilbm_picture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "page_model.h"
#include "picture_pieces.h"

namespace {

const IlbmPictureOptions kDefaults = ILBM_PICTURE_DEFAULTS;

// Runs work, turning a failed allocation into FLT_ERR_NO_MEMORY.
template <typename Work>
int32_t Guarded(Work &&work) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    } catch (...) {
        return FLT_ERR_FORMAT;
    }
}

// A descriptor of an anonymous file in memory holding the bytes, or -1.
int MemoryFile(const void *data, size_t size) {
    if (data == nullptr && size != 0) return -1;
    const int fd = memfd_create("ilbm-picture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            close(fd);
            return -1;
        }
        done += size_t(put);
    }
    return fd;
}

// The page model for these options: BuildPageModel's, turned to the frame
// of the cycling timeline the options ask for.
int32_t BuildModel(int fd, const picture::PageTable &table, const IlbmPictureOptions &o,
                   picture::PageModel *model) {
    if (o.cycleFrame < 0 || (o.cycleFrame > 0 && o.cycleStep != 0)) return FLT_ERR_NOT_SUPPORTED;
    const int32_t result = picture::BuildPageModel(fd, table, o, model);
    if (result != FLT_SUCCESS) return result;
    return picture::ShowCycleFrame(fd, model, o.cycleFrame);
}

}  // namespace

// What one walk found of every page of a file.
struct IlbmPictureFile {
    int fd = -1;
    picture::PageTable table;
};

extern "C" {

int32_t IlbmPictureOpen(int fd, IlbmPictureFile **file) {
    if (file == nullptr) return FLT_ERR_NOT_SUPPORTED;
    *file = nullptr;
    return Guarded([&] {
        auto opened = std::make_unique<IlbmPictureFile>();
        opened->fd = fd;
        const int32_t walked = picture::ReadPageTable(fd, 0, &opened->table);
        if (walked == FLT_ERR_NO_MEMORY) return walked;
        *file = opened.release();
        return int32_t(FLT_SUCCESS);
    });
}

void IlbmPictureClose(IlbmPictureFile *file) { delete file; }

int32_t IlbmPictureDescribePage(const IlbmPictureFile *file, const IlbmPictureOptions *options,
                                IlbmPictureInfo *info) {
    if (file == nullptr || info == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions &o = options != nullptr ? *options : kDefaults;
    return Guarded([&] {
        auto model = std::make_unique<picture::PageModel>();
        const int32_t result = BuildModel(file->fd, file->table, o, model.get());
        *info = model->info;
        return result;
    });
}

int32_t IlbmPictureDecodePage(const IlbmPictureFile *file, const IlbmPictureOptions *options,
                              IlbmRowCallback rowCallback, void *userData,
                              IlbmDecodeReport *report) {
    IlbmDecodeReport ignored;
    IlbmDecodeReport &r = report != nullptr ? *report : ignored;
    r = IlbmDecodeReport{0, -1, FLT_SUCCESS};
    if (file == nullptr || rowCallback == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions &o = options != nullptr ? *options : kDefaults;
    return Guarded([&] {
        auto model = std::make_unique<picture::PageModel>();
        const int32_t result = BuildModel(file->fd, file->table, o, model.get());
        if (result != FLT_SUCCESS) return result;
        return picture::DecodePage(file->fd, *model, o, rowCallback, userData, &r);
    });
}

int32_t IlbmPictureDescribe(int fd, const IlbmPictureOptions *options, IlbmPictureInfo *info) {
    if (info == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions &o = options != nullptr ? *options : kDefaults;
    return Guarded([&] {
        picture::PageTable table;
        picture::ReadPageTable(fd, 0, &table);
        auto model = std::make_unique<picture::PageModel>();
        const int32_t result = BuildModel(fd, table, o, model.get());
        *info = model->info;
        return result;
    });
}

int32_t IlbmPictureDecode(int fd, const IlbmPictureOptions *options, IlbmRowCallback rowCallback,
                          void *userData, IlbmDecodeReport *report) {
    IlbmDecodeReport ignored;
    IlbmDecodeReport &r = report != nullptr ? *report : ignored;
    r = IlbmDecodeReport{0, -1, FLT_SUCCESS};
    if (rowCallback == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions &o = options != nullptr ? *options : kDefaults;
    return Guarded([&] {
        // The walk ends with the page: the rest of the file is not read.
        picture::PageTable table;
        picture::ReadPageTable(fd, o.page, &table);
        auto model = std::make_unique<picture::PageModel>();
        const int32_t result = BuildModel(fd, table, o, model.get());
        if (result != FLT_SUCCESS) return result;
        return picture::DecodePage(fd, *model, o, rowCallback, userData, &r);
    });
}

int32_t IlbmPictureDescribeMemory(const void *data, size_t size,
                                  const IlbmPictureOptions *options, IlbmPictureInfo *info) {
    const int fd = MemoryFile(data, size);
    if (fd < 0) return FLT_ERR_NO_MEMORY;
    const int32_t result = IlbmPictureDescribe(fd, options, info);
    close(fd);
    return result;
}

int32_t IlbmPictureDecodeMemory(const void *data, size_t size, const IlbmPictureOptions *options,
                                IlbmRowCallback rowCallback, void *userData,
                                IlbmDecodeReport *report) {
    const int fd = MemoryFile(data, size);
    if (fd < 0) return FLT_ERR_NO_MEMORY;
    const int32_t result = IlbmPictureDecode(fd, options, rowCallback, userData, report);
    close(fd);
    return result;
}

const char *IlbmPictureKindName(int32_t kind) {
    switch (kind) {
        case ILBM_KIND_ILBM: return "ILBM";
        case ILBM_KIND_PBM: return "PBM";
        case ILBM_KIND_ACBM: return "ACBM";
        case ILBM_KIND_RGB8: return "RGB8";
        case ILBM_KIND_RGBN: return "RGBN";
        case ILBM_KIND_DEEP: return "DEEP";
        default: return "unknown";
    }
}

const char *IlbmPictureResultText(int32_t result) {
    switch (result) {
        case FLT_SUCCESS: return "the page was decoded whole";
        case ILBM_PICTURE_DAMAGED:
            return "the pixel data is damaged: the rows from the damaged one on are colour 0";
        case FLT_ERR_NO_MEMORY: return "there is not enough memory to decode the page";
        case FLT_ERR_NO_WORK_BUFFER: return "there is not enough memory for a work buffer";
        case FLT_ERR_SEEK: return "a position in the file cannot be reached";
        case FLT_ERR_WRITE: return "the output cannot be written";
        case FLT_ERR_READ: return "the file cannot be read";
        case FLT_ERR_NO_FILE_NAME: return "no file was named";
        case FLT_ERR_FORMAT:
            return "the file is not an IFF picture, or its pixel data is damaged";
        case FLT_ERR_OPEN_READ: return "the file cannot be opened for reading";
        case FLT_ERR_RANGE: return "the picture is wider or higher than 64000 pixels";
        case FLT_ERR_OPEN: return "the file cannot be opened";
        case FLT_ERR_NO_DATA: return "the pixel data ends before the last row";
        case FLT_ERR_NOT_SUPPORTED:
            return "the page is of a kind, or the request asks for a layout, that the library does not decode";
        case FLT_ERR_BITS_PER_PIXEL: return "the page has a number of planes that cannot be decoded";
        case FLT_ERR_DATA_OVERRUN: return "a run of the compressed pixel data reaches past the data";
        case FLT_ERR_NO_PAGES: return "the file holds no picture";
        case FLT_ERR_PAGE_NOT_FOUND: return "the file has no such page";
        case FLT_ERR_ONLY_PAGE: return "the page is the file's only page";
        default: return "unknown result code";
    }
}

}  // extern "C"
