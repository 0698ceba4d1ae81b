// save_picture.cpp - a picture of RGB or colour-numbered pixels saved as an
// ILBM page through the module's fltSave.
//
// A picture with a palette keeps it and its colour numbers. Any other
// picture of at most 256 colours gets an exact colour map of its colours, in
// the order they first appear, and the fewest planes that hold them; more
// colours give 24 planes. A new single-page file is written beside its name
// and renamed over it once complete, so that a failed save leaves an
// existing file as it was; pages are added to a container in place, where
// the module leaves it as it was when the save fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "brontal.h"
#include "colour_table.h"
#include "ilbm_host.h"

namespace {

struct SaveJob {
    const IlbmHostImage *image = nullptr;
    int32_t bits = 0;
    ilbmcli::ColourTable table;             // the picture's colours, without a palette
    std::vector<uint8_t> paletteBlock;      // 8 bytes, then 2^bits entries
    std::vector<uint8_t> row;
};

int32_t FewestBits(size_t colours) {
    int32_t bits = 1;
    while ((size_t(1) << bits) < colours) ++bits;
    return bits;
}

// Chooses the depth and the colour map. FLT_ERR_RANGE for a picture that
// does not describe itself properly.
int32_t Plan(SaveJob *job) {
    const IlbmHostImage &image = *job->image;
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr)
        return FLT_ERR_RANGE;
    std::vector<PaletteEntry> colours;
    if (image.palette != nullptr) {
        if (image.channels != 1 || image.paletteCount < 1 || image.paletteCount > 256 ||
            image.stride < size_t(image.width))
            return FLT_ERR_RANGE;
        for (int32_t i = 0; i < image.paletteCount; ++i) {
            const uint8_t *c = image.palette + 3 * i;
            colours.push_back(PaletteEntry{c[2], c[1], c[0], 0});
        }
    } else {
        if ((image.channels != 3 && image.channels != 4) ||
            image.stride < size_t(image.width) * size_t(image.channels))
            return FLT_ERR_RANGE;
        ilbmcli::ClearColours(&job->table);
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t *p = image.pixels + size_t(y) * image.stride;
            bool full = false;
            for (int32_t x = 0; x < image.width; ++x, p += image.channels) {
                const uint32_t rgb = ilbmcli::ColourAt(p);
                if (ilbmcli::FindColour(job->table, rgb) != ilbmcli::ColourTable::kAbsent)
                    continue;
                if (!ilbmcli::AddColour(&job->table, rgb, uint8_t(colours.size()))) {
                    full = true;
                    break;
                }
                colours.push_back(PaletteEntry{p[2], p[1], p[0], 0});
            }
            if (full) {
                colours.clear();
                job->bits = 24;
                return FLT_SUCCESS;
            }
        }
    }
    job->bits = FewestBits(colours.size());
    colours.resize(size_t(1) << job->bits, PaletteEntry{});
    job->paletteBlock.assign(FLT_PALETTE_BLOCK_ENTRIES + 4 * colours.size(), 0);
    std::memcpy(job->paletteBlock.data() + FLT_PALETTE_BLOCK_ENTRIES, colours.data(),
                4 * colours.size());
    return FLT_SUCCESS;
}

int32_t FLTAPI SaveBegin(HostBitmap *, FltHostValue *saveContext, int32_t bitsPerPixel,
                         uint32_t *, uint8_t **rowBuffer, int32_t lines, FltHostValue paramA,
                         FltHostValue, void **palette) {
    auto *job = reinterpret_cast<SaveJob *>(paramA);
    *saveContext = paramA;
    if (bitsPerPixel != job->bits || lines != 1) return FLT_ERR_BITS_PER_PIXEL;
    try {
        job->row.assign(((size_t(job->image->width) * size_t(job->bits) + 31) >> 3) & ~size_t(3),
                        0);
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    }
    *rowBuffer = job->row.data();
    *palette = job->bits <= 8 ? job->paletteBlock.data() : nullptr;
    return FLT_SUCCESS;
}

int32_t FLTAPI SaveRow(HostBitmap *, FltHostValue saveContext, uint8_t *rowBuffer,
                       int32_t rowIndex, int32_t lines, uint32_t, FltHostValue, FltHostValue,
                       void *) {
    auto *job = reinterpret_cast<SaveJob *>(saveContext);
    const IlbmHostImage &image = *job->image;
    if (lines != 1 || rowBuffer != job->row.data() || rowIndex < 0 || rowIndex >= image.height)
        return FLT_ERR_FORMAT;
    const uint8_t *p = image.pixels + size_t(rowIndex) * image.stride;
    const size_t width = size_t(image.width);
    if (job->bits == 24) {
        for (size_t x = 0; x < width; ++x, p += image.channels) {
            rowBuffer[3 * x] = p[2];
            rowBuffer[3 * x + 1] = p[1];
            rowBuffer[3 * x + 2] = p[0];
        }
        return FLT_SUCCESS;
    }
    std::memset(rowBuffer, 0, job->row.size());
    const uint32_t bits = uint32_t(job->bits);
    uint64_t bit = 0;
    for (size_t x = 0; x < width; ++x, bit += bits) {
        uint32_t number;
        if (image.palette != nullptr) {
            number = p[x];
            if (int32_t(number) >= image.paletteCount) return FLT_ERR_RANGE;
        } else {
            number = ilbmcli::FindColour(job->table, ilbmcli::ColourAt(p + x * size_t(image.channels)));
            if (number == ilbmcli::ColourTable::kAbsent) return FLT_ERR_FORMAT;
        }
        // The number's bits, most significant first, from bit `bit` on.
        const size_t at = size_t(bit >> 3);
        const uint32_t shifted = number << (16 - bit % 8 - bits);
        rowBuffer[at] |= uint8_t(shifted >> 8);
        if (bit % 8 + bits > 8) rowBuffer[at + 1] |= uint8_t(shifted);
    }
    return FLT_SUCCESS;
}

int32_t FLTAPI SaveEnd(HostBitmap *, FltHostValue *, uint32_t *, uint8_t **rowBuffer,
                       void **palette) {
    *rowBuffer = nullptr;
    *palette = nullptr;
    return FLT_SUCCESS;
}

int32_t RunSave(const char *path, SaveJob *job, int32_t placement, int32_t page,
                int32_t uncompressed) {
    const bool multi = placement != ILBM_HOST_SAVE_NEW;
    HostBitmap *bitmap =
        BrontalCreateBitmap(job->image->width, job->image->height, job->bits, 0);
    if (bitmap == nullptr) return FLT_ERR_NO_MEMORY;
    SaveRequest request{};
    request.fileName = path;
    request.bitmap = bitmap;
    request.bitsPerPixel = job->bits;
    request.formatId = multi ? (uncompressed ? FLT_FORMAT_ILBM_RAW_MULTI : FLT_FORMAT_ILBM_MULTI)
                             : (uncompressed ? FLT_FORMAT_ILBM_RAW : FLT_FORMAT_ILBM);
    request.callbackParamA = reinterpret_cast<FltHostValue>(job);
    if (placement == ILBM_HOST_SAVE_INSERT) request.placementFlags = FLT_PLACE_INSERT;
    if (placement == ILBM_HOST_SAVE_REPLACE) request.placementFlags = FLT_PLACE_REPLACE;
    // Appending with 0, not 1: with 1 and no placement the module would
    // write a page into any existing file without looking at it.
    request.pageNumber = placement == ILBM_HOST_SAVE_APPEND ? 0 : page;
    request.beginCallback = SaveBegin;
    request.getRowCallback = SaveRow;
    request.endCallback = SaveEnd;
    const int32_t result = fltSave(&request);
    BrontalDestroyBitmap(bitmap);
    return result;
}

// A new file beside path, or "" when path is no regular file to be
// replaced (a link, a device, a memory file's /proc name) and is written as
// it stands. *mode is what the file gets once complete: the replaced file's
// permissions, or those a new file gets.
std::string TemporaryBeside(const std::string &path, mode_t *mode) {
    struct stat st {};
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return "";
    std::string name = path + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    if (exists) {
        *mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        *mode = 0666 & ~mask;
    }
    return name;
}

}  // namespace

extern "C" {

int32_t IlbmHostSave(const char *path, const IlbmHostImage *image, int32_t placement,
                     int32_t page, int32_t uncompressed) {
    if (path == nullptr) return FLT_ERR_NO_FILE_NAME;
    if (image == nullptr || placement < ILBM_HOST_SAVE_NEW || placement > ILBM_HOST_SAVE_REPLACE)
        return FLT_ERR_NOT_SUPPORTED;
    if ((placement == ILBM_HOST_SAVE_INSERT || placement == ILBM_HOST_SAVE_REPLACE) && page < 1)
        return FLT_ERR_PAGE_NOT_FOUND;
    try {
        SaveJob job;
        job.image = image;
        int32_t result = Plan(&job);
        if (result != FLT_SUCCESS) return result;
        if (placement != ILBM_HOST_SAVE_NEW) return RunSave(path, &job, placement, page, uncompressed);

        mode_t mode = 0;
        const std::string temporary = TemporaryBeside(path, &mode);
        if (temporary.empty()) return RunSave(path, &job, placement, page, uncompressed);
        result = RunSave(temporary.c_str(), &job, placement, page, uncompressed);
        if (result == FLT_SUCCESS &&
            (chmod(temporary.c_str(), mode) != 0 || rename(temporary.c_str(), path) != 0))
            result = FLT_ERR_WRITE;
        if (result != FLT_SUCCESS) unlink(temporary.c_str());
        return result;
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    }
}

int32_t IlbmHostDeletePage(const char *path, int32_t page) {
    if (path == nullptr) return FLT_ERR_NO_FILE_NAME;
    PageRef ref{path, page};
    return fltDeletePage(&ref);
}

}  // extern "C"
