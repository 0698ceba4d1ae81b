// peers.h - the programs that read ILBM files beside the module, run as black
// boxes: the built `ilbm` command, netpbm's ilbmtoppm and ffmpeg, each giving
// the picture it decoded; and what a test does when a program or the corpus
// it needs is missing.
#pragma once

#include <optional>
#include <string>

#include <vector>

#include "files/png_file.h"
#include "files/pnm.h"
#include "process/process.h"

namespace testproc {

using ilbmtest::Image;

bool HaveNetpbm();  // ilbmtoppm and ppmtoilbm
bool HaveFfmpeg();

// The one decision about what is missing (a peer program, the corpus): the
// running test is skipped with the reason, or, when the build requires the
// corpus and the peers (ILBM_REQUIRE_CORPUS), fails with it. In a fixture's
// SetUp either keeps the test's body from running; elsewhere the caller
// returns, or carries on with what it can still check. A failure is reported
// at the caller's line (the defaults take the caller's file and line, with
// the builtins GCC and Clang both have).
void ReportMissing(const std::string &what, const char *file = __builtin_FILE(),
                   int line = __builtin_LINE());

// A run of a decoder and the picture it wrote.
struct DecodeOutcome {
    RunResult run;
    std::optional<Image> image;
    std::string why;                     // when image is empty
    std::optional<ilbmtest::PngFile> png;  // the whole file, when the output was a PNG
};

// How the command's decode is run: the page, options beside it, and the
// kind of the output by its suffix, ".ppm" or ".png".
struct IlbmDecode {
    std::optional<long long> page;
    std::vector<std::string> options;
    std::string suffix = ".ppm";
};

// `ilbm decode FILE OUT [--page N] [OPTION...]`, read back: a PPM must be as
// ReadStrictPpm wants it, P6 of maxval 255 and nothing else; a PNG is read
// whole.
DecodeOutcome DecodeWithIlbm(const ScratchDir &dir, const std::string &file,
                             const IlbmDecode &how);
DecodeOutcome DecodeWithIlbm(const ScratchDir &dir, const std::string &file,
                             std::optional<long long> page = std::nullopt);
// `ilbmtoppm FILE > OUT`, read back (P6, or P5 for grey).
DecodeOutcome DecodeWithNetpbm(const ScratchDir &dir, const std::string &file);
// ffmpeg's raw RGB of the file, which must be one picture of this size.
DecodeOutcome DecodeWithFfmpeg(const ScratchDir &dir, const std::string &file, int width,
                               int height);

}  // namespace testproc
