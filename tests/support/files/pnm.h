// pnm.h - pictures as the tests hold them, red, green and blue samples of 8
// bits, and the PPM and PGM files that carry them between our command and
// the other programs: the one reader and writer of those files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ilbmtest {

// A picture: red, green, blue per pixel, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    int maxval = 255;   // of the file it came from; samples are scaled to 255
    bool grey = false;  // it came from a PGM
    bool operator==(const Image &o) const {
        return width == o.width && height == o.height && rgb == o.rgb;
    }
};

// Parses a binary PPM (P6) or PGM (P5), maxval 1 to 65535; samples are
// scaled to 0..255 with rounding when maxval is not 255. Nothing on error,
// with the reason in *why.
std::optional<Image> ParsePnm(const std::vector<uint8_t> &data, std::string *why = nullptr);

// The bytes of a file; empty when it is missing.
std::vector<uint8_t> ReadFileBytes(const std::string &path);

// A PPM or PGM file, parsed as ParsePnm does; the reason, when it fails,
// names the file.
std::optional<Image> ReadPnm(const std::string &path, std::string *why = nullptr);

// A PPM as the command writes it, and nothing else: a header of three lines
// (P6, the size, maxval 255), then the samples and nothing after them.
std::optional<Image> ReadStrictPpm(const std::string &path, std::string *why = nullptr);

// The picture as a P6, or as a P5 of the red samples, binary or plain text,
// with a comment in the header; the samples are written as they are, whatever
// the maxval says.
std::vector<uint8_t> PnmBytes(const Image &image, bool grey = false, bool plain = false,
                              int maxval = 255);

// Where two pictures differ, in words, or "" when they are the same: their
// sizes, or how many pixels differ and the first of them.
std::string Difference(const Image &expected, const Image &actual);

}  // namespace ilbmtest
