// peer_support.h - running the `ilbm` command and netpbm side by side:
// PPM images, the flat JSON of `ilbm info --json`, and decoding with both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/process.h"

namespace peer {

using testproc::Bytes;
using testproc::OnPath;
using testproc::ReadFile;
using testproc::RunIlbm;
using testproc::RunResult;
using testproc::RunToFile;
using testproc::ScratchDir;
using testproc::WriteFile;

bool HaveNetpbm();  // ilbmtoppm and ppmtoilbm

// An RGB image, 8 bits per sample, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    int maxval = 255;  // of the file it came from; samples are scaled to 255
    std::vector<uint8_t> rgb;
    bool operator==(const Image &o) const {
        return width == o.width && height == o.height && rgb == o.rgb;
    }
};

// Parses a binary PPM (P6) or PGM (P5), maxval 1 to 65535; samples are
// scaled to 0..255 with rounding when maxval is not 255. Nothing on error,
// with the reason in *why.
std::optional<Image> ParsePnm(const Bytes &data, std::string *why = nullptr);
Bytes WritePpm(const Image &image);

// Where two images of the same size first differ, in words, or "" when
// they are identical.
std::string FirstDifference(const Image &ours, const Image &theirs);

// 64-bit FNV-1a of the RGB samples: the golden checksum of a decoded image.
uint64_t PixelChecksum(const Image &image);

// A flat JSON object of numbers and strings, as `ilbm info --json` prints.
std::optional<std::map<std::string, std::string>> ParseFlatJson(const std::string &text,
                                                               std::string *why = nullptr);

// `ilbm info FILE --json [--page N]`.
struct InfoOutcome {
    RunResult run;
    std::map<std::string, std::string> fields;  // values as JSON text; strings unquoted
    bool parsed = false;
    long long Number(const std::string &key) const;  // LLONG_MIN when absent
    std::string Text(const std::string &key) const;
};
InfoOutcome IlbmInfo(const std::string &file, std::optional<long long> page = std::nullopt);

// `ilbm decode FILE OUT.ppm [--page N]`, then the PPM read back.
struct DecodeOutcome {
    RunResult run;
    std::optional<Image> image;
    std::string why;  // when image is empty
};
DecodeOutcome IlbmDecode(const ScratchDir &dir, const std::string &file,
                         std::optional<long long> page = std::nullopt);

// `ilbmtoppm FILE > OUT`, read back.
DecodeOutcome NetpbmDecode(const ScratchDir &dir, const std::string &file);

// The result code's name as the command prints it, e.g. "(FLT_ERR_FORMAT, -9)".
std::string CodeTag(int code);

}  // namespace peer
