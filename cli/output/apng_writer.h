// apng_writer.h - animated PNG files: one picture shown as a series of
// frames, each for its own time.
//
// An animated PNG is a PNG whose IDAT image is also the first frame, with
// three more kinds of chunk that other readers skip:
//
//   acTL  after IHDR: the number of frames and of plays (0: for ever)
//   fcTL  before each frame's data: its sequence number, the rectangle it
//         covers, its delay (a fraction of a second, 16-bit numerator and
//         denominator), what becomes of it before the next frame (dispose:
//         0 left as it is) and how it is put down (blend: 0 replaces)
//   fdAT  a later frame's compressed rows, led by a sequence number
//
// Sequence numbers count fcTL and fdAT chunks together from 0. This writer
// gives every frame after the first only the rectangle that differs from
// the frame before it, left in place (dispose 0) and replacing what is
// under it (blend 0), so that a player shows the whole picture of each
// frame exactly. Rows are compressed with zlib, filter type 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/picture_file.h"

namespace ilbmcli {

struct ApngPicture {
    int32_t width = 0, height = 0;  // 1 to 2^31 - 1 each
    int32_t channels = 1;           // 1: 8-bit colour numbers of palette; 3: RGB; 4: RGBA
    // channels 1: the colours, red, green, blue and alpha (a tRNS chunk is
    // written when some alpha is below 255); 1 to 256 of them.
    std::vector<uint8_t> paletteRgba;
    int32_t frames = 1;  // exactly this many frames are written
    int32_t plays = 0;   // 0: for ever
};

struct ApngWriter {
    OutputStream stream;
    ApngPicture picture;
    uint32_t sequence = 0;
    int32_t framesWritten = 0;
    std::vector<uint8_t> previous;  // the frame before, whole
};

// Writes the signature, IHDR, acTL, PLTE and tRNS. False with the stream's
// failure set.
bool BeginApng(ApngWriter *writer, FILE *file, const ApngPicture &picture);

// Writes the next frame: pixels holds height rows of width x channels
// bytes; it is shown for delayNum / delayDen seconds (delayDen 0 means
// 1/100 s units, as APNG says).
bool WriteApngFrame(ApngWriter *writer, const uint8_t *pixels, uint16_t delayNum,
                    uint16_t delayDen);

// Writes IEND once every frame is written. The caller closes the file.
bool FinishApng(ApngWriter *writer);

}  // namespace ilbmcli
