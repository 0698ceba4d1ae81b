// vertical.cpp - the VDAT columns of BMHD compression 2.
#include "vertical.h"

#include <algorithm>

#include "ilbm/format/format.h"
#include "picture_ids.h"

namespace picture {
namespace {

// Loads the next command into the cursor; false when the commands, or the
// data words a command leads with, have run out.
bool NextCommand(const VerticalPlane &p, VerticalCursor *c) {
    if (c->command >= p.commandCount) return false;
    const int8_t cmd = int8_t(p.commands[c->command++]);
    auto word = [&](uint16_t *w) {
        if (p.dataSize - c->data < 2) return false;
        *w = GetBigEndian16(p.data + c->data);
        c->data += 2;
        return true;
    };
    uint16_t n = 0;
    if (cmd == 0 || cmd == 1) {
        if (!word(&n)) return false;
        c->left = n;
        c->literal = cmd == 0;
        if (cmd == 1 && !word(&c->value)) return false;
    } else if (cmd < 0) {
        c->left = -cmd;
        c->literal = true;
    } else {
        c->left = cmd;
        c->literal = false;
        if (!word(&c->value)) return false;
    }
    return true;
}

// Takes up to `want` words of the streams from the cursor (the last one
// into *last when last is not null); returns how many there were.
int32_t Take(const VerticalPlane &p, VerticalCursor *c, int32_t want, uint16_t *last) {
    int32_t taken = 0;
    while (taken < want) {
        if (c->left == 0) {
            if (!NextCommand(p, c)) break;
            continue;
        }
        int32_t k = std::min(c->left, want - taken);
        if (c->literal) {
            k = std::min(k, (p.dataSize - c->data) / 2);
            if (k == 0) break;
            if (last) *last = GetBigEndian16(p.data + c->data + 2 * (k - 1));
            c->data += 2 * k;
        } else if (last) {
            *last = c->value;
        }
        c->left -= k;
        taken += k;
    }
    return taken;
}

}  // namespace

int32_t FindVdatChunks(const uint8_t *body, int32_t size, int32_t planes, int32_t *offsets,
                       int32_t *sizes, int32_t *found) {
    *found = 0;
    int64_t at = 0;
    while (*found < planes && at + 8 <= size) {
        const uint32_t id = GetBigEndian32(body + at);
        const uint32_t length = GetBigEndian32(body + at + 4);
        if (int64_t(length) > size - (at + 8)) return FLT_ERR_FORMAT;
        if (id == ID_VDAT) {
            offsets[*found] = int32_t(at + 8);
            sizes[*found] = int32_t(length);
            ++*found;
        }
        at += 8 + int64_t(length) + (length & 1);
    }
    return *found == planes ? FLT_SUCCESS : FLT_ERR_FORMAT;
}

int32_t VerticalIndexPlane(const uint8_t *vdat, int32_t size, int32_t columns, int32_t height,
                           VerticalPlane *plane) {
    *plane = VerticalPlane{};
    if (columns < 1 || columns > 4000 || height < 1 || height > 65535) return FLT_ERR_RANGE;
    if (!vdat || size < 2) return FLT_ERR_FORMAT;
    const int32_t count = GetBigEndian16(vdat);
    if (count < 2 || count - 2 > size - 2) return FLT_ERR_FORMAT;
    plane->commands = vdat + 2;
    plane->commandCount = count - 2;
    plane->data = vdat + count;
    plane->dataSize = size - count;
    plane->columns = columns;
    plane->height = height;
    plane->cursor.resize(size_t(columns));
    VerticalCursor c;
    for (int32_t col = 0; col < columns; ++col) {
        plane->cursor[size_t(col)] = c;
        const int32_t rows = Take(*plane, &c, height, nullptr);
        plane->cursor[size_t(col)].rows = rows;
        if (rows < height && plane->damagedRow < 0) plane->damagedRow = rows;
        if (rows < height) plane->damagedRow = std::min(plane->damagedRow, rows);
    }
    return FLT_SUCCESS;
}

int32_t VerticalPlaneRow(VerticalPlane *plane, uint8_t *out) {
    if (plane->nextRow >= plane->height || plane->cursor.empty()) return FLT_ERR_RANGE;
    const int32_t y = plane->nextRow++;
    for (int32_t col = 0; col < plane->columns; ++col) {
        VerticalCursor &c = plane->cursor[size_t(col)];
        uint16_t w = 0;
        if (y < c.rows) Take(*plane, &c, 1, &w);
        PutBigEndian16(out + 2 * col, w);
    }
    return plane->damagedRow >= 0 && y >= plane->damagedRow ? FLT_ERR_DATA_OVERRUN : FLT_SUCCESS;
}

}  // namespace picture
