// line_palettes.h - palettes that change from one display line to the next.
//
// About
// -----
// The Amiga's copper could load colour registers while the beam ran down
// the screen, so a picture could show more colours than its registers held.
// Four chunks store such per-line palettes:
//
//   SHAM  version word (0), then 16 colour words for each line:
//         | 0000 | rrrr | gggg | bbbb |   one word a colour, registers 0-15.
//         On an interlaced page (CAMG bit 0x4) line l serves rows 2l and
//         2l + 1: the palette changes on even rows only.
//   CTBL  16 colour words (as SHAM) for each row, no version word.
//   BEAM  the same layout as CTBL; a chunk of 32 words a row for every row
//         of the page is taken as 32 registers a row.
//   PCHG  changes of single registers, line by line:
//           header (20 bytes)  Compression, Flags, StartLine (signed),
//                              LineCount, ChangedLines, MinReg, MaxReg,
//                              MaxChanges (16-bit), TotalChanges (32-bit)
//           [Compression 1: CompInfoSize, OriginalDataSize (32-bit), a
//            Huffman tree of CompInfoSize bytes, then the coded data]
//           data  a line mask of LineCount bits (padded to 32-bit words),
//                 bit set = that line has changes; then for each such line
//                 Flags & 1 (small):  count16, count32 (bytes), then words
//                   | reg (4) | r (4) | g (4) | b (4) |, the first count16
//                   for registers 0-15, the next count32 for 16-31;
//                 Flags & 2 (big):    count (16-bit), then 6 bytes each:
//                   register (16-bit), alpha, red, blue, green.
//         Line l of the mask is row StartLine + l; changes of lines above
//         row 0 make up the palette of row 0. ChangedLines and TotalChanges
//         bound what is read: lines past the ChangedLines-th changed one
//         are ignored, more changes than TotalChanges make the chunk
//         malformed (ilbmtoppm refuses it too).
//
// Changes accumulate: a register keeps the colour it was last given, from
// the page's own palette (CMAP) down through every row above. SHAM, CTBL
// and BEAM set all their registers on each line they cover; rows below the
// last line keep the last line's colours. A change of a register at or
// beyond the palette's colour count is ignored, as netpbm's ilbmtoppm does.
//
// Precision: SHAM, CTBL, BEAM and small PCHG changes carry 4 bits a
// component, scaled to 8 bits by multiplying by 17 (0xF -> 0xFF, 0x8 ->
// 0x88), which is exactly what ilbmtoppm outputs; big PCHG changes carry 8
// bits, taken as they are. `bits` of the record says which.
//
// Limits: everything is checked against the chunk's bytes while parsing;
// a chunk that claims more than it holds is FLT_ERR_FORMAT. The Huffman
// decoder never leaves its tree or its input and produces at most
// OriginalDataSize bytes, which must be at most 8 times the coded bytes
// (every coded byte costs at least one bit). Parsing does work linear in
// the chunk's size; the record holds at most one change per 2 bytes of
// (decoded) chunk data.
#pragma once

#include <cstdint>
#include <vector>

#include "ilbm_picture.h"

namespace picture {

// One register given a new colour, 8 bits a component.
struct PaletteChange {
    uint16_t reg;
    uint8_t red, green, blue;
};

// A parsed per-line palette chunk. Owns its changes; nothing points into
// the chunk's bytes after parsing.
struct LinePalettes {
    uint32_t id = 0;        // ID_SHAM, ID_PCHG, ID_CTBL or ID_BEAM (picture_ids.h)
    int32_t bits = 4;       // precision of the source: 4 or 8
    bool laced = false;     // SHAM on an interlaced page: line l serves rows 2l, 2l+1
    int32_t firstRow = 0;   // the row line 0 applies to (PCHG StartLine; may be negative)
    std::vector<PaletteChange> changes;
    // Line l's changes are changes[lineStart[l] .. lineStart[l + 1]); an
    // empty span for a line without changes. lineStart.size() = lines + 1.
    std::vector<int32_t> lineStart;

    int32_t Lines() const { return lineStart.empty() ? 0 : int32_t(lineStart.size()) - 1; }
};

// Parses the data of a SHAM, PCHG, CTBL or BEAM chunk (id as a host word,
// bytes[0 .. size) its data without the chunk header) for a page of
// `height` rows and display mode camg (0 when the page has no CAMG).
// FLT_SUCCESS; FLT_ERR_FORMAT when the data is malformed or cut short;
// FLT_ERR_NOT_SUPPORTED for an unknown id, PCHG compression or change
// layout.
int32_t ParseLinePalettes(uint32_t id, const uint8_t *bytes, int32_t size, int32_t height,
                          uint32_t camg, LinePalettes *out);

// Walking the rows top first: palette[0 .. count) starts as the page's own
// palette; LinePalettesBegin applies what is in force before row 0 (PCHG
// lines above the page), then LinePalettesRow(y) for y = 0, 1, 2 ... in
// order applies the changes that take effect at row y, leaving the
// palette of row y in palette. Registers at or beyond count are left
// alone. Alpha is not touched.
void LinePalettesBegin(const LinePalettes &lp, IlbmColour *palette, int32_t count);
void LinePalettesRow(const LinePalettes &lp, int32_t y, IlbmColour *palette, int32_t count);

// The palette of row y from scratch (base copied into palette, then every
// change down to row y): for tests and for a single row; O(y).
void LinePaletteAt(const LinePalettes &lp, int32_t y, const IlbmColour *base,
                   IlbmColour *palette, int32_t count);

}  // namespace picture
