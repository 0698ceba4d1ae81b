// rgbn.cpp - expanding the runs of RGB8 and RGBN BODY data.
#include "rgbn.h"

#include <algorithm>
#include <cstring>

#include "ilbm_filter.h"

namespace picture {
namespace {

// The word whose bytes in memory are red, green, blue, alpha: a pixel is
// stored in one go, not assembled byte by byte in memory first (which
// makes the store wait for the bytes).
inline uint32_t PixelWord(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return red << 24 | green << 16 | blue << 8 | alpha;
#else
    return red | green << 8 | blue << 16 | alpha << 24;
#endif
}

}  // namespace

int32_t RgbnStart(RgbnExpander *e, bool rgb8, int32_t width, int32_t height) {
    *e = RgbnExpander{};
    if (width < 1 || width > 65535 || height < 1 || height > 65535) return FLT_ERR_RANGE;
    e->rgb8 = rgb8;
    e->width = width;
    e->height = height;
    return FLT_SUCCESS;
}

int32_t RgbnExpandRow(RgbnExpander *e, const uint8_t *in, int32_t n, int32_t *consumed,
                      uint8_t *row) {
    *consumed = 0;
    if (e->y >= e->height) return FLT_ERR_RANGE;
    int32_t at = 0;
    for (;;) {
        // Give what the current run has for this row.
        if (e->left > 0) {
            const uint32_t take = std::min<uint32_t>(e->left, uint32_t(e->width - e->x));
            uint8_t *p = row + 4 * size_t(e->x);
            for (uint32_t i = 0; i < take; ++i, p += 4) {
                p[0] = e->red;
                p[1] = e->green;
                p[2] = e->blue;
                p[3] = e->alpha;
            }
            e->left -= take;
            e->x += int32_t(take);
            if (e->x == e->width) {
                e->x = 0;
                ++e->y;
                // Runs beyond the last row are not looked at.
                if (e->y == e->height) e->left = 0;
                *consumed = at;
                return FLT_SUCCESS;
            }
        }
        // Whole RGB8 words in this piece whose runs end inside the row, the
        // usual case, read where they lie; an extended count, a word split
        // between pieces or a run that reaches the row's end goes the long
        // way below.
        // Pixels go out four at a time, those beyond the run's end to be
        // overwritten by the next runs, where the row has room for them.
        if (e->rgb8 && e->stage == 0 && e->pendingCount == 0) {
            uint8_t *p = row + 4 * size_t(e->x);
            uint32_t room = uint32_t(e->width - e->x);
            for (; at + 4 <= n; at += 4) {
                const uint8_t *w = in + at;
                const uint32_t count = w[3] & 0x7Fu;
                if (count == 0 || count >= room) break;
                const uint64_t two =
                    0x0000000100000001ull * PixelWord(w[0], w[1], w[2], (w[3] & 0x80) ? 0 : 255);
                if (room >= count + 3) {
                    for (uint32_t i = 0; i < count; i += 4) {
                        std::memcpy(p + 4 * i, &two, 8);
                        std::memcpy(p + 4 * i + 8, &two, 8);
                    }
                    p += 4 * count;
                } else {
                    for (uint32_t i = 0; i < count; ++i, p += 4) std::memcpy(p, &two, 4);
                }
                room -= count;
            }
            e->x = e->width - int32_t(room);
        }
        // Gather the next word or extended count.
        const int32_t need = e->stage == 0 ? (e->rgb8 ? 4 : 2) : e->stage == 1 ? 1 : 2;
        while (e->pendingCount < need && at < n) e->pending[e->pendingCount++] = in[at++];
        if (e->pendingCount < need) {
            *consumed = at;
            return FLT_ERR_DATA_OVERRUN;
        }
        e->pendingCount = 0;
        const uint8_t *w = e->pending;
        uint32_t count;
        if (e->stage == 0) {
            if (e->rgb8) {
                e->red = w[0];
                e->green = w[1];
                e->blue = w[2];
                e->alpha = (w[3] & 0x80) ? 0 : 255;
                count = w[3] & 0x7F;
            } else {
                e->red = uint8_t((w[0] >> 4) * 17);
                e->green = uint8_t((w[0] & 0xF) * 17);
                e->blue = uint8_t((w[1] >> 4) * 17);
                e->alpha = (w[1] & 0x8) ? 0 : 255;
                count = w[1] & 0x7;
            }
            e->stage = count ? 0 : 1;
        } else if (e->stage == 1) {
            count = w[0];
            e->stage = count ? 0 : 2;
        } else {
            count = uint32_t(w[0]) << 8 | w[1];
            e->stage = 0;  // a count of 0 here gives nothing; the next word follows
        }
        e->left = count;
    }
}

}  // namespace picture
