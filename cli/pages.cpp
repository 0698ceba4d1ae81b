// pages.cpp - `ilbm pages FILE [--json]`: one line per page of a file, or a
// JSON array of one object per page. A single-page file has one page.
//
// The first page's description gives the page count; each page is then
// described on its own. Nothing is printed unless every page could be.
#include <string>

#include "command.h"
#include "input_file.h"
#include "json.h"
#include "messages.h"
#include "options.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

std::string JsonPage(const FileInfo &info) {
    return "{\"pageNumber\":" + std::to_string(info.pageNumber) +
           ",\"width\":" + std::to_string(info.width) +
           ",\"height\":" + std::to_string(info.height) +
           ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
           ",\"compressionName\":" + JsonString(CompressionName(info)) + "}";
}

std::string WordsPage(const FileInfo &info) {
    return std::to_string(info.pageNumber) + ": " + std::to_string(info.width) + " x " +
           std::to_string(info.height) + " pixels, " + std::to_string(info.bitsPerPixel) +
           " bits per pixel, \"" + CompressionName(info) + "\"\n";
}

}  // namespace

int RunPages(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{.page = false, .json = true}, &parsed, &error))
        return UsageError(error);
    if (const auto stop = StopBeforeWork("pages", parsed.help, parsed.positional.size(), 1,
                                         "pages needs a FILE",
                                         "pages takes one FILE"))
        return *stop;
    const std::string &path = parsed.positional[0];

    FileInfo info{};
    std::string sentence;
    InputFile in;
    int32_t result = OpenInput(path, InputKind::kIlbm, &in, &sentence);
    if (result != FLT_SUCCESS) return Refuse(in.shown, sentence, result);
    result = QueryOpenPage(in.host, 1, &info, &sentence);
    if (result != FLT_SUCCESS) {
        CloseInput(&in);
        return Refuse(in.shown, sentence, result);
    }
    const uint32_t count = info.pageCount;

    std::string text = parsed.json ? "[" : "";
    for (uint32_t page = 1; page <= count; ++page) {
        if (page > 1) {
            result = QueryOpenPage(in.host, int32_t(page), &info, &sentence);
            if (result != FLT_SUCCESS) {
                CloseInput(&in);
                return Refuse(in.shown, sentence, result);
            }
        }
        if (parsed.json) {
            if (page > 1) text += ',';
            text += JsonPage(info);
        } else {
            text += WordsPage(info);
        }
        if (page == INT32_MAX) break;
    }
    CloseInput(&in);
    if (parsed.json) text += "]\n";
    return PrintOutput(text);
}

}  // namespace ilbmcli
