// pictures.h - the pictures the benchmarks decode and encode: photo-like
// pages of each kind (photo.h), written once per run into a scratch folder,
// and what decoding them must give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ilbm_filter.h"

namespace bench {

using Bytes = std::vector<uint8_t>;

enum class Kind {
    Planes1, Planes2, Planes3, Planes4, Planes5, Planes6, Planes7, HalfBrite,
    Ham6, Ham8, Planes8, Planes8Raw, Planes24, Planes24Raw
};

struct KindInfo {
    Kind kind;
    const char *name;  // as benchmark names show it
    int planes;
    bool compressed;
    bool ham;
    bool halfBrite;  // 6 planes shown as extra-half-brite (CAMG 0x80)
};

const KindInfo &InfoOf(Kind kind);
// The kind of a name as benchmark names show it, or nullptr.
const KindInfo *KindNamed(const char *name);
const std::vector<Kind> &AllKinds();

// Bits per pixel of the decoded rows: the plane count, 24 for HAM.
int DeliveredBits(const KindInfo &info);
// Bytes of one delivered row without the host's padding.
size_t DeliveredRowBytes(const KindInfo &info, int width);

// A generated picture: pixel values (colour numbers, 24-bit colours or HAM
// codes), its palette, and its file.
struct Picture {
    KindInfo info;
    int width = 0, height = 0;
    std::vector<uint32_t> values;
    std::vector<PaletteEntry> palette;
    std::string path;                 // the ILBM file
    Bytes Expected(int y) const;      // the delivered row y, unpadded
};

// The picture of a kind at width x height, made and written on first use.
const Picture &PictureOf(Kind kind, int width, int height);

// Writes the photo-like page of a kind at width x height to path, row by
// row, without holding its pixels; values, when not null, receives them.
void WritePhotoPage(const KindInfo &info, int width, int height, const std::string &path,
                    std::vector<uint32_t> *values = nullptr,
                    std::vector<PaletteEntry> *palette = nullptr);

// The scratch folder of this run (ILBM_BENCH_DIR, else under the system's
// temporary folder), removed at exit.
const std::string &ScratchDir();

// Packs values of `bits` bits, first value in the top bits, into rowBytes
// bytes.
Bytes PackValues(const uint32_t *values, int count, int bits, size_t rowBytes);

// Appends v as a big-endian 16- or 32-bit word.
void PutBe16(Bytes &out, uint32_t v);
void PutBe32(Bytes &out, uint32_t v);

Bytes ReadWhole(const std::string &path);
void WriteWhole(const std::string &path, const Bytes &bytes);

// "pages/<what>/<pages>", the name of a benchmark over a container.
std::string PagesName(const char *what, int pages);

}  // namespace bench
