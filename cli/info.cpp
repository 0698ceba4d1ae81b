// info.cpp - `ilbm info FILE [--page N] [--json]`: what one page is like, in
// words or as one JSON object.
#include <cstdint>
#include <string>

#include "brontal.h"
#include "command.h"
#include "json.h"
#include "messages.h"
#include "options.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

// The decoded size in bytes. The record's imageSize is that number in 32
// bits, which wraps for the largest pages (64000 x 64000 x 24 bits is about
// 12 GB); a person is told the real one.
uint64_t DecodedBytes(const FileInfo &info) {
    const uint64_t rowBits = uint64_t(uint32_t(info.width)) * uint32_t(info.bitsPerPixel);
    return (((rowBits + 31) >> 3) & ~uint64_t(3)) * uint32_t(info.height);
}

std::string Json(const FileInfo &info) {
    return "{\"formatId\":" + std::to_string(info.formatId) +
           ",\"width\":" + std::to_string(info.width) +
           ",\"height\":" + std::to_string(info.height) +
           ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
           ",\"imageSize\":" + std::to_string(DecodedBytes(info)) +
           ",\"compressionName\":" + JsonString(CompressionName(info)) +
           ",\"rowOrder\":" + std::to_string(info.rowOrder) +
           ",\"colourKind\":" + std::to_string(info.colourKind) +
           ",\"pageNumber\":" + std::to_string(info.pageNumber) +
           ",\"pageCount\":" + std::to_string(info.pageCount) + "}\n";
}

const char *FormatWords(int32_t formatId) {
    switch (formatId) {
        case FLT_FORMAT_ILBM: return "single-page ILBM file";
        case FLT_FORMAT_ILBM_MULTI: return "multi-page ILBM file, a CAT container";
        case FLT_FORMAT_ILBM_RAW: return "single-page ILBM file, uncompressed rows";
        case FLT_FORMAT_ILBM_RAW_MULTI: return "multi-page ILBM file, uncompressed rows";
        default: return "unknown format";
    }
}

std::string ColourWords(const FileInfo &info) {
    const bool ham = info.bitsPerPixel == 24 && info.colourKind != FLT_COLOUR_DIRECT;
    switch (info.colourKind) {
        case FLT_COLOUR_MAPPED:
            return ham ? "hold-and-modify, base colours from the page's colour map"
                       : "colour numbers into the page's colour map";
        case FLT_COLOUR_DIRECT: return "direct colour, 8 bits each of red, green and blue";
        case FLT_COLOUR_FIXED:
            return ham ? "hold-and-modify, base colours from a grey ramp (no colour map)"
                       : "colour numbers into a grey ramp (the page has no colour map)";
        default: return "unknown colour kind";
    }
}

std::string Words(const std::string &path, const FileInfo &info) {
    const auto line = [](const char *label, const std::string &value) {
        std::string text = "  ";
        text += label;
        text.resize(16, ' ');
        return text + value + '\n';
    };
    std::string text = path + '\n';
    text += line("format:", std::to_string(info.formatId) + " (" +
                                FormatWords(info.formatId) + ")");
    text += line("page:", std::to_string(info.pageNumber) + " of " +
                              std::to_string(info.pageCount));
    text += line("size:", std::to_string(info.width) + " x " + std::to_string(info.height) +
                              " pixels");
    text += line("bits/pixel:", std::to_string(info.bitsPerPixel));
    text += line("colours:", std::to_string(info.colourKind) + " (" + ColourWords(info) + ")");
    text += line("compression:", "\"" + CompressionName(info) + "\"");
    text += line("image size:", std::to_string(DecodedBytes(info)) +
                                    " bytes decoded (rows padded to 4 bytes)");
    text += line("row order:", std::to_string(info.rowOrder) +
                                   (info.rowOrder == 1 ? " (top row first)" : ""));
    return text;
}

}  // namespace

int RunInfo(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{.page = true, .json = true}, &parsed, &error))
        return UsageError(error);
    if (const auto stop = StopBeforeWork("info", parsed.help, parsed.positional.size(), 1,
                                         "info needs a FILE",
                                         "info takes one FILE"))
        return *stop;
    const std::string &path = parsed.positional[0];

    FileInfo info{};
    std::string sentence;
    const HostFile file = OpenToRead(path, &sentence);
    if (file < 0) return Refuse(path, sentence, FLT_ERR_OPEN_READ);
    const int32_t result = QueryNamedPage(file, parsed.page, &info, &sentence);
    HostClose(file);
    if (result != FLT_SUCCESS) return Refuse(path, sentence, result);

    return PrintOutput(parsed.json ? Json(info) : Words(path, info));
}

}  // namespace ilbmcli
