// kernels.h - the pixel kernels of the format: plain functions on buffers.
//
// About
// -----
// The work on the pixels of a row, apart from all file access:
//
//   PlanesToPacked   bitplane rows -> packed pixels        (reading)
//   PlanesToBytes    bitplane rows -> one byte a pixel     (reading, 1 to 8 planes)
//   PlanesToChannels bitplane rows -> 8-bit samples        (reading, 8 planes a channel)
//   NumbersToRgb     colour numbers -> red, green, blue    (reading, through a colour table)
//   PlanesToRgb      bitplane rows -> red, green, blue     (reading, PlanesToBytes, NumbersToRgb)
//   PackedToPlanes   packed pixels -> bitplane rows        (writing)
//   PackNumbers      colour numbers -> rows of 1 to 8 bits a pixel (PNG's palette rows)
//   ExpandByteRun1   ByteRun1 runs -> bytes                (reading)
//   PackByteRun1     bytes         -> ByteRun1 runs        (writing)
//   HamRowToRgb      hold-and-modify codes -> red, green, blue pixels
//   HamCodesToRgb    the same from one code a byte
//   HamCodesToRgbRow the same into one row of 3 bytes a pixel, either modify rule
//
// A kernel takes pointers, counts and a width and writes into buffers that
// the caller sized. It allocates nothing, calls no host service and knows
// no page descriptor or driver state, so a test, a fuzz target, a benchmark
// and the driver all call it the same way. The layouts it works on are
// described in format.h.
//
// Forms
// -----
// Every kernel exists in three names of one signature:
//
//   <Kernel>Plain  the definition of the result, written for clarity: one
//                  bit, byte or pixel at a time. Always built.
//   <Kernel>Fast   the form written for speed. Always built, so that it can
//                  be compared with the plain form in every build; where no
//                  faster form exists yet it calls the plain form.
//   <Kernel>       what the module calls: the fast form, or the plain form
//                  when the module is built with -DILBM_FAST_PATHS=OFF.
//
// The fast form must give exactly the plain form's result, output bytes,
// counts and bytes left untouched alike (ExpandByteRun1 says the one
// exception: bytes of a row it could not finish).
#pragma once

#include <cstdint>

#include "ilbm_filter.h"

// ---------------------------------------------------------------------------
// Plane conversion.
//
// A plane row holds one bit per pixel, pixel 0 in bit 7 of byte 0; planeBytes
// is its length in bytes (a whole number of 16-bit words, see format.h), so it
// has 8 x planeBytes columns, the ones beyond the width being filler. A packed
// row is a stream of bits, most significant bit of each byte first, holding
// one value of `planes` bits per pixel, pixel 0 first; bit p of a value is the
// pixel's bit in plane p, so the first bit of a value is plane planes - 1:
//
//   plane 2  | a2 b2 ... |        packed, 3 planes:
//   plane 1  | a1 b1 ... |   ->   | a2 a1 a0 b2 b1 b0 c2 c1 | c0 ...
//   plane 0  | a0 b0 ... |
//
// 8 planes give one byte per pixel, 24 planes three bytes (planes 23-16,
// 15-8, 7-0); other counts give values that straddle bytes.

// Clears out[0 .. count) and fills it from the columns of the `planes` plane
// rows, filler columns included. Stops when the output is full, even inside
// a pixel, or when all 8 x planeBytes columns are used; bytes that no column
// reaches stay 0. Nothing is written when count <= 0.
void PlanesToPacked(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                    uint8_t *out, int32_t count);
void PlanesToPackedPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                         uint8_t *out, int32_t count);
void PlanesToPackedFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                        uint8_t *out, int32_t count);

// Deals source[0 .. count), packed at `bits` bits per pixel (1 to 32), out
// to the `bits` plane rows of planeBytes bytes by a bitwise or: the caller
// clears the rows first. Column k takes the next `bits` bits of the stream.
// Stops when the source is used up, even inside a column (the planes of that
// column that get no bit are left as they are), or after 8 x planeBytes
// columns. Nothing happens when count <= 0.
void PackedToPlanes(const uint8_t *source, int32_t count, int32_t bits, int32_t planeBytes,
                    uint8_t *const *planeRows);
void PackedToPlanesPlain(const uint8_t *source, int32_t count, int32_t bits,
                         int32_t planeBytes, uint8_t *const *planeRows);
void PackedToPlanesFast(const uint8_t *source, int32_t count, int32_t bits,
                        int32_t planeBytes, uint8_t *const *planeRows);

// Writes out[x], x = 0 .. count - 1, the value of column x of the `planes`
// plane rows (1 to 8), one byte a column: bit p of out[x] is column x's bit
// in plane p, and the bits from `planes` up are 0. This is PlanesToPacked's
// result for 8 planes, the planes from `planes` up counting as zero rows,
// without the packing to `planes` bits a pixel and the unpacking that a
// reader of colour numbers or HAM codes would do after it. Columns beyond
// the 8 x planeBytes of the rows (count > 8 x planeBytes) give 0. A plane
// count outside 1 to 8 gives count zeros. Nothing is written when
// count <= 0, and nothing from out[count] on. The plane rows are only
// read, and no byte of them beyond planeBytes: count may be the width, so
// that the filler columns are left out.
void PlanesToBytes(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                   uint8_t *out, int32_t count);
void PlanesToBytesPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                        uint8_t *out, int32_t count);
void PlanesToBytesFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                       uint8_t *out, int32_t count);

// Writes the `channels` (1 to 4) samples of 8 bits of columns x = 0 ..
// count - 1 of 8 x channels plane rows, pixel by pixel: out[channels x + c]
// is the value of column x in planes 8 c to 8 c + 7, plane 8 c in bit 0
// (PlanesToBytes of those 8 planes). Direct colour rows of 24 planes give
// red, green, blue; of 32 planes red, green, blue, alpha. Columns beyond
// the 8 x planeBytes of the rows give 0; a channel count outside 1 to 4
// gives channels x count zeros, if any. Nothing is written when count <= 0,
// and nothing from out[channels x count] on; no byte of the rows beyond
// planeBytes is read.
void PlanesToChannels(const uint8_t *const *planeRows, int32_t channels, int32_t planeBytes,
                      uint8_t *out, int32_t count);
void PlanesToChannelsPlain(const uint8_t *const *planeRows, int32_t channels,
                           int32_t planeBytes, uint8_t *out, int32_t count);
void PlanesToChannelsFast(const uint8_t *const *planeRows, int32_t channels,
                          int32_t planeBytes, uint8_t *out, int32_t count);

// Packs the colour numbers numbers[0 .. count), one a byte, into a row of
// `bits` bits a pixel (1 to 8): the low `bits` bits of each, pixel 0 in the
// most significant bits of out[0], as PNG's palette rows and the packed
// rows above have them. Writes (count x bits + 7) / 8 bytes, the bits after
// the last pixel 0, and nothing else; nothing when count <= 0 or bits is
// outside 1 to 8.
void PackNumbers(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out);
void PackNumbersPlain(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out);
void PackNumbersFast(const uint8_t *numbers, int32_t count, int32_t bits, uint8_t *out);

// Writes the colours of numbers[0 .. count) as 3 bytes a pixel, red, green,
// blue: pixel x gets colours[numbers[x]][0 .. 2] (the fourth byte of each
// entry is not looked at). colours holds 256 entries. Nothing is written
// when count <= 0, and nothing from out[3 x count] on.
void NumbersToRgb(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                  uint8_t *out);
void NumbersToRgbPlain(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                       uint8_t *out);
void NumbersToRgbFast(const uint8_t *numbers, int32_t count, const uint8_t (*colours)[4],
                      uint8_t *out);

// NumbersToRgb of what PlanesToBytes gives: the colours of columns x = 0 ..
// count - 1 of the `planes` plane rows (1 to 8), 3 bytes a pixel. Columns
// beyond the 8 x planeBytes of the rows, and every column for a plane count
// outside 1 to 8, have colour 0. colours holds the 1 << planes colours the
// planes can name (1 for a plane count outside 1 to 8); no entry beyond
// them is read. Nothing is written when count <= 0, and nothing from
// out[3 x count] on; no byte of the rows beyond planeBytes is read.
void PlanesToRgb(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                 const uint8_t (*colours)[4], uint8_t *out, int32_t count);
void PlanesToRgbPlain(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                      const uint8_t (*colours)[4], uint8_t *out, int32_t count);
void PlanesToRgbFast(const uint8_t *const *planeRows, int32_t planes, int32_t planeBytes,
                     const uint8_t (*colours)[4], uint8_t *out, int32_t count);

// ---------------------------------------------------------------------------
// ByteRun1 (control bytes in format.h).

// Why an expansion stopped.
enum class RunStop : int32_t {
    Complete,    // all count bytes were produced
    InputEnded,  // a run needs input bytes beyond the n given
    Overshoot,   // a run would produce bytes beyond count: the data is malformed
};

struct RunExpansion {
    RunStop stop;
    int32_t consumed;  // input bytes used: the offset of the first control byte
                       // not acted on (a failing run's control byte included)
    int32_t produced;  // output bytes written
};

// Expands runs from in[0 .. n) into out[0 .. count) until count bytes are
// produced or a run fails. The output bound is tested before the input
// bound, so a run that breaks both overshoots. With count <= 0 nothing is
// read: consumed and produced are 0. Nothing is written from out[count] on.
// When the expansion stops short, out[produced .. count) holds nothing of
// use (the caller gives up the row): the plain form leaves those bytes as
// they were, the fast form may have written up to 15 of them ahead of the
// runs it then could not finish, so the forms are compared on the produced
// bytes, the counts and the bytes beyond count.
RunExpansion ExpandByteRun1(const uint8_t *in, int32_t n, uint8_t *out, int32_t count);
RunExpansion ExpandByteRun1Plain(const uint8_t *in, int32_t n, uint8_t *out, int32_t count);
RunExpansion ExpandByteRun1Fast(const uint8_t *in, int32_t n, uint8_t *out, int32_t count);

// Most bytes that PackByteRun1 writes for a stream of n bytes.
constexpr int32_t ByteRun1Bound(int32_t n) { return 2 * n + 5; }

// Compresses data[0 .. n) as one ByteRun1 stream into out, which holds at
// least ByteRun1Bound(n) bytes, and returns the number of bytes written.
// - two or more equal bytes make a replicate run of at most 128 bytes,
//   control byte 1 - L;
// - other bytes make a literal run, control byte L - 1, that ends in front
//   of the next pair of equal neighbours; a pair that closes the stream stays
//   in the literal run. A literal stretch is cut into pieces of 127 bytes; a
//   literal run of 128 bytes occurs only at the end of the stream;
// - a single byte left at the end is a literal run of 1.
// The control byte 0x80 is never written.
int32_t PackByteRun1(const uint8_t *data, int32_t n, uint8_t *out);
int32_t PackByteRun1Plain(const uint8_t *data, int32_t n, uint8_t *out);
int32_t PackByteRun1Fast(const uint8_t *data, int32_t n, uint8_t *out);

// ---------------------------------------------------------------------------
// Hold-and-modify (codes drawn in format.h).

// The `bits` bits (1 to 8) that start at bit index x bits of the packed row,
// counted from the most significant bit of byte 0, the first of them most
// significant in the result. 0 for bits <= 0.
uint8_t FetchPixelCode(const uint8_t *row, int32_t index, int32_t bits);

// Decodes `width` codes of `planes` bits, packed as PlanesToPacked leaves
// them, into 3 bytes per pixel, red, green, blue, at pixels[x]. Six planes
// follow the HAM6 rules, every other count the HAM8 rules. A set code names
// one of the paletteCount entries of palette (which may be null when the
// count is 0); one beyond them gives black. A modify code starts from the
// pixel to its left, from black at x = 0.
void HamRowToRgb(const uint8_t *codes, int32_t planes, int32_t width,
                 const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);
void HamRowToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);
void HamRowToRgbFast(const uint8_t *codes, int32_t planes, int32_t width,
                     const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);

// What a modify code makes of the component it changes.
enum class HamModify : int32_t {
    KeepLow,     // the data in the upper bits, the low bits kept (HamRowToRgb)
    RepeatData,  // the data repeated down through the low bits, as a display
                 // whose colour registers hold no more bits than the data
                 // showed it: HAM6 data d gives d x 17
};

// HamRowToRgb with the modify rule given: HamRowToRgb is HamRowToRgbAs with
// HamModify::KeepLow.
void HamRowToRgbAs(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                   const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);
void HamRowToRgbAsPlain(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                        const PaletteEntry *palette, int32_t paletteCount,
                        uint8_t *const *pixels);
void HamRowToRgbAsFast(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                       const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);

// HamRowToRgb of `width` codes given one a byte, as PlanesToBytes leaves
// them: codes[x] holds the code of pixel x in its low `planes` bits (1 to
// 8); the bits above are not looked at. Same rules, same result.
void HamCodesToRgb(const uint8_t *codes, int32_t planes, int32_t width,
                   const PaletteEntry *palette, int32_t paletteCount, uint8_t *const *pixels);
void HamCodesToRgbPlain(const uint8_t *codes, int32_t planes, int32_t width,
                        const PaletteEntry *palette, int32_t paletteCount,
                        uint8_t *const *pixels);
void HamCodesToRgbFast(const uint8_t *codes, int32_t planes, int32_t width,
                       const PaletteEntry *palette, int32_t paletteCount,
                       uint8_t *const *pixels);

// HamCodesToRgb with the modify rule given, into one row: pixel x gets
// rgb[3 x .. 3 x + 2], red, green, blue. codes[x] holds the code of pixel x
// in its low `planes` bits (1 to 8; the bits above are not looked at), as
// PlanesToBytes leaves them. Nothing is written when width <= 0, and
// nothing from rgb[3 x width] on; a plane count outside 1 to 8 gives black.
void HamCodesToRgbRow(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                      const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb);
void HamCodesToRgbRowPlain(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                           const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb);
void HamCodesToRgbRowFast(HamModify rule, const uint8_t *codes, int32_t planes, int32_t width,
                          const PaletteEntry *palette, int32_t paletteCount, uint8_t *rgb);
