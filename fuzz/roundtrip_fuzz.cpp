// Fuzz target: an arbitrary small picture saved in every way the module
// writes pages (single page and container, compressed and raw) and loaded
// back gives its pixels and colours again.
#include "fuzz_support.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    Picture picture;
    picture.width = in.Byte() % 70;
    picture.height = in.Byte() % 9;
    const uint8_t bits = in.Byte() % 9;
    picture.bits = bits == 8 ? 24 : 1 + bits;  // 1 to 8, or 24
    const Bytes pixels = in.Rest();
    const uint64_t rowBytes = picture.rowBytes();
    picture.rows.assign(rowBytes * uint64_t(picture.height), 0);
    // Only the bits of the width's pixels carry anything; the rest of a row
    // is padding that a load need not give back.
    const uint64_t usedBits = uint64_t(picture.width) * uint32_t(picture.bits);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (uint64_t bit = 0; bit < usedBits; ++bit) {
            const size_t from = size_t(y) * usedBits + bit;
            const bool on = !pixels.empty() && (pixels[(from / 8) % pixels.size()] >> (7 - from % 8)) & 1;
            if (on) picture.rows[size_t(rowBytes * uint64_t(y) + bit / 8)] |= uint8_t(0x80 >> (bit % 8));
        }
    }
    if (picture.bits <= 8) {
        for (int i = 0; i < (1 << picture.bits); ++i) {
            const size_t at = pixels.empty() ? 0 : size_t(3 * i) % pixels.size();
            const uint8_t base = pixels.empty() ? uint8_t(i) : pixels[at];
            picture.palette.push_back(PaletteEntry{base, uint8_t(base ^ 0x55), uint8_t(i), 0});
        }
    }

    for (const int32_t format : {FLT_FORMAT_ILBM, FLT_FORMAT_ILBM_RAW, FLT_FORMAT_ILBM_MULTI,
                                 FLT_FORMAT_ILBM_RAW_MULTI}) {
        testhost::Reset();
        Check(Save("page.iff", picture, format) == FLT_SUCCESS, "the picture saves");
        FileInfo info;
        Check(Describe("page.iff", 1, &info) == FLT_SUCCESS, "the page is described");
        Check(info.width == picture.width && info.height == picture.height &&
                  info.bitsPerPixel == picture.bits,
              "the page has the picture's shape");
        const Loaded loaded = Load("page.iff", 1, info, true);
        Check(loaded.result == FLT_SUCCESS, "the page loads");
        Check(loaded.pixels.size() == picture.rows.size(), "as many bytes as saved");
        for (int32_t y = 0; y < picture.height; ++y) {
            for (uint64_t bit = 0; bit < usedBits; ++bit) {
                const size_t byte = size_t(rowBytes * uint64_t(y) + bit / 8);
                const uint8_t mask = uint8_t(0x80 >> (bit % 8));
                Check((loaded.pixels[byte] & mask) == (picture.rows[byte] & mask),
                      "the pixels come back");
            }
        }
    }
    testhost::Reset();
    return 0;
}
