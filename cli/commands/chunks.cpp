// chunks.cpp - `ilbm chunks FILE`: every chunk of the file, one per line,
// with its offset, its size field and its identifier, indented by how deep
// it lies (a page's chunks inside its FORM, the FORMs inside a CAT), as a
// catalogue of a file shows it. Bytes after the outer chunk are named last.
// The file is listed as it is stored: the walk is the inspect library's.
#include <cstdio>
#include <string>

#include "brontal.h"
#include "commands/command.h"
#include "ilbm_inspect.h"
#include "files/input_file.h"
#include "messages.h"
#include "options.h"

namespace ilbmcli {
namespace {

std::string Id(const char id[5]) { return PrintableId(reinterpret_cast<const uint8_t *>(id)); }

int32_t ListChunk(const IlbmChunk *chunk, void *userData) {
    auto *text = static_cast<std::string *>(userData);
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "%10llu %10lu  ",
                  static_cast<unsigned long long>(chunk->offset),
                  static_cast<unsigned long>(chunk->size));
    *text += numbers + std::string(size_t(chunk->level) * 2, ' ') + Id(chunk->id);
    if (chunk->type[0] != '\0') text->append(" ").append(Id(chunk->type));
    if (chunk->level <= 1 && chunk->page > 0 && chunk->type[0] != '\0')
        *text += "  (page " + std::to_string(chunk->page) + ")";
    if (chunk->cut) *text += "  (cut short: it runs past the end of what holds it)";
    *text += '\n';
    return FLT_SUCCESS;
}

}  // namespace

int RunChunks(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{}, &parsed, &error)) return UsageError(error);
    if (const auto stop = StopBeforeWork("chunks", parsed.help, parsed.positional.size(), 1,
                                         "chunks needs a FILE", "chunks takes one FILE"))
        return *stop;
    InputFile in;
    std::string sentence;
    int32_t result = OpenInput(parsed.positional[0], InputKind::kAsStored, &in, &sentence);
    if (result != FLT_SUCCESS) return Refuse(in.shown, sentence, result);

    IlbmLayout layout;
    result = IlbmInspectLayout(in.fd, &layout);
    std::string text = "    offset       size  chunk\n";
    if (result == FLT_SUCCESS) result = IlbmWalkChunks(in.fd, ListChunk, &text);
    CloseInput(&in);
    if (result == FLT_ERR_FORMAT) {
        return Refuse(in.shown,
                      layout.fileLength < 12
                          ? "the file is too short to be an IFF file"
                          : "the file is not an IFF file (it begins with '" + Id(layout.outerId) +
                                "', not FORM or CAT)",
                      result);
    }
    if (result != FLT_SUCCESS) return Refuse(in.shown, BrontalResultText(result), result);
    if (layout.trailingBytes > 0) {
        char tail[96];
        std::snprintf(tail, sizeof tail, "%10llu %10llu  (bytes after the outer chunk%s)\n",
                      static_cast<unsigned long long>(8 + uint64_t(layout.outerSize)),
                      static_cast<unsigned long long>(layout.trailingBytes),
                      layout.trailingIsPadding ? ": transfer padding" : "");
        text += tail;
    }
    return PrintOutput(text);
}

}  // namespace ilbmcli
