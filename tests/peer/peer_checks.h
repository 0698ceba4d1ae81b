// peer_checks.h - assertions shared by the peer tests.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "peer/peer_support.h"

namespace peer {

// Says once per run that netpbm wrote a maxval other than 255 (the
// comparison then runs on samples scaled to 255).
inline void NoteMaxval(const Image &theirs, const std::string &label) {
    static std::set<int> seen;
    if (theirs.maxval != 255 && seen.insert(theirs.maxval).second)
        std::cout << "note: ilbmtoppm wrote maxval " << theirs.maxval << " (first seen for " << label
                  << "); compared after scaling to 255\n";
}

// Decodes file with our command and with ilbmtoppm and demands identical
// pixels. When netpbmFile is given, ilbmtoppm reads that file instead (the
// same page written in a form netpbm reads).
inline void ExpectSameAsNetpbm(const ScratchDir &dir, const std::string &file,
                               const std::string &label, std::optional<long long> page = std::nullopt,
                               const std::string &netpbmFile = "") {
    SCOPED_TRACE(label);
    const DecodeOutcome ours = DecodeWithIlbm(dir, file, page);
    ASSERT_TRUE(ours.image) << "ours: " << ours.why;
    const DecodeOutcome theirs = DecodeWithNetpbm(dir, netpbmFile.empty() ? file : netpbmFile);
    ASSERT_TRUE(theirs.image) << "ilbmtoppm: " << theirs.why;
    NoteMaxval(*theirs.image, label);
    EXPECT_EQ(Difference(*theirs.image, *ours.image), "");
}

// The command refused the file with the given code: exit status 1 and the
// code named on standard error, nothing on standard output.
inline void ExpectRefusal(const RunResult &run, int code) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(CodeTag(code)), std::string::npos)
        << "stderr does not name " << CodeTag(code) << ": " << run.err;
    EXPECT_EQ(run.out, "");
}

// `ilbm info --json` of a page of a kind the module does not read: a
// refusal with the module's code, or the picture library's description
// naming that code.
inline void ExpectRefusalOrLibraryDescription(const RunResult &run, int code) {
    if (run.status == 0) {
        EXPECT_NE(run.out.find("\"moduleResult\":" + std::to_string(code) + "}"), std::string::npos)
            << run.out;
        return;
    }
    ExpectRefusal(run, code);
}

// `ilbm decode` of a file whose header is refused: the command describes
// the page before loading it, so it names the header reader's code, or the
// format error to which loading turns every header failure.
inline void ExpectDecodeRefusal(const RunResult &run, int headerCode) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.find(CodeTag(headerCode)) != std::string::npos ||
                run.err.find(CodeTag(-9)) != std::string::npos)
        << "stderr names neither " << CodeTag(headerCode) << " nor " << CodeTag(-9) << ": " << run.err;
    EXPECT_EQ(run.out, "");
}

// In a fixture's SetUp: the test needs netpbm's programs.
inline void RequireNetpbm() {
    if (!HaveNetpbm()) ReportMissing("netpbm's ilbmtoppm/ppmtoilbm are not on PATH");
}

}  // namespace peer
