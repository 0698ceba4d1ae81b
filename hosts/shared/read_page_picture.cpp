// read_page_picture.cpp - a page as a viewer shows it, read through the
// picture library (ilbm_picture.h), which reads every IFF picture kind and
// applies the display rules itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "brontal.h"
#include "ilbm_host.h"
#include "ilbm_picture.h"

namespace {

// The name of the page's compression, in the words fltInfo uses for the
// pages it reads.
void CompressionName(const IlbmPictureInfo &info, char *name, size_t size) {
    const char *base = info.compression == 0   ? "No Compression"
                       : info.compression == 1 ? "Run Length"
                       : info.compression == 2 ? "Vertical Run Length"
                                               : "Run Length (RGB)";
    if ((info.features & ILBM_FEATURE_HAM) != 0)
        std::snprintf(name, size, "%s + HAM%d ", base, int(info.hamPlanes));
    else
        std::snprintf(name, size, "%s", base);
}

IlbmPictureOptions OptionsFor(int32_t page, int32_t layout, int32_t frame = 0) {
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    options.page = page <= 0 ? 1 : page;
    options.layout = layout;
    options.bitsPerChannel = 8;
    options.cycleFrame = frame;
    return options;
}

// The page described with options into a record of its own (it is large);
// *info is left empty when there is no memory for it.
int32_t DescribeWith(int fd, const IlbmPictureOptions &options,
                     std::unique_ptr<IlbmPictureInfo> *info) {
    info->reset(new (std::nothrow) IlbmPictureInfo{});
    if (*info == nullptr) return FLT_ERR_NO_MEMORY;
    return IlbmPictureDescribe(fd, &options, info->get());
}

void Fill(const IlbmPictureInfo &info, IlbmHostPage *out) {
    *out = IlbmHostPage{};
    out->pageNumber = info.pageNumber;
    out->pageCount = info.pageCount;
    out->width = info.width;
    out->height = info.height;
    out->indexed = info.layout == ILBM_LAYOUT_INDEXED;
    out->bitsPerPixel = out->indexed ? std::clamp(info.planes, 1, 8) : 24;
    out->formatId = info.pageCount > 1 ? FLT_FORMAT_ILBM_MULTI : FLT_FORMAT_ILBM;
    out->colourKind = info.paletteCount == 0 ? FLT_COLOUR_DIRECT : FLT_COLOUR_MAPPED;
    CompressionName(info, out->compressionName, sizeof out->compressionName);
    out->planes = info.planes;
    out->masking = info.masking;
    out->transparentColour = info.transparentColour;
    out->xAspect = info.xAspect;
    out->yAspect = info.yAspect;
    out->hasDisplayMode = info.hasDisplayMode;
    out->displayMode = info.displayMode;
    out->ham = (info.features & ILBM_FEATURE_HAM) != 0;
    out->extraHalfBrite = (info.features & ILBM_FEATURE_EXTRA_HALFBRITE) != 0;
    out->hasAlpha = info.hasAlpha;
    out->transparent = -1;
    if (out->indexed && info.hasAlpha) {
        for (int32_t i = 0; i < std::min(info.paletteCount, 256); ++i) {
            if (info.palette[i].alpha == 0) {
                out->transparent = i;
                break;
            }
        }
    }
    out->ignoredBytes = info.trailingBytes;
    out->cycleFrames = info.cycleFrames;
    out->cycleComplete = info.cycleComplete;
}

void TakeColours(const IlbmPictureInfo &info, uint8_t *palette) {
    std::memset(palette, 0, 256 * 3);
    for (int32_t i = 0; i < std::clamp(info.paletteCount, 0, 256); ++i) {
        palette[3 * i] = info.palette[i].red;
        palette[3 * i + 1] = info.palette[i].green;
        palette[3 * i + 2] = info.palette[i].blue;
    }
}

struct DecodeJob {
    int32_t width = 0;
    int32_t height = 0;
    int32_t layout = ILBM_HOST_RGBA;  // what the caller asked for
    int32_t channels = 4;             // of the rows the library gives
    uint8_t *pixels = nullptr;
    size_t stride = 0;
    IlbmHostRowDone rowDone = nullptr;
    void *user = nullptr;
};

int32_t TakeRow(void *userData, int32_t y, const void *pixels, int32_t bytes) {
    auto *job = static_cast<DecodeJob *>(userData);
    if (y < 0 || y >= job->height ||
        bytes < int64_t(job->width) * job->channels)
        return FLT_ERR_FORMAT;
    const auto *in = static_cast<const uint8_t *>(pixels);
    uint8_t *out = job->pixels + size_t(y) * job->stride;
    const size_t width = size_t(job->width);
    if (job->layout == job->channels) {
        std::memcpy(out, in, width * size_t(job->channels));
    } else {  // RGBA rows to RGB
        for (size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
    }
    return job->rowDone == nullptr ? FLT_SUCCESS : job->rowDone(y, job->user);
}

// Frame `frame` of the page's colour cycling (0: the page as stored).
int32_t Decode(int fd, int32_t page, int32_t frame, int32_t layout, uint8_t *pixels, size_t stride,
               uint8_t *palette, IlbmHostPage *described, IlbmHostRowDone rowDone, void *user) {
    if (pixels == nullptr || !ILBM_HOST_IS_LAYOUT(layout)) return FLT_ERR_NOT_SUPPORTED;
    // Colour numbers, or every pixel with its alpha (dropped for RGB).
    const IlbmPictureOptions options =
        OptionsFor(page, layout == ILBM_HOST_INDEXED ? ILBM_LAYOUT_INDEXED : ILBM_LAYOUT_RGBA, frame);
    std::unique_ptr<IlbmPictureInfo> info;
    int32_t result = DescribeWith(fd, options, &info);
    if (result == FLT_SUCCESS && described != nullptr) {
        // The page as a caller sees it described: in its own layout.
        const IlbmPictureOptions shown = OptionsFor(page, ILBM_LAYOUT_AUTO);
        std::unique_ptr<IlbmPictureInfo> own;
        result = DescribeWith(fd, shown, &own);
        if (result == FLT_SUCCESS) Fill(*own, described);
    }
    if (result != FLT_SUCCESS) return result;
    if (layout == ILBM_HOST_INDEXED && info->layout != ILBM_LAYOUT_INDEXED)
        return FLT_ERR_NOT_SUPPORTED;
    if (stride < size_t(info->width) * size_t(layout)) return FLT_ERR_RANGE;
    if (palette != nullptr) TakeColours(*info, palette);

    DecodeJob job;
    job.width = info->width;
    job.height = info->height;
    job.layout = layout;
    job.channels = info->channels;
    job.pixels = pixels;
    job.stride = stride;
    job.rowDone = rowDone;
    job.user = user;
    IlbmDecodeReport report{};
    result = IlbmPictureDecode(fd, &options, TakeRow, &job, &report);
    if (result == FLT_SUCCESS && report.rowsDelivered != info->height) result = FLT_ERR_NO_DATA;
    return result;
}

}  // namespace

extern "C" {

int32_t IlbmHostDescribe(int fd, int32_t page, IlbmHostPage *out) {
    if (out == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions options = OptionsFor(page, ILBM_LAYOUT_AUTO);
    std::unique_ptr<IlbmPictureInfo> info;
    const int32_t result = DescribeWith(fd, options, &info);
    if (result != FLT_SUCCESS) return result;
    Fill(*info, out);
    return FLT_SUCCESS;
}

int32_t IlbmHostDecode(int fd, int32_t page, int32_t layout, uint8_t *pixels, size_t stride,
                       uint8_t *palette, IlbmHostPage *described, IlbmHostRowDone rowDone,
                       void *user) {
    return Decode(fd, page, 0, layout, pixels, stride, palette, described, rowDone, user);
}

int32_t IlbmHostDecodeFrame(int fd, int32_t page, int32_t frame, int32_t layout, uint8_t *pixels,
                            size_t stride, uint8_t *palette, IlbmHostRowDone rowDone, void *user) {
    return Decode(fd, page, frame, layout, pixels, stride, palette, nullptr, rowDone, user);
}

int32_t IlbmHostFrameDelay(int fd, int32_t page, int32_t frame, uint16_t *delayNum,
                           uint16_t *delayDen) {
    if (delayNum == nullptr || delayDen == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions options = OptionsFor(page, ILBM_LAYOUT_AUTO, frame);
    std::unique_ptr<IlbmPictureInfo> info;
    const int32_t result = DescribeWith(fd, options, &info);
    if (result != FLT_SUCCESS) return result;
    if (info->cycleFrames <= 0) return FLT_ERR_NOT_SUPPORTED;
    *delayNum = info->cycleDelayNum;
    *delayDen = info->cycleDelayDen;
    return FLT_SUCCESS;
}

int32_t IlbmHostPalette(int fd, int32_t page, uint8_t *palette) {
    if (palette == nullptr) return FLT_ERR_NOT_SUPPORTED;
    const IlbmPictureOptions options = OptionsFor(page, ILBM_LAYOUT_INDEXED);
    std::unique_ptr<IlbmPictureInfo> info;
    const int32_t result = DescribeWith(fd, options, &info);
    if (result != FLT_SUCCESS) return result;
    if (info->layout != ILBM_LAYOUT_INDEXED) return FLT_ERR_NOT_SUPPORTED;
    TakeColours(*info, palette);
    return FLT_SUCCESS;
}

const char *IlbmHostResultText(int32_t code) { return IlbmPictureResultText(code); }
const char *IlbmHostResultName(int32_t code) { return BrontalResultName(code); }

}  // extern "C"
