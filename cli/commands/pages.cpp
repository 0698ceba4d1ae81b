// pages.cpp - `ilbm pages FILE [--json]`: one line per page of a file, or a
// JSON array of one object per page. A single-page file has one page.
//
// Every page is described as fltInfo describes it (page_list.h says how,
// without asking it once per page). Nothing is printed unless every page
// could be described.
#include <string>

#include "commands/command.h"
#include "files/input_file.h"
#include "json.h"
#include "messages.h"
#include "options.h"
#include "page_list.h"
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

    std::string sentence;
    InputFile in;
    FileInfo first{};
    int32_t result = OpenAndQuery(path, InputKind::kIlbm, nullptr, &in, &first, &sentence);
    std::vector<FileInfo> pages;
    if (result == FLT_SUCCESS) result = DescribePages(in, first, &pages, &sentence);
    if (result != FLT_SUCCESS) {
        CloseInput(&in);
        return Refuse(in.shown, sentence, result);
    }

    std::string text = parsed.json ? "[" : "";
    for (const FileInfo &info : pages) {
        if (parsed.json) {
            if (&info != &pages.front()) text += ',';
            text += JsonPage(info);
        } else {
            text += WordsPage(info);
        }
    }
    CloseInput(&in);
    if (parsed.json) text += "]\n";
    return PrintOutput(text);
}

}  // namespace ilbmcli
