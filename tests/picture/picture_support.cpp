// picture_support.cpp - decoding through the library and the module.
#include "picture_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "brontal.h"
#include "ilbm_filter.h"

namespace picturetest {
namespace {

int32_t KeepRow(void *userData, int32_t, const void *pixels, int32_t bytes) {
    auto *decoded = static_cast<Decoded *>(userData);
    const auto *p = static_cast<const uint8_t *>(pixels);
    decoded->pixels.insert(decoded->pixels.end(), p, p + bytes);
    ++decoded->rows;
    return FLT_SUCCESS;
}

Decoded DecodeFd(int fd, const IlbmPictureOptions &options) {
    Decoded decoded;
    decoded.described = IlbmPictureDescribe(fd, &options, &decoded.info);
    if (decoded.described == FLT_SUCCESS)
        decoded.result = IlbmPictureDecode(fd, &options, KeepRow, &decoded, &decoded.report);
    return decoded;
}

uint8_t Sample(const Decoded &d, size_t pixel, int32_t channel) {
    const IlbmPictureInfo &info = d.info;
    const size_t index = pixel * size_t(info.channels) + size_t(channel);
    if (info.bitsPerChannel == 16) {
        uint16_t v;
        std::memcpy(&v, d.pixels.data() + 2 * index, 2);
        return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
    }
    return d.pixels[index];
}

}  // namespace

IlbmPictureOptions Options(int32_t page) {
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    options.page = page;
    return options;
}

Decoded DecodeBytes(const Bytes &file, const IlbmPictureOptions &options) {
    Decoded decoded;
    decoded.described = IlbmPictureDescribeMemory(file.data(), file.size(), &options, &decoded.info);
    if (decoded.described == FLT_SUCCESS)
        decoded.result = IlbmPictureDecodeMemory(file.data(), file.size(), &options, KeepRow,
                                                 &decoded, &decoded.report);
    return decoded;
}

Decoded DecodeFile(const std::string &path, const IlbmPictureOptions &options) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Decoded{FLT_ERR_OPEN_READ, 0, {}, {}, 0, {}};
    Decoded decoded = DecodeFd(fd, options);
    close(fd);
    return decoded;
}

Image RgbOf(const Decoded &d) {
    Image image;
    image.width = d.info.width;
    image.height = d.rows;
    const size_t pixels = size_t(image.width) * size_t(image.height);
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        if (d.info.layout == ILBM_LAYOUT_INDEXED) {
            const IlbmColour &c = d.info.palette[d.pixels[i]];
            image.rgb[3 * i] = c.red;
            image.rgb[3 * i + 1] = c.green;
            image.rgb[3 * i + 2] = c.blue;
        } else {
            for (int32_t c = 0; c < 3; ++c) image.rgb[3 * i + size_t(c)] = Sample(d, i, c);
        }
    }
    return image;
}

Bytes AlphaOf(const Decoded &d) {
    const size_t pixels = size_t(d.info.width) * size_t(d.rows);
    Bytes alpha(pixels, 255);
    for (size_t i = 0; i < pixels; ++i) {
        if (d.info.layout == ILBM_LAYOUT_INDEXED)
            alpha[i] = d.info.palette[d.pixels[i]].alpha;
        else if (d.info.channels == 4)
            alpha[i] = Sample(d, i, 3);
    }
    return alpha;
}

namespace {

struct ModuleRows {
    int32_t bitsPerPixel = 0;
    size_t rowBytes = 0;
    Bytes rows;
};

int32_t FLTAPI TakeModuleRow(FltHostValue, HostBitmap *, const uint8_t *row, uint32_t, int32_t,
                             int32_t, FltHostValue userData) {
    auto *rows = reinterpret_cast<ModuleRows *>(userData);
    rows->rows.insert(rows->rows.end(), row, row + rows->rowBytes);
    return FLT_SUCCESS;
}

}  // namespace

std::optional<Image> ModuleImage(const std::string &path, int32_t page, int32_t *result) {
    int32_t ignored;
    int32_t &code = result != nullptr ? *result : ignored;
    const HostFile file = HostOpen(path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) {
        code = FLT_ERR_OPEN_READ;
        return std::nullopt;
    }
    FileInfo info{};
    InfoRequest ask{};
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = uint32_t(page);
    code = fltInfo(&ask);
    HostClose(file);
    if (code != FLT_SUCCESS) return std::nullopt;

    HostBitmap *bitmap = BrontalCreateBitmap(info.width, info.height, info.bitsPerPixel, 0);
    if (bitmap == nullptr) {
        code = FLT_ERR_NO_MEMORY;
        return std::nullopt;
    }
    ModuleRows rows;
    rows.bitsPerPixel = info.bitsPerPixel;
    rows.rowBytes = ((size_t(info.width) * size_t(info.bitsPerPixel) + 31) >> 3) & ~size_t(3);
    LoadRequest load{};
    load.fileName = path.c_str();
    load.bitmap = bitmap;
    load.rowCallback = TakeModuleRow;
    load.userData = reinterpret_cast<FltHostValue>(&rows);
    load.pageNumber = page;
    code = fltLoad(&load);
    std::vector<PaletteEntry> palette(256, PaletteEntry{0, 0, 0, 0});
    if (bitmap->palette != nullptr)
        std::memcpy(palette.data(), bitmap->palette,
                    sizeof(PaletteEntry) * size_t(std::min(bitmap->paletteCount, 256)));
    const bool direct = bitmap->colourKind == FLT_COLOUR_DIRECT;
    BrontalDestroyBitmap(bitmap);
    if (code != FLT_SUCCESS) return std::nullopt;

    Image image;
    image.width = info.width;
    image.height = info.height;
    image.rgb.resize(size_t(info.width) * size_t(info.height) * 3);
    for (int32_t y = 0; y < info.height; ++y) {
        const uint8_t *row = rows.rows.data() + size_t(y) * rows.rowBytes;
        for (int32_t x = 0; x < info.width; ++x) {
            uint8_t *o = image.rgb.data() + (size_t(y) * size_t(info.width) + size_t(x)) * 3;
            if (info.bitsPerPixel == 24) {
                const uint8_t *p = row + 3 * size_t(x);
                o[0] = direct ? p[2] : p[0];
                o[1] = p[1];
                o[2] = direct ? p[0] : p[2];
                continue;
            }
            uint32_t value = 0;
            const int64_t first = int64_t(x) * info.bitsPerPixel;
            for (int32_t b = 0; b < info.bitsPerPixel; ++b) {
                const int64_t bit = first + b;
                value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
            }
            const PaletteEntry &c = palette[value & 255];
            o[0] = c.red;
            o[1] = c.green;
            o[2] = c.blue;
        }
    }
    return image;
}

}  // namespace picturetest
