// deep.cpp - DEEP's headers and the three DBOD codings it reads.
#include "deep.h"

#include <algorithm>
#include <cstring>

#include "ilbm/format/format.h"

namespace picture {
namespace {

enum : uint16_t { kRed = 1, kGreen = 2, kBlue = 3, kAlpha = 4 };
enum : int32_t { kNone = 0, kRuns = 1, kTvdc = 5 };

uint16_t Scale16(uint32_t v, uint32_t bits) {
    const uint32_t max = (1u << bits) - 1;
    return uint16_t((uint64_t(v) * 65535u + max / 2) / max);
}

// The samples of one stored pixel, its elements packed from the most
// significant bit of px[0] on.
void StorePixel(const DeepLayout &l, const uint8_t *px, uint16_t *out) {
    out[3] = 65535;
    uint32_t bit = 0;
    for (int32_t e = 0; e < l.elementCount; ++e) {
        const uint32_t bits = l.elements[e].bits;
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i, ++bit)
            v = (v << 1) | ((px[bit >> 3] >> (7 - (bit & 7))) & 1u);
        const uint16_t type = l.elements[e].type;
        if (type >= kRed && type <= kAlpha) out[type - 1] = Scale16(v, bits);
    }
}

// Where each element of a pixel whose elements are all 8 or 16 bits wide
// (as nearly every file has them) lies: its byte, its width, and the
// channel it gives (-1: stored and skipped). An 8-bit v scales to v x 257,
// a 16-bit one is taken as it is, exactly as StorePixel scales them.
struct ByteElements {
    int32_t count = 0;
    int32_t offset[kMaxDeepElements], bits[kMaxDeepElements], channel[kMaxDeepElements];
};

bool ElementsOnBytes(const DeepLayout &l, ByteElements *b) {
    int32_t offset = 0;
    for (int32_t e = 0; e < l.elementCount; ++e) {
        const int32_t bits = l.elements[e].bits;
        if (bits != 8 && bits != 16) return false;
        const uint16_t type = l.elements[e].type;
        b->offset[e] = offset;
        b->bits[e] = bits;
        b->channel[e] = type >= kRed && type <= kAlpha ? type - 1 : -1;
        offset += bits / 8;
    }
    b->count = l.elementCount;
    return true;
}

// The state for the next row, once the row is given.
void NextRow(DeepDecoder *d) {
    ++d->y;
    d->fill = 0;
    d->x = 0;
    d->plane = 0;
    d->tvdcValue = 0;
    d->tvdcHalf = false;
    d->tvdcRepeatNext = false;
    if (d->y == d->layout.height) d->runLeft = 0;  // runs beyond the last row are not looked at
}

void FinishRow(DeepDecoder *d, uint16_t *row) {
    const DeepLayout &l = d->layout;
    const size_t pb = size_t(l.pixelBytes);
    ByteElements b;
    const bool onBytes = ElementsOnBytes(l, &b);
    // Red, green, blue (and alpha) of 8 bits in that order: the usual DEEP.
    const bool rgb8 = onBytes && (b.count == 3 || b.count == 4) &&
                      std::all_of(b.bits, b.bits + b.count, [](int32_t v) { return v == 8; }) &&
                      b.channel[0] == 0 && b.channel[1] == 1 && b.channel[2] == 2 &&
                      (b.count == 3 || b.channel[3] == 3);
    if (rgb8) {
        const uint8_t *px = d->raw.data();
        const bool alpha = b.count == 4;
        for (int32_t x = 0; x < l.width; ++x, px += pb, row += 4) {
            row[0] = uint16_t(px[0] * 257u);
            row[1] = uint16_t(px[1] * 257u);
            row[2] = uint16_t(px[2] * 257u);
            row[3] = alpha ? uint16_t(px[3] * 257u) : uint16_t(65535);
        }
    } else if (onBytes) {
        const uint8_t *px = d->raw.data();
        for (int32_t x = 0; x < l.width; ++x, px += pb, row += 4) {
            row[3] = 65535;
            for (int32_t e = 0; e < b.count; ++e) {
                if (b.channel[e] < 0) continue;
                const uint8_t *v = px + b.offset[e];
                row[b.channel[e]] = b.bits[e] == 8 ? uint16_t(v[0] * 257u) : GetBigEndian16(v);
            }
        }
    } else {
        for (int32_t x = 0; x < l.width; ++x)
            StorePixel(l, d->raw.data() + size_t(x) * pb, row + 4 * size_t(x));
    }
    NextRow(d);
}

// The row of 8-bit elements as channels bytes a pixel. Red, green and blue
// stored in that order and nothing else, the usual DEEP, is the stored row.
void FinishRow8(DeepDecoder *d, uint8_t *row, int32_t channels) {
    const DeepLayout &l = d->layout;
    ByteElements b;
    ElementsOnBytes(l, &b);
    const uint8_t *px = d->raw.data();
    if (channels == 3 && b.count == 3 && b.channel[0] == 0 && b.channel[1] == 1 &&
        b.channel[2] == 2) {
        std::copy(px, px + 3 * size_t(l.width), row);
    } else {
        const size_t pb = size_t(l.pixelBytes);
        for (int32_t x = 0; x < l.width; ++x, px += pb, row += channels) {
            uint8_t s[4] = {0, 0, 0, 255};
            for (int32_t e = 0; e < b.count; ++e)
                if (b.channel[e] >= 0) s[b.channel[e]] = px[b.offset[e]];
            std::copy(s, s + channels, row);
        }
    }
    NextRow(d);
}

// Compression 1: runs of whole pixels that carry on across rows.
int32_t DecodeRuns(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *at) {
    const int32_t pb = d->layout.pixelBytes;
    const int32_t rowBytes = d->layout.width * pb;
    while (d->fill < rowBytes) {
        if (d->runLeft == 0) {
            if (*at >= n) return FLT_ERR_DATA_OVERRUN;
            const int8_t c = int8_t(in[(*at)++]);
            d->runRepeat = c < 0;
            d->runLeft = c < 0 ? 1 - c : c + 1;
            d->pixelFill = 0;
        }
        if (d->runRepeat) {
            while (d->pixelFill < pb && *at < n) d->pixel[d->pixelFill++] = in[(*at)++];
            if (d->pixelFill < pb) return FLT_ERR_DATA_OVERRUN;
            // Pixels of up to 8 bytes are stored as 8 bytes whose surplus the
            // next pixels overwrite, while the row has room for them.
            int32_t fill = d->fill, left = d->runLeft;
            uint8_t *raw = d->raw.data();
            if (pb <= 8) {
                uint64_t word;
                std::memcpy(&word, d->pixel, sizeof word);
                for (; left > 0 && fill <= rowBytes - 8; fill += pb, --left)
                    std::memcpy(raw + fill, &word, sizeof word);
            }
            for (; left > 0 && fill < rowBytes; fill += pb, --left)
                std::copy(d->pixel, d->pixel + pb, raw + fill);
            d->fill = fill;
            d->runLeft = left;
        } else {
            // Literal pixels, byte by byte: a pixel may be split between pieces.
            const int32_t want = std::min(d->runLeft * pb - d->pixelFill, rowBytes - d->fill);
            const int32_t take = std::min(want, n - *at);
            std::copy(in + *at, in + *at + take, d->raw.data() + d->fill);
            *at += take;
            d->fill += take;
            if (take == d->runLeft * pb - d->pixelFill) {  // the run is done
                d->runLeft = 0;
                d->pixelFill = 0;
                continue;
            }
            d->pixelFill += take;
            d->runLeft -= d->pixelFill / pb;
            d->pixelFill %= pb;
            if (take < want) return FLT_ERR_DATA_OVERRUN;
        }
    }
    return FLT_SUCCESS;
}

// Compression 5: each plane row a stream of 4-bit delta codes.
int32_t DecodeTvdc(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *at) {
    const DeepLayout &l = d->layout;
    const int32_t pb = l.pixelBytes;
    while (d->plane < pb) {
        while (d->x < l.width) {
            uint8_t code;
            if (!d->tvdcHalf) {
                if (*at >= n) return FLT_ERR_DATA_OVERRUN;
                d->tvdcByte = in[(*at)++];
                code = d->tvdcByte >> 4;
                d->tvdcHalf = true;
            } else {
                code = d->tvdcByte & 0xF;
                d->tvdcHalf = false;
            }
            uint8_t *sample = d->raw.data() + size_t(d->plane);
            if (d->tvdcRepeatNext) {
                d->tvdcRepeatNext = false;
                const int32_t times = std::min<int32_t>(code + 1, l.width - d->x);
                for (int32_t i = 0; i < times; ++i, ++d->x)
                    sample[size_t(d->x) * size_t(pb)] = uint8_t(d->tvdcValue);
            } else if (l.tvdc[code] != 0) {
                d->tvdcValue = uint8_t(d->tvdcValue + l.tvdc[code]);
                sample[size_t(d->x) * size_t(pb)] = uint8_t(d->tvdcValue);
                ++d->x;
            } else {
                d->tvdcRepeatNext = true;
            }
        }
        // The next plane row starts on a byte.
        ++d->plane;
        d->x = 0;
        d->tvdcValue = 0;
        d->tvdcHalf = false;
        d->tvdcRepeatNext = false;
    }
    return FLT_SUCCESS;
}

}  // namespace

int32_t ParseDgbl(const uint8_t *bytes, int32_t size, DeepLayout *layout) {
    if (!bytes || size < 8) return FLT_ERR_FORMAT;
    layout->displayWidth = GetBigEndian16(bytes);
    layout->displayHeight = GetBigEndian16(bytes + 2);
    layout->compression = GetBigEndian16(bytes + 4);
    layout->xAspect = bytes[6];
    layout->yAspect = bytes[7];
    if (layout->displayWidth == 0 || layout->displayHeight == 0) return FLT_ERR_FORMAT;
    if (layout->width == 0) {
        layout->width = layout->displayWidth;
        layout->height = layout->displayHeight;
    }
    return FLT_SUCCESS;
}

int32_t ParseDpel(const uint8_t *bytes, int32_t size, DeepLayout *layout) {
    if (!bytes || size < 4) return FLT_ERR_FORMAT;
    const uint32_t count = GetBigEndian32(bytes);
    if (count == 0) return FLT_ERR_FORMAT;
    if (count > uint32_t(kMaxDeepElements)) return FLT_ERR_NOT_SUPPORTED;
    if (size < 4 + 4 * int32_t(count)) return FLT_ERR_FORMAT;
    uint32_t bits = 0;
    bool red = false, green = false, blue = false, alpha = false, deep = false;
    for (uint32_t i = 0; i < count; ++i) {
        const DeepElement e{GetBigEndian16(bytes + 4 + 4 * i), GetBigEndian16(bytes + 6 + 4 * i)};
        if (e.bits < 1 || e.bits > 16) return FLT_ERR_NOT_SUPPORTED;
        layout->elements[i] = e;
        bits += e.bits;
        red |= e.type == kRed;
        green |= e.type == kGreen;
        blue |= e.type == kBlue;
        alpha |= e.type == kAlpha;
        if (e.type >= kRed && e.type <= kAlpha && e.bits > 8) deep = true;
    }
    if (bits % 8 || !red || !green || !blue) return FLT_ERR_NOT_SUPPORTED;
    layout->elementCount = int32_t(count);
    layout->pixelBytes = int32_t(bits / 8);
    layout->hasAlpha = alpha;
    layout->bitsPerChannel = deep ? 16 : 8;
    return FLT_SUCCESS;
}

int32_t ParseDloc(const uint8_t *bytes, int32_t size, DeepLayout *layout) {
    if (!bytes || size < 8) return FLT_ERR_FORMAT;
    const int32_t w = GetBigEndian16(bytes), h = GetBigEndian16(bytes + 2);
    if (w == 0 || h == 0) return FLT_ERR_FORMAT;
    layout->width = w;
    layout->height = h;
    layout->x = int16_t(GetBigEndian16(bytes + 4));
    layout->y = int16_t(GetBigEndian16(bytes + 6));
    return FLT_SUCCESS;
}

int32_t ParseTvdc(const uint8_t *bytes, int32_t size, DeepLayout *layout) {
    if (!bytes || size < 32) return FLT_ERR_FORMAT;
    for (int32_t i = 0; i < 16; ++i) layout->tvdc[i] = int16_t(GetBigEndian16(bytes + 2 * i));
    layout->hasTvdc = true;
    return FLT_SUCCESS;
}

int32_t DeepStart(DeepDecoder *d, const DeepLayout &layout) {
    *d = DeepDecoder{};
    if (layout.width < 1 || layout.width > 65535 || layout.height < 1 || layout.height > 65535)
        return FLT_ERR_RANGE;
    if (layout.pixelBytes < 1 || layout.elementCount < 1) return FLT_ERR_FORMAT;
    const int32_t c = layout.compression;
    if (c != kNone && c != kRuns && !(c == kTvdc && layout.hasTvdc)) return FLT_ERR_NOT_SUPPORTED;
    d->layout = layout;
    d->raw.assign(size_t(layout.width) * size_t(layout.pixelBytes), 0);
    return FLT_SUCCESS;
}

namespace {

// The stored bytes of the current row from in[0 .. n), as far as they go.
int32_t DecodeStored(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *at) {
    const DeepLayout &l = d->layout;
    if (l.compression == kNone) {
        const int32_t rowBytes = int32_t(d->raw.size());
        const int32_t take = std::min(rowBytes - d->fill, n);
        std::copy(in, in + take, d->raw.data() + d->fill);
        d->fill += take;
        *at = take;
        return d->fill == rowBytes ? FLT_SUCCESS : FLT_ERR_DATA_OVERRUN;
    }
    if (l.compression == kRuns) return DecodeRuns(d, in, n, at);
    return DecodeTvdc(d, in, n, at);
}

}  // namespace

int32_t DeepDecodeRow(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *consumed,
                      uint16_t *row) {
    *consumed = 0;
    if (d->raw.empty() || d->y >= d->layout.height) return FLT_ERR_RANGE;
    const int32_t r = DecodeStored(d, in, n, consumed);
    if (r == FLT_SUCCESS) FinishRow(d, row);
    return r;
}

bool DeepSamplesAre8Bit(const DeepLayout &layout) {
    ByteElements b;
    if (layout.elementCount < 1 || !ElementsOnBytes(layout, &b)) return false;
    for (int32_t e = 0; e < b.count; ++e)
        if (b.channel[e] >= 0 && b.bits[e] != 8) return false;
    return true;
}

int32_t DeepDecodeRow8(DeepDecoder *d, const uint8_t *in, int32_t n, int32_t *consumed,
                       uint8_t *row, int32_t channels) {
    *consumed = 0;
    if (d->raw.empty() || d->y >= d->layout.height) return FLT_ERR_RANGE;
    if ((channels != 3 && channels != 4) || !DeepSamplesAre8Bit(d->layout))
        return FLT_ERR_NOT_SUPPORTED;
    const int32_t r = DecodeStored(d, in, n, consumed);
    if (r == FLT_SUCCESS) FinishRow8(d, row, channels);
    return r;
}

}  // namespace picture
