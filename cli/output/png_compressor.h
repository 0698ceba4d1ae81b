// png_compressor.h - the PNG writer's own compression of a picture's rows:
// filtered rows through zlib into one stream, compressed in stripes on
// several threads and handed to a byte sink in order (the writer makes
// IDAT chunks of it), the filter and zlib's settings chosen for speed on
// samples of the rows as they come.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ilbmcli {

// Where compressed bytes go: false stops the stream.
using ByteSink = bool (*)(void *context, const uint8_t *bytes, size_t count);

struct PngRows;  // png_compressor.cpp

// Rows of lineBytes bytes (a PNG row without its filter byte) for a picture
// of height rows: indexed (one byte a pixel or less), or direct colour of
// pixelBytes bytes a pixel (3 or 4 at 8 bits a sample, 6 or 8 at 16). A new
// compression of them, or nullptr when there is no memory for it (libpng
// then compresses them).
PngRows *BeginPngRows(size_t lineBytes, int32_t height, bool indexed, size_t pixelBytes,
                      ByteSink sink, void *context);

// Takes the next row; the compressed bytes reach the sink, on the calling
// thread, in pieces of up to 64 KiB. False when zlib or the sink fails.
bool CompressPngRow(PngRows *rows, const uint8_t *line);

// Compresses what is held and ends the stream.
bool FinishPngRows(PngRows *rows);

// Whether the last failure was zlib's want of memory.
bool PngRowsOutOfMemory(const PngRows *rows);

// Releases everything; nullptr is fine.
void EndPngRows(PngRows *rows);

}  // namespace ilbmcli
