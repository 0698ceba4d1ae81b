// ilbm_builder.h - builds ILBM files from recipes for the tests: chunks,
// pages with their planes laid out from pixel values, containers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ilbmtest {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// One chunk: identifier, size (the data's length, unpadded), data, and a pad
// byte when the length is odd.
Bytes Chunk(const std::string &id, const Bytes &data);
// A chunk with an explicit size field, whatever the data's length (no pad).
Bytes RawChunk(const std::string &id, uint32_t size, const Bytes &data);
// FORM or CAT: identifier, size = 4 + the parts' length, type, parts.
Bytes Form(const std::string &type, const std::vector<Bytes> &chunks);
Bytes Cat(const std::vector<Bytes> &members, const std::string &type = "ILBM");
Bytes Concat(const std::vector<Bytes> &parts);

Bytes BmhdData(uint16_t width, uint16_t height, uint8_t planes, uint8_t masking = 0,
               uint8_t compression = 0);
Bytes CmapData(const std::vector<Rgb> &colours);
Bytes CamgData(uint32_t mode);

// ByteRun1 of one stream, runs as a plain encoder makes them.
Bytes PackByteRun1(const Bytes &data);

// The recipe of one page. pixels holds width x height values, row by row;
// bit p of a value goes to plane p. With masking 1 the mask plane row is
// taken from mask (width x height bits, 0 or 1), or all ones when mask is
// empty.
struct Page {
    int width = 0;
    int height = 0;
    int planes = 1;
    uint8_t masking = 0;
    uint8_t compression = 0;         // 0 raw; any other value ByteRun1
    bool runsAcrossPlanes = false;   // compress each BODY row as one stream
    std::optional<std::vector<Rgb>> cmap;
    std::optional<uint32_t> camg;
    bool lowerCaseIds = false;       // "cmap", "camg", "body"
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask;
    std::vector<Bytes> chunksBeforeBmhd;  // whole chunks
    std::vector<Bytes> chunksAfterBmhd;   // whole chunks, before CMAP
    std::vector<Bytes> chunksAfterBody;   // whole chunks
};

// A page of the given shape whose pixels are pixel(x, y), row by row; none
// when pixel is empty. Everything else as a Page starts out.
Page PageOf(int width, int height, int planes, uint8_t compression,
            const std::function<uint32_t(int x, int y)> &pixel = {});

// The BODY data of a page: rows of plane rows, raw or compressed.
Bytes BodyData(const Page &page);
// The whole FORM of the page.
Bytes PageForm(const Page &page);

}  // namespace ilbmtest

namespace ilbmtest {

// ---------------------------------------------------------------------------
// Files of the kinds beyond the module's pages, for the picture library.

// LIST and PROP: identifier, size = 4 + the parts' length, type, parts.
Bytes List(const std::string &type, const std::vector<Bytes> &parts);
Bytes Prop(const std::string &type, const std::vector<Bytes> &chunks);

// The BODY data of a page of any plane count whose plane bits come from
// bit(x, y, plane), row by row, each plane row compressed on its own when
// byteRun1 (planes beyond 32 included; the mask plane, when wanted, is
// just one more plane).
Bytes PlanarBodyData(int width, int height, int planes,
                     const std::function<bool(int x, int y, int plane)> &bit, bool byteRun1);

// FORM PBM: the page's values as chunky rows, a byte a pixel, each row
// padded to an even length, raw or ByteRun1 by page.compression; with its
// BMHD, CMAP and CAMG as PageForm writes them.
Bytes PbmForm(const Page &page);
// FORM ACBM: the same page with an ABIT of each plane stored whole, plane 0
// first, the mask plane (masking 1) last; never compressed.
Bytes AcbmForm(const Page &page);

}  // namespace ilbmtest
