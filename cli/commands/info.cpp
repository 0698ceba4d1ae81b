// info.cpp - `ilbm info FILE [--page N] [--json]`: what one page is like, in
// words or as one JSON object: the module's description (fltInfo), then what
// the inspect library reads beside it (planes, colour map, display mode,
// masking, pixel aspect, page size, text and other chunks).
#include <cstdint>
#include <string>

#include "brontal.h"
#include "commands/command.h"
#include "files/input_file.h"
#include "json.h"
#include "messages.h"
#include "options.h"
#include "page_facts.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

// The decoded size in bytes. The record's imageSize is that number in 32
// bits, which wraps for the largest pages (64000 x 64000 x 24 bits is about
// 12 GB); a person is told the real one.
uint64_t DecodedBytes(const FileInfo &info) {
    return FltPackedRowBytes(uint32_t(info.width), uint32_t(info.bitsPerPixel)) *
           uint32_t(info.height);
}

std::string JsonText(const IlbmPageFacts &facts, const char *id) {
    bool found = false;
    const std::string text = TextsOf(facts, id, &found);
    return found ? JsonString(text) : "null";
}

// The fields beyond the module's description.
std::string JsonFacts(const IlbmPageFacts &f, uint64_t ignoredBytes) {
    const auto number = [](bool known, long long value) {
        return known ? std::to_string(value) : std::string("null");
    };
    const bool header = f.hasBitmapHeader != 0;
    const char *monitor = f.hasDisplayMode ? IlbmMonitorName(f.displayMode) : nullptr;
    return ",\"planes\":" + number(header, f.planes) +
           ",\"masking\":" + number(header, f.masking) +
           ",\"transparentColour\":" + number(header, f.transparentColour) +
           ",\"xAspect\":" + number(header, f.xAspect) +
           ",\"yAspect\":" + number(header, f.yAspect) +
           ",\"pageWidth\":" + number(header, f.pageWidth) +
           ",\"pageHeight\":" + number(header, f.pageHeight) +
           ",\"colourMapEntries\":" + number(f.colourMapEntries >= 0, f.colourMapEntries) +
           ",\"displayMode\":" + number(f.hasDisplayMode != 0, f.displayMode) +
           ",\"displayModeNames\":" +
           JsonString(f.hasDisplayMode ? DisplayModeNames(f.displayMode) : "") +
           ",\"monitor\":" + (monitor != nullptr ? JsonString(monitor) : "null") +
           ",\"ham\":" + (f.hasDisplayMode && (f.displayMode & ILBM_MODE_HAM) ? "true" : "false") +
           ",\"extraHalfBrite\":" + (IlbmIsExtraHalfBrite(&f) ? "true" : "false") +
           ",\"name\":" + JsonText(f, "NAME") + ",\"author\":" + JsonText(f, "AUTH") +
           ",\"annotation\":" + JsonText(f, "ANNO") +
           ",\"copyright\":" + JsonText(f, "(c) ") +
           ",\"otherChunks\":" + JsonString(OtherChunks(f, ",")) +
           ",\"ignoredBytes\":" + std::to_string(ignoredBytes);
}

std::string Json(const FileInfo &info, const IlbmPageFacts &facts, uint64_t ignoredBytes) {
    return "{\"formatId\":" + std::to_string(info.formatId) +
           ",\"width\":" + std::to_string(info.width) +
           ",\"height\":" + std::to_string(info.height) +
           ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
           ",\"imageSize\":" + std::to_string(DecodedBytes(info)) +
           ",\"compressionName\":" + JsonString(CompressionName(info)) +
           ",\"rowOrder\":" + std::to_string(info.rowOrder) +
           ",\"colourKind\":" + std::to_string(info.colourKind) +
           ",\"pageNumber\":" + std::to_string(info.pageNumber) +
           ",\"pageCount\":" + std::to_string(info.pageCount) + JsonFacts(facts, ignoredBytes) +
           "}\n";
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

// A text chunk as one line: control characters shown as '.'.
std::string Quoted(std::string text) {
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = c == '\n' ? '|' : '.';
    }
    return "\"" + text + "\"";
}

std::string PlanesWords(const FileInfo &info, const IlbmPageFacts &f) {
    std::string words = std::to_string(f.planes);
    if (f.hasDisplayMode && (f.displayMode & ILBM_MODE_HAM) && info.bitsPerPixel == 24 &&
        info.colourKind != FLT_COLOUR_DIRECT)
        return words + " (hold-and-modify, shown as 24-bit colour)";
    if (IlbmIsExtraHalfBrite(&f))
        return words + " (extra-half-brite: colours 32 to 63 are 0 to 31 at half brightness)";
    if (f.planes == 24) return words + " (8 each of red, green and blue)";
    return words;
}

std::string MaskingWords(const IlbmPageFacts &f) {
    switch (f.masking) {
        case 0: return "0 (none)";
        case 1: return "1 (a mask plane after each row's planes)";
        case 2: return "2 (transparent colour " + std::to_string(f.transparentColour) + ")";
        case 3: return "3 (lasso)";
        default: return std::to_string(f.masking) + " (unknown)";
    }
}

std::string AspectWords(const IlbmPageFacts &f) {
    std::string words = std::to_string(f.xAspect) + " : " + std::to_string(f.yAspect);
    if (f.xAspect == 0 || f.yAspect == 0) return words + " (not given)";
    if (f.xAspect == f.yAspect) return words + " (square pixels)";
    return words + (f.xAspect < f.yAspect ? " (pixels taller than wide)"
                                          : " (pixels wider than tall)");
}

std::string Words(const std::string &path, const FileInfo &info, const IlbmPageFacts &facts) {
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
    text += line("compression:", std::string("\"").append(CompressionName(info)).append("\""));
    text += line("image size:", std::to_string(DecodedBytes(info)) +
                                    " bytes decoded (rows padded to 4 bytes)");
    text += line("row order:", std::to_string(info.rowOrder) +
                                   (info.rowOrder == 1 ? " (top row first)" : ""));
    if (facts.hasBitmapHeader) {
        text += line("planes:", PlanesWords(info, facts));
        text += line("masking:", MaskingWords(facts));
        text += line("pixel aspect:", AspectWords(facts));
        text += line("page size:", std::to_string(facts.pageWidth) + " x " +
                                       std::to_string(facts.pageHeight) + " pixels");
    }
    text += line("colour map:", facts.colourMapEntries < 0
                                    ? std::string("none")
                                    : std::to_string(facts.colourMapEntries) + " colours");
    text += line("display mode:", DisplayModeWords(facts));
    for (const auto &[id, label] : {std::pair{"NAME", "name:"}, std::pair{"AUTH", "author:"},
                                    std::pair{"ANNO", "annotation:"},
                                    std::pair{"(c) ", "copyright:"}}) {
        bool found = false;
        const std::string texts = TextsOf(facts, id, &found);
        if (found) text += line(label, Quoted(texts));
    }
    const std::string others = OtherChunks(facts, ", ");
    text += line("other chunks:", others.empty() ? std::string("none") : others);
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
    InputFile in;
    const int32_t result = OpenAndQuery(path, InputKind::kIlbm, &parsed.page, &in, &info, &sentence);
    const IlbmPageFacts facts =
        result == FLT_SUCCESS ? PageFactsOf(in.fd, int32_t(info.pageNumber)) : IlbmPageFacts{};
    CloseInput(&in);
    if (result != FLT_SUCCESS) return Refuse(in.shown, sentence, result);

    return PrintOutput(parsed.json ? Json(info, facts, in.ignoredBytes)
                                   : Words(in.shown, info, facts));
}

}  // namespace ilbmcli
