// page_model.cpp - a page's kind, colours and display rules.
#include "page_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture_ids.h"
#include "picture_pieces.h"

namespace picture {
namespace {

int32_t KindOf(uint32_t formType) {
    switch (formType) {
        case ID_PBM: return ILBM_KIND_PBM;
        case ID_ACBM: return ILBM_KIND_ACBM;
        case ID_RGB8: return ILBM_KIND_RGB8;
        case ID_RGBN: return ILBM_KIND_RGBN;
        case ID_DEEP: return ILBM_KIND_DEEP;
        default: return ILBM_KIND_ILBM;
    }
}

// The colour map as the module reads it: its size rounded up to even, at
// most 256 colours, the colours the end of the file cuts off black.
int32_t ReadColourMap(int fd, const ChunkRef &cmap, IlbmColour *palette) {
    const int64_t padded = int64_t(cmap.size) + (cmap.size & 1u);
    const int32_t count = int32_t(std::min<int64_t>(padded / 3, 256));
    uint8_t bytes[768] = {};
    if (ReadSome(fd, cmap.offset, bytes, size_t(count) * 3) < 0) return -1;
    for (int32_t i = 0; i < count; ++i)
        palette[i] = IlbmColour{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 255};
    return count;
}

// A CMYK chunk: cyan, magenta, yellow and black per colour, each component
// (255 - ink) x (255 - black) / 255, rounded up.
int32_t ReadCmyk(int fd, const ChunkRef &cmyk, IlbmColour *palette) {
    const int32_t count = int32_t(std::min<uint32_t>(cmyk.size / 4, 256));
    uint8_t bytes[1024] = {};
    if (ReadSome(fd, cmyk.offset, bytes, size_t(count) * 4) < 0) return -1;
    auto ink = [](uint8_t amount, uint8_t black) {
        return uint8_t(((255 - amount) * (255 - black) + 254) / 255);
    };
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *c = bytes + 4 * i;
        palette[i] = IlbmColour{ink(c[0], c[3]), ink(c[1], c[3]), ink(c[2], c[3]), 255};
    }
    return count;
}

// The host kernel's fixed palette of a page without a colour map, which the
// module delivers such a page with: an even grey ramp.
void GreyRamp(int32_t planes, IlbmColour *palette) {
    const uint32_t last = (1u << planes) - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        const auto grey = uint8_t(last == 0 ? 0 : (i * 255u * 2u + last) / (2u * last));
        palette[i] = IlbmColour{grey, grey, grey, 255};
    }
}

bool IsBrush(const IlbmPictureInfo &info) {
    const int32_t pageWidth = info.pageWidth > 0 ? info.pageWidth : info.width;
    const int32_t pageHeight = info.pageHeight > 0 ? info.pageHeight : info.height;
    return info.width < pageWidth || info.height < pageHeight || info.x != 0 || info.y != 0;
}

// The planes, samples and storage of the page; FLT_SUCCESS or a refusal.
int32_t ClassifyPixels(int fd, PageModel *m) {
    IlbmPictureInfo &info = m->info;
    const uint32_t type = m->chunks.formType;
    const int32_t planes = info.planes;
    const bool ham = info.hasDisplayMode && (info.displayMode & CAMG_HAM) != 0;
    m->planeBytes = int32_t(((uint32_t(info.width) + 15) >> 3) & ~1u);
    m->storedPlanes = planes;

    if (type == ID_RGB8 || type == ID_RGBN) {
        m->storage = Storage::Rgbn;
        m->colours = Colours::Direct;
        m->sampleBits = 16;  // the pieces give 16-bit samples
        if (info.width == 0 || info.height == 0) return FLT_ERR_FORMAT;
        return RgbnSupported(*m) ? FLT_SUCCESS : FLT_ERR_NOT_SUPPORTED;
    }
    if (type == ID_DEEP) {
        m->storage = Storage::Deep;
        m->colours = Colours::Direct;
        m->sampleBits = 16;
        return info.width == 0 || info.height == 0 ? FLT_ERR_FORMAT : FLT_SUCCESS;
    }
    if (type == ID_PBM) {
        if (planes < 1 || planes > 8) return planes == 0 ? FLT_ERR_BITS_PER_PIXEL : FLT_ERR_NOT_SUPPORTED;
        m->storage = Storage::Chunky;
        m->byteRun1 = info.compression != 0;
        return FLT_SUCCESS;
    }

    // ILBM and ACBM: bit planes.
    m->storage = type == ID_ACBM ? Storage::WholePlanes : Storage::Interleaved;
    m->maskPlane = info.masking == MASK_HAS_MASK;
    if (type == ID_ILBM) {
        uint8_t first[4] = {};
        // Compression 2 is the vertical coding where the BODY holds VDAT
        // chunks; a BODY of runs is ByteRun1, as the module reads any
        // compression but 0.
        if (info.compression == 2 && ReadAt(fd, m->chunks.body.offset, first, 4) &&
            GetBigEndian32(first) == ID_VDAT) {
            m->storage = Storage::Vertical;
            info.features |= ILBM_FEATURE_VERTICAL;
            if (!VerticalSupported()) return FLT_ERR_NOT_SUPPORTED;
            if (info.width == 0 || info.height == 0) return FLT_ERR_FORMAT;
        } else {
            m->byteRun1 = info.compression != 0;  // the module takes any other value as 1
        }
    }
    if (planes == 0) return FLT_ERR_BITS_PER_PIXEL;
    if (planes <= 8) {
        m->colours = ham ? Colours::Ham : Colours::Indexed;
        if (ham) {
            m->hamRules = planes <= 6 ? 6 : 8;
            if (planes != 6 && planes != 8) m->hamModify = HamModify::RepeatData;
            info.features |= ILBM_FEATURE_HAM;
            info.hamPlanes = planes;
        }
    } else {
        if (ham) return FLT_ERR_FORMAT;  // as the module refuses it
        if (planes != 24 && planes != 32 && planes != 48 && planes != 64)
            return FLT_ERR_NOT_SUPPORTED;  // as the module refuses 16 planes
        m->colours = Colours::Direct;
        m->sampleBits = planes >= 48 ? 16 : 8;
        m->naturalBits = m->sampleBits;
        m->storedAlpha = planes == 32 || planes == 64;
    }
    // What the module reads ahead for a row: twice its bits a pixel (24 for
    // HAM) or its BODY row in plane rows, whichever is more, and 5.
    const int32_t bodyRow = (planes + (m->maskPlane ? 1 : 0)) * m->planeBytes;
    const int32_t planar = (ham ? 24 : planes) * m->planeBytes;
    m->readAhead = 2 * std::max(planar, bodyRow) + 5;
    return FLT_SUCCESS;
}

// The page's palette: colour map, CMYK, or the grey ramp; then cycling,
// extra-half-brite and the transparent colour.
int32_t BuildPalette(int fd, const IlbmPictureOptions &options, PageModel *m) {
    IlbmPictureInfo &info = m->info;
    if (m->colours == Colours::Direct) return FLT_SUCCESS;
    const int32_t planes = std::min(info.planes, 8);
    const int32_t colours = 1 << planes;
    IlbmColour base[256];
    std::fill(base, base + 256, IlbmColour{0, 0, 0, 255});
    int32_t count = 0;
    if (m->chunks.cmap.present) {
        count = ReadColourMap(fd, m->chunks.cmap, base);
    } else if (m->chunks.cmyk.present) {
        count = ReadCmyk(fd, m->chunks.cmyk, base);
        info.features |= ILBM_FEATURE_CMYK;
    } else {
        GreyRamp(planes, base);
        count = colours;
    }
    if (count < 0) return FLT_ERR_READ;

    const uint32_t mode = info.hasDisplayMode ? info.displayMode : 0;
    const bool halfBrite = m->colours == Colours::Indexed && info.planes == 6 &&
                           (mode & 0x80u) != 0 && (mode & CAMG_HAM) == 0 &&
                           options.storedColours == 0;
    m->halfBrite = halfBrite;
    // The module's HAM palette: the colours as they are stored.
    const int32_t turned = ApplyCycling(fd, m, options.cycleStep, base, count);
    if (turned != FLT_SUCCESS) return turned;
    for (int32_t i = 0; i < 256; ++i)
        m->hamPalette[i] = PaletteEntry{base[i].blue, base[i].green, base[i].red, 0};

    std::memcpy(m->registers, base, sizeof base);
    m->registerCount = count;
    // The colours the pixels can name: HAM set codes reach 16 or 64.
    const int32_t named = halfBrite ? 32 : m->colours == Colours::Ham ? 1 << (m->hamRules - 2) : colours;
    if (count < named) info.warnings |= ILBM_WARN_SHORT_PALETTE;
    if (halfBrite) info.features |= ILBM_FEATURE_EXTRA_HALFBRITE;
    ShowRegisters(*m, m->registers, m->palette);
    if (m->colours == Colours::Indexed) {
        info.paletteCount = colours;
        std::memcpy(info.palette, m->palette, sizeof(IlbmColour) * size_t(colours));
    }
    return FLT_SUCCESS;
}

// How the rows are delivered with these options.
int32_t ChooseLayout(const IlbmPictureOptions &options, PageModel *m) {
    IlbmPictureInfo &info = m->info;
    const bool indexable = m->colours == Colours::Indexed && !m->linePalettes && !m->maskShown;
    const int32_t bits = options.bitsPerChannel != 0 ? options.bitsPerChannel : m->naturalBits;
    m->storedAlphaShown = m->storedAlpha && options.alpha != ILBM_ALPHA_OPAQUE;
    const bool alpha = m->maskShown || m->transparentShown || m->storedAlphaShown;
    int32_t layout = options.layout;
    const bool packed = layout == ILBM_LAYOUT_PACKED;
    if (layout == ILBM_LAYOUT_AUTO || packed)
        layout = indexable && bits == 8 ? ILBM_LAYOUT_INDEXED : ILBM_LAYOUT_RGB;
    if (layout == ILBM_LAYOUT_INDEXED) {
        if (!indexable || bits != 8) return FLT_ERR_NOT_SUPPORTED;
        info.layout = packed ? ILBM_LAYOUT_PACKED : ILBM_LAYOUT_INDEXED;
        info.channels = 1;
        info.bitsPerChannel = 8;
        if (packed) {
            // The fewest of 1, 2, 4 and 8 bits that name every colour.
            int32_t need = 1;
            while (need < 8 && (int32_t(1) << need) < info.paletteCount) ++need;
            info.bitsPerChannel = need <= 1 ? 1 : need <= 2 ? 2 : need <= 4 ? 4 : 8;
        }
        info.hasAlpha = m->transparentShown ? 1 : 0;
    } else {
        info.layout = layout == ILBM_LAYOUT_RGBA || alpha ? ILBM_LAYOUT_RGBA : ILBM_LAYOUT_RGB;
        info.channels = info.layout == ILBM_LAYOUT_RGBA ? 4 : 3;
        info.bitsPerChannel = bits;
        info.hasAlpha = info.channels == 4 ? 1 : 0;
    }
    info.rowBytes = int32_t((int64_t(info.width) * info.channels * info.bitsPerChannel + 7) / 8);
    return FLT_SUCCESS;
}

bool ValidOptions(const IlbmPictureOptions &o) {
    return o.layout >= ILBM_LAYOUT_AUTO && o.layout <= ILBM_LAYOUT_PACKED &&
           (o.bitsPerChannel == 0 || o.bitsPerChannel == 8 || o.bitsPerChannel == 16) &&
           o.alpha >= ILBM_ALPHA_AUTO && o.alpha <= ILBM_ALPHA_OPAQUE &&
           (o.partial == 0 || o.partial == 1) && o.cycleStep >= 0 &&
           (o.storedColours == 0 || o.storedColours == 1);
}

}  // namespace

int32_t BuildPageModel(int fd, const PageTable &table, const IlbmPictureOptions &options,
                       PageModel *m) {
    *m = PageModel{};
    if (!ValidOptions(options)) return FLT_ERR_NOT_SUPPORTED;
    if (table.result != FLT_SUCCESS) return table.result;
    m->shape = table.shape;
    const auto count = int32_t(table.pages.size());
    if (table.whole) m->info.pageCount = count;  // told even when the page is refused
    if (count == 0) return m->shape.outerId == ID_FORM ? FLT_ERR_FORMAT : FLT_ERR_NO_PAGES;
    if (options.page < 1 || options.page > count) return FLT_ERR_PAGE_NOT_FOUND;
    m->chunks = table.pages[size_t(options.page) - 1];
    m->info.pageCount = m->chunks.pageCount;
    const PageChunks &c = m->chunks;
    IlbmPictureInfo &info = m->info;
    int32_t result = FLT_SUCCESS;
    info.pageNumber = c.pageNumber;
    info.pageCount = c.pageCount;
    info.kind = KindOf(c.formType);
    for (int i = 0; i < 4; ++i) info.formType[i] = char(c.formType >> (24 - 8 * i));
    // A page of the module too wide or high has nothing read after its BMHD.
    if (!c.header.present || (!c.body.present && c.moduleResult != FLT_ERR_RANGE))
        return FLT_ERR_FORMAT;
    if (m->shape.trailingIsData) info.warnings |= ILBM_WARN_TRAILING_DATA;
    if (m->shape.outerCut) info.warnings |= ILBM_WARN_OUTER_SIZE;
    info.trailingBytes = m->shape.trailingBytes;
    if (c.fromProp) info.features |= ILBM_FEATURE_PROP;
    info.hasDisplayMode = c.camg.present ? 1 : 0;
    info.displayMode = c.displayMode;
    info.transparentColour = -1;

    if (c.formType == ID_DEEP) {
        result = DeepHeader(fd, m);
        if (result != FLT_SUCCESS) return result;
    } else {
        const uint8_t *h = c.bmhd;
        info.width = GetBigEndian16(h);
        info.height = GetBigEndian16(h + 2);
        info.x = int16_t(GetBigEndian16(h + 4));
        info.y = int16_t(GetBigEndian16(h + 6));
        info.planes = h[8];
        info.masking = h[9];
        info.compression = h[10];
        info.transparentColour = GetBigEndian16(h + 12);
        info.xAspect = h[14];
        info.yAspect = h[15];
        info.pageWidth = int16_t(GetBigEndian16(h + 16));
        info.pageHeight = int16_t(GetBigEndian16(h + 18));
    }
    if (uint32_t(info.width) > MAX_READ_DIMENSION || uint32_t(info.height) > MAX_READ_DIMENSION)
        return FLT_ERR_RANGE;
    if (!c.body.present) return FLT_ERR_FORMAT;
    result = ClassifyPixels(fd, m);
    if (result != FLT_SUCCESS) return result;
    // The genlock bit of RGB8 and RGBN lets the video show through: alpha
    // only when asked for.
    if (m->storage == Storage::Rgbn) m->storedAlpha = options.alpha == ILBM_ALPHA_TRANSPARENT;

    // Masks, the transparent colour and what the options make of them.
    if (m->maskPlane) {
        info.features |= ILBM_FEATURE_MASK_PLANE;
        m->maskShown = options.alpha != ILBM_ALPHA_OPAQUE;
    }
    if (info.masking == MASK_TRANSPARENT && c.formType != ID_DEEP) {
        info.features |= ILBM_FEATURE_TRANSPARENT;
        if (IsBrush(info)) info.features |= ILBM_FEATURE_BRUSH;
        m->transparentShown = m->colours == Colours::Indexed &&
                              (options.alpha == ILBM_ALPHA_TRANSPARENT ||
                               (options.alpha == ILBM_ALPHA_AUTO && IsBrush(info)));
    }
    result = FindLinePalettes(fd, m);
    if (result != FLT_SUCCESS) return result;
    result = BuildPalette(fd, options, m);
    if (result != FLT_SUCCESS) return result;
    return ChooseLayout(options, m);
}

}  // namespace picture
