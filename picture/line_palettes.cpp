// line_palettes.cpp - parsing SHAM, CTBL, BEAM and PCHG into lines of
// register changes, and walking them down a page.
#include "line_palettes.h"

#include <algorithm>

#include "ilbm/format/format.h"
#include "picture_ids.h"

namespace picture {
namespace {

constexpr uint32_t kCamgLace = 0x4;
constexpr uint16_t kPchgSmall = 0x1;  // 12-bit changes
constexpr uint16_t kPchgBig = 0x2;    // 32-bit changes
constexpr int32_t kPchgHeaderBytes = 20;

// A 4-bit colour word | 0000 | r | g | b | scaled to 8 bits a component.
PaletteChange FromColourWord(uint16_t reg, uint16_t word) {
    return {reg, uint8_t(((word >> 8) & 0xF) * 17), uint8_t(((word >> 4) & 0xF) * 17),
            uint8_t((word & 0xF) * 17)};
}

// Whole palettes, `colours` words a line, from bytes[0 .. size).
void ParseWholeLines(const uint8_t *bytes, int32_t size, int32_t colours, int32_t maxLines,
                     LinePalettes *out) {
    const int32_t lines = std::min(size / (2 * colours), maxLines);
    out->changes.reserve(size_t(lines) * size_t(colours));
    out->lineStart.reserve(size_t(lines) + 1);
    for (int32_t l = 0; l < lines; ++l) {
        out->lineStart.push_back(int32_t(out->changes.size()));
        const uint8_t *line = bytes + size_t(l) * size_t(2 * colours);
        for (int32_t c = 0; c < colours; ++c)
            out->changes.push_back(FromColourWord(uint16_t(c), GetBigEndian16(line + 2 * c)));
    }
    out->lineStart.push_back(int32_t(out->changes.size()));
}

// PCHG's Huffman code. The tree is an array of 16-bit words whose last word
// is the root. At a node p, a 0 bit goes to the word before it: a leaf when
// it has bit 0x100 set (its low byte is the symbol), else the next node. A 1
// bit takes the node's own word: a leaf value when it is not negative, else
// a backward offset in bytes to the node to go on with.
int32_t DecodePchgHuffman(const uint8_t *tree, int32_t treeBytes, const uint8_t *in, int32_t n,
                          uint8_t *out, uint32_t outSize) {
    const int32_t words = treeBytes / 2;
    if (words < 1) return FLT_ERR_FORMAT;
    auto word = [&](int32_t i) { return int16_t(GetBigEndian16(tree + 2 * i)); };
    const int32_t root = words - 1;
    int32_t p = root;
    uint32_t produced = 0;
    for (int32_t byte = 0; byte < n && produced < outSize; ++byte) {
        for (int bit = 7; bit >= 0 && produced < outSize; --bit) {
            if ((in[byte] >> bit) & 1) {
                const int16_t w = word(p);
                if (w >= 0) {
                    out[produced++] = uint8_t(w);
                    p = root;
                } else {
                    p += w / 2;
                    if (p < 0) return FLT_ERR_FORMAT;
                }
            } else {
                if (--p < 0) return FLT_ERR_FORMAT;
                const int16_t w = word(p);
                if (w > 0 && (w & 0x100)) {
                    out[produced++] = uint8_t(w);
                    p = root;
                }
            }
        }
    }
    return produced == outSize ? FLT_SUCCESS : FLT_ERR_FORMAT;
}

// The line mask and changes of PCHG data[0 .. size).
int32_t ParsePchgData(const uint8_t *data, uint32_t size, uint16_t flags, int32_t lineCount,
                      int32_t changedLines, uint32_t totalChanges, LinePalettes *out) {
    const uint32_t maskBytes = 4 * ((uint32_t(lineCount) + 31) / 32);
    if (maskBytes > size) return FLT_ERR_FORMAT;
    const uint8_t *mask = data;
    uint32_t at = maskBytes;
    uint32_t total = 0;
    out->lineStart.reserve(size_t(lineCount) + 1);
    for (int32_t l = 0; l < lineCount; ++l) {
        out->lineStart.push_back(int32_t(out->changes.size()));
        if (changedLines == 0 || !((mask[l >> 3] >> (7 - (l & 7))) & 1)) continue;
        --changedLines;
        if (flags & kPchgSmall) {
            if (size - at < 2) return FLT_ERR_FORMAT;
            const int32_t count16 = data[at], count32 = data[at + 1];
            at += 2;
            const int32_t changes = count16 + count32;
            if (total + uint32_t(changes) > totalChanges) return FLT_ERR_FORMAT;
            if (size - at < uint32_t(2 * changes)) return FLT_ERR_FORMAT;
            for (int32_t i = 0; i < changes; ++i, at += 2) {
                const uint16_t w = GetBigEndian16(data + at);
                const uint16_t reg = uint16_t((w >> 12) + (i >= count16 ? 16 : 0));
                out->changes.push_back(FromColourWord(reg, w));
            }
            total += uint32_t(changes);
        } else {
            if (size - at < 2) return FLT_ERR_FORMAT;
            const uint32_t changes = GetBigEndian16(data + at);
            at += 2;
            if (total + changes > totalChanges) return FLT_ERR_FORMAT;
            if ((size - at) / 6 < changes) return FLT_ERR_FORMAT;
            for (uint32_t i = 0; i < changes; ++i, at += 6) {
                // register, then alpha, red, blue, green
                const uint8_t *c = data + at;
                out->changes.push_back({GetBigEndian16(c), c[3], c[5], c[4]});
            }
            total += changes;
        }
    }
    out->lineStart.push_back(int32_t(out->changes.size()));
    return FLT_SUCCESS;
}

int32_t ParsePchg(const uint8_t *bytes, int32_t size, LinePalettes *out) {
    if (size < kPchgHeaderBytes) return FLT_ERR_FORMAT;
    const uint16_t compression = GetBigEndian16(bytes);
    const uint16_t flags = GetBigEndian16(bytes + 2);
    const int16_t startLine = int16_t(GetBigEndian16(bytes + 4));
    const int32_t lineCount = GetBigEndian16(bytes + 6);
    const int32_t changedLines = GetBigEndian16(bytes + 8);
    const uint32_t totalChanges = GetBigEndian32(bytes + 16);
    if (!(flags & (kPchgSmall | kPchgBig))) return FLT_ERR_NOT_SUPPORTED;
    out->bits = (flags & kPchgSmall) ? 4 : 8;
    out->firstRow = startLine;

    const uint8_t *data = bytes + kPchgHeaderBytes;
    uint32_t dataSize = uint32_t(size - kPchgHeaderBytes);
    if (compression == 0)
        return ParsePchgData(data, dataSize, flags, lineCount, changedLines, totalChanges, out);
    if (compression != 1) return FLT_ERR_NOT_SUPPORTED;

    if (dataSize < 8) return FLT_ERR_FORMAT;
    const uint32_t treeBytes = GetBigEndian32(data);
    const uint32_t originalSize = GetBigEndian32(data + 4);
    data += 8;
    dataSize -= 8;
    if (treeBytes > dataSize) return FLT_ERR_FORMAT;
    const uint32_t codedBytes = dataSize - treeBytes;
    // Every decoded byte costs at least one bit.
    if (originalSize / 8 > codedBytes) return FLT_ERR_FORMAT;
    std::vector<uint8_t> decoded(originalSize);
    const int32_t r = DecodePchgHuffman(data, int32_t(treeBytes), data + treeBytes,
                                        int32_t(codedBytes), decoded.data(), originalSize);
    if (r != FLT_SUCCESS) return r;
    return ParsePchgData(decoded.data(), originalSize, flags, lineCount, changedLines,
                         totalChanges, out);
}

void Apply(const LinePalettes &lp, int32_t line, IlbmColour *palette, int32_t count) {
    if (line < 0 || line >= lp.Lines()) return;
    for (int32_t i = lp.lineStart[size_t(line)]; i < lp.lineStart[size_t(line) + 1]; ++i) {
        const PaletteChange &c = lp.changes[size_t(i)];
        if (c.reg >= count) continue;
        palette[c.reg].red = c.red;
        palette[c.reg].green = c.green;
        palette[c.reg].blue = c.blue;
    }
}

}  // namespace

int32_t ParseLinePalettes(uint32_t id, const uint8_t *bytes, int32_t size, int32_t height,
                          uint32_t camg, LinePalettes *out) {
    *out = LinePalettes{};
    out->id = id;
    if (size < 0 || (size > 0 && !bytes) || height < 0) return FLT_ERR_FORMAT;
    if (id == ID_SHAM) {
        if (size < 2) return FLT_ERR_FORMAT;
        out->laced = (camg & kCamgLace) != 0;
        ParseWholeLines(bytes + 2, size - 2, 16, out->laced ? (height + 1) / 2 : height, out);
        return FLT_SUCCESS;
    }
    if (id == ID_CTBL || id == ID_BEAM) {
        const int32_t colours = (id == ID_BEAM && height > 0 && size == 64 * height) ? 32 : 16;
        ParseWholeLines(bytes, size, colours, height, out);
        return FLT_SUCCESS;
    }
    if (id == ID_PCHG) {
        const int32_t r = ParsePchg(bytes, size, out);
        if (r != FLT_SUCCESS) {
            const uint32_t keep = out->id;
            *out = LinePalettes{};
            out->id = keep;
        }
        return r;
    }
    return FLT_ERR_NOT_SUPPORTED;
}

void LinePalettesBegin(const LinePalettes &lp, IlbmColour *palette, int32_t count) {
    for (int32_t line = 0; line < lp.Lines() && lp.firstRow + line < 0; ++line)
        Apply(lp, line, palette, count);
}

void LinePalettesRow(const LinePalettes &lp, int32_t y, IlbmColour *palette, int32_t count) {
    if (lp.laced) {
        if (y & 1) return;
        Apply(lp, y / 2, palette, count);
        return;
    }
    Apply(lp, y - lp.firstRow, palette, count);
}

void LinePaletteAt(const LinePalettes &lp, int32_t y, const IlbmColour *base,
                   IlbmColour *palette, int32_t count) {
    std::copy(base, base + std::max(count, 0), palette);
    LinePalettesBegin(lp, palette, count);
    for (int32_t row = 0; row <= y; ++row) LinePalettesRow(lp, row, palette, count);
}

}  // namespace picture
