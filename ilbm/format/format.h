// format.h - the IFF ILBM file layout.
//
// About
// -----
// An ILBM file is made of IFF chunks. A chunk is a 4-character identifier, a
// 32-bit big-endian size that counts the data bytes only, the data, and one
// zero pad byte when the size is odd, so that every chunk starts at an even
// offset:
//
//   +------+------+----------------------+-----+
//   | id   | size | data (size bytes)    | pad |   pad only when size is odd
//   +------+------+----------------------+-----+
//    4      4      size                   0/1
//
// A file is one of:
//
//   FORM <len-8> ILBM  BMHD .. [CMAP ..] [CAMG ..] BODY ..      one page
//   CAT  <len-8> ILBM  FORM .. ILBM ..  FORM .. ILBM .. ...     several pages
//
// In a container every member that is a FORM of type ILBM is one page,
// numbered from 1 in file order; other members are skipped. An outer LIST is
// recognised and refused. The outer size is always the file's length - 8.
//
// Chunks of a page:
//   BMHD  20 bytes: the bitmap header, drawn below.
//   CMAP  3 bytes per colour: red, green, blue.
//   CAMG  a 32-bit display mode word; bit 0x800 marks hold-and-modify (HAM),
//         the other bits are not looked at.
//   BODY  the pixels, top row first.
// Inside a page "cmap", "camg" and "body" are accepted for their upper-case
// forms. Chunks ahead of BMHD are skipped; nothing after BODY is read.
//
// BMHD
// ----
// Twenty bytes, the 16-bit fields big-endian:
//
//    0       2       4       6       8   9   10  11  12      14  15  16      18      20
//   +-------+-------+-------+-------+---+---+---+---+-------+---+---+-------+-------+
//   |   w   |   h   |   x   |   y   |nPl|msk|cmp|pad|transp.|xAs|yAs| pageW | pageH |
//   +-------+-------+-------+-------+---+---+---+---+-------+---+---+-------+-------+
//
//   w, h          width and height in pixels, unsigned
//   x, y          where the image sits on its page; not used, written 0
//   nPlanes       bitplanes: 1 to 8 colour-mapped, 24 direct colour, HAM 6 or 8
//   masking       0 none, 1 mask plane, 2 transparent colour, 3 lasso
//   compression   0 none, 1 ByteRun1; reading takes any non-zero value as 1
//   pad1          reserved, 0
//   transparentColor  the colour number that masking 2 makes transparent
//   xAspect, yAspect  pixel aspect; written as width : height in lowest
//                     terms, each cut to 8 bits
//   pageWidth, pageHeight  size of the source page, signed; written as w, h
//
// Masking. Only masking 1 changes the layout: every BODY row then carries one
// more plane row, the mask, after the image's plane rows; it is read (and
// expanded) with the row and otherwise ignored. Masking 2 names a transparent
// colour in transparentColor and 3 marks a lasso to be drawn around the
// image; both store the BODY as masking 0 does, and reading delivers the
// pixels as they are, the transparent colour included, without looking at
// transparentColor. Pages are written with masking 0 and transparentColor 0.
//
// Plane interleave
// ----------------
// Pixels are stored as bitplanes: plane p holds bit p of every pixel's value.
// A plane row is a whole number of 16-bit words, the bits beyond the width
// being filler, and pixel 0 is the most significant bit:
//
//   bytesPerPlaneRow = ((width + 15) >> 3) & ~1
//
//   one BODY row: | plane 0 | plane 1 | ... | plane n-1 | [mask] |
//
// Colour-mapped pages have 1 to 8 planes, direct colour pages 24 (planes 0-7
// red, 8-15 green, 16-23 blue). The kernels of kernels.h turn plane rows into
// rows of packed pixels and back.
//
// Hold-and-modify
// ---------------
// On a HAM page (CAMG bit 0x800) each pixel's value is a code: its top two
// bits are a control value c, the bits below it data d:
//
//   HAM6, 6 planes   | c1 c0 | d3 d2 d1 d0 |           c from planes 5 and 4
//   HAM8, 8 planes   | c1 c0 | d5 d4 d3 d2 d1 d0 |     c from planes 7 and 6
//
//   c = 00   set:          the pixel is palette colour d
//   c = 01   modify blue:  the pixel to the left, its blue changed
//   c = 10   modify red:   the pixel to the left, its red changed
//   c = 11   modify green: the pixel to the left, its green changed
//
// A modify code puts d in the upper bits of the component and keeps its low
// bits as the pixel to the left had them: HAM6 new = (old & 0x0F) | d << 4,
// HAM8 new = (old & 0x03) | d << 2. Left of the first pixel of a row is black,
// not palette colour 0; nothing carries over from the row above. A set code
// beyond the colours of the page's palette gives black. Every plane count
// other than 6 follows the HAM8 rules: with 7 planes the control value is
// bit 6 alone, so only set and modify blue occur. HAM pages are delivered as
// 24-bit pixels in the order red, green, blue.
//
// ByteRun1
// --------
// ByteRun1 compresses a stream of bytes into runs, each led by a control
// byte c, taken as signed:
//
//   0 .. 127     copy the next c + 1 bytes
//   -1 .. -127   repeat the next byte 1 - c times
//   -128         no operation
//
// Writers pack each plane row as its own stream; readers expand a whole BODY
// row as one stream, so runs that cross plane rows are accepted too. A run
// never reaches from one BODY row into the next.
//
// Limits
// ------
// Reading refuses a width or height above 64000 (MAX_READ_DIMENSION) with
// FLT_ERR_RANGE. That bound is the reader's own, below the 65535 that the
// 16-bit fields can hold; under it a plane row is at most 8000 bytes and every
// row and read-ahead size of a page stays far inside a signed 32-bit number.
// It does not keep a page's image size (rowBytes x height) within 32 bits:
// that size is taken modulo 2^32. Writing refuses a bitmap wider or taller
// than 65535, the most that w and h can store, rather than cut its size down
// to 16 bits.
#pragma once

#include <cstdint>

#include "host/host_services.h"

// Chunk identifiers as host words, as they read after SwapLongs.
constexpr uint32_t ChunkId(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

constexpr uint32_t ID_FORM = ChunkId('F', 'O', 'R', 'M');
constexpr uint32_t ID_CAT = ChunkId('C', 'A', 'T', ' ');
constexpr uint32_t ID_LIST = ChunkId('L', 'I', 'S', 'T');
constexpr uint32_t ID_ILBM = ChunkId('I', 'L', 'B', 'M');
constexpr uint32_t ID_BMHD = ChunkId('B', 'M', 'H', 'D');
constexpr uint32_t ID_CMAP = ChunkId('C', 'M', 'A', 'P');
constexpr uint32_t ID_CMAP_LOWER = ChunkId('c', 'm', 'a', 'p');
constexpr uint32_t ID_CAMG = ChunkId('C', 'A', 'M', 'G');
constexpr uint32_t ID_CAMG_LOWER = ChunkId('c', 'a', 'm', 'g');
constexpr uint32_t ID_BODY = ChunkId('B', 'O', 'D', 'Y');
constexpr uint32_t ID_BODY_LOWER = ChunkId('b', 'o', 'd', 'y');

// Display mode bit of CAMG that marks a hold-and-modify page.
constexpr uint32_t CAMG_HAM = 0x800;

// Largest width and height that reading accepts (see Limits above).
constexpr uint32_t MAX_READ_DIMENSION = 64000;

// BMHD masking values.
enum : uint8_t { MASK_NONE = 0, MASK_HAS_MASK = 1, MASK_TRANSPARENT = 2, MASK_LASSO = 3 };

// The 20 data bytes of BMHD, exactly as stored: 16-bit fields big-endian.
struct BitMapHeader {
    uint8_t w[2];
    uint8_t h[2];
    uint8_t x[2];
    uint8_t y[2];
    uint8_t nPlanes;
    uint8_t masking;
    uint8_t compression;
    uint8_t pad1;
    uint8_t transparentColor[2];
    uint8_t xAspect;
    uint8_t yAspect;
    uint8_t pageWidth[2];
    uint8_t pageHeight[2];
};
static_assert(sizeof(BitMapHeader) == 20);

// Reverses the bytes of every whole 32-bit word of the buffer in place; a
// remainder of 1 to 3 bytes is left as it is. Serves both directions.
void SwapLongs(void *buffer, int32_t length);

inline uint16_t GetBigEndian16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetBigEndian32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void PutBigEndian16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBigEndian32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A chunk header of 8 or 12 bytes as host words, after SwapLongs.
struct ChunkWords {
    uint32_t id;
    uint32_t size;
    uint32_t type;  // first 4 data bytes: the form type of a FORM or CAT
};

// Converts the bytes of a header read from the file into host words.
ChunkWords DecodeChunkHeader(const uint8_t *bytes, int32_t length);

// Size rounded up to an even number, in 64 bits, so that 0xFFFFFFFF stays
// positive.
inline int64_t PaddedSize(uint32_t size) { return int64_t(size) + (size & 1u); }

// Moves the file position by skip bytes from where it is. The target is
// computed without wrapping: one that lies beyond what a 32-bit offset holds
// behaves as the end of the file. Returns the new position or -1.
int32_t SkipBytes(HostFile file, int64_t skip);

// The page a request names, the same for every entry point. Pages count from
// 1; 0 stands for the first page, and a number beyond the last page (a
// negative one taken as unsigned is always beyond it) for the last.
// FirstGuessPage is the number to look for before the pages are counted;
// ChosenPage settles it once count (at least 1) is known.
inline uint32_t FirstGuessPage(uint32_t requested) { return requested == 0 ? 1u : requested; }
inline uint32_t ChosenPage(uint32_t requested, uint32_t count) {
    const uint32_t page = FirstGuessPage(requested);
    return page <= count ? page : count;
}
