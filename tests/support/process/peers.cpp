// peers.cpp - the decoders run beside the module, and what a missing one means.
#include "process/peers.h"

#include <gtest/gtest.h>

namespace testproc {

bool HaveNetpbm() {
    static const bool have = OnPath("ilbmtoppm") && OnPath("ppmtoilbm");
    return have;
}

bool HaveFfmpeg() {
    static const bool have = OnPath("ffmpeg");
    return have;
}

void ReportMissing(const std::string &what, const char *file, int line) {
#if ILBM_REQUIRE_CORPUS
    GTEST_FAIL_AT(file, line) << what << "; this build requires it (ILBM_REQUIRE_CORPUS)";
#else
    (void)file;
    (void)line;
    GTEST_SKIP() << what;
#endif
}

namespace {

// A serial number for the outputs of one process, so that no decode reads
// what an earlier one left.
std::string NextOutput(const ScratchDir &dir, const std::string &stem, const std::string &suffix) {
    static int serial = 0;
    return dir.File(stem + "-" + std::to_string(++serial) + suffix);
}

bool Ran(const std::string &program, DecodeOutcome *outcome) {
    if (outcome->run.status == 0) return true;
    outcome->why =
        program + " exited " + std::to_string(outcome->run.status) + ": " + outcome->run.err;
    return false;
}

}  // namespace

DecodeOutcome DecodeWithIlbm(const ScratchDir &dir, const std::string &file,
                             const IlbmDecode &how) {
    const std::string out = NextOutput(dir, "ilbm", how.suffix);
    std::vector<std::string> args{"decode", file, out};
    if (how.page) {
        args.push_back("--page");
        args.push_back(std::to_string(*how.page));
    }
    args.insert(args.end(), how.options.begin(), how.options.end());
    DecodeOutcome outcome;
    outcome.run = RunIlbm(args);
    if (Ran("ilbm decode", &outcome)) {
        if (how.suffix == ".png") {
            outcome.png = ilbmtest::ReadPng(out, &outcome.why);
            if (outcome.png) outcome.image = outcome.png->picture;
        } else {
            outcome.image = ilbmtest::ReadStrictPpm(out, &outcome.why);
        }
    }
    std::filesystem::remove(out);
    return outcome;
}

DecodeOutcome DecodeWithIlbm(const ScratchDir &dir, const std::string &file,
                             std::optional<long long> page) {
    return DecodeWithIlbm(dir, file, IlbmDecode{page, {}, ".ppm"});
}

DecodeOutcome DecodeWithNetpbm(const ScratchDir &dir, const std::string &file) {
    const std::string out = NextOutput(dir, "netpbm", ".ppm");
    DecodeOutcome outcome;
    outcome.run = RunToFile({"ilbmtoppm", file}, out);
    if (!Ran("ilbmtoppm", &outcome)) return outcome;
    outcome.image = ilbmtest::ReadPnm(out, &outcome.why);
    std::filesystem::remove(out);
    return outcome;
}

DecodeOutcome DecodeWithFfmpeg(const ScratchDir &dir, const std::string &file, int width,
                               int height) {
    const std::string out = NextOutput(dir, "ffmpeg", ".rgb");
    DecodeOutcome outcome;
    outcome.run = RunToFile({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "rawvideo",
                             "-pix_fmt", "rgb24", "-"},
                            out);
    if (!Ran("ffmpeg", &outcome)) return outcome;
    Image image{width, height, ReadFile(out)};
    std::filesystem::remove(out);
    // Several frames would be a fault of their own; the size says so.
    if (image.rgb.size() != size_t(width) * size_t(height) * 3) {
        outcome.why = "ffmpeg gave " + std::to_string(image.rgb.size()) + " bytes";
        return outcome;
    }
    outcome.image = image;
    return outcome;
}

}  // namespace testproc
