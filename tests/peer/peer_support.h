// peer_support.h - what the peer tests share beyond process/peers.h: the
// golden checksum of a decoded picture, the flat JSON of `ilbm info --json`
// and the names of the result codes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/peers.h"
#include "process/process.h"

namespace peer {

using ilbmtest::Difference;
using ilbmtest::Image;
using ilbmtest::PnmBytes;
using testproc::Bytes;
using testproc::DecodeOutcome;
using testproc::DecodeWithIlbm;
using testproc::DecodeWithNetpbm;
using testproc::HaveNetpbm;
using testproc::ReadFile;
using testproc::ReportMissing;
using testproc::RunIlbm;
using testproc::RunResult;
using testproc::RunToFile;
using testproc::ScratchDir;
using testproc::WriteFile;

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

// The result code's name as the command prints it, e.g. "(FLT_ERR_FORMAT, -9)".
std::string CodeTag(int code);

}  // namespace peer
