// page_query.cpp - fltInfo on a file opened through the host kernel.
#include "page_query.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "brontal.h"
#include "ilbm_inspect.h"
#include "messages.h"

namespace ilbmcli {

namespace {

struct PageChunks {
    int32_t page = 0;
    bool bitmapHeader = false;
    bool body = false;
};

int32_t NotePageChunk(const IlbmChunk *chunk, void *userData) {
    auto *seen = static_cast<PageChunks *>(userData);
    if (chunk->page != seen->page || chunk->type[0] != '\0') return FLT_SUCCESS;
    const std::string id(chunk->id);
    if (id == "BMHD") seen->bitmapHeader = true;
    if (id == "BODY" || id == "body") seen->body = true;
    return FLT_SUCCESS;
}

// What a complete file lacks when the module could not describe a page of
// it: "the file has no bitmap header (BMHD)", "page 2 has no pixel data
// (BODY)"; "" when the page has both or the file is not complete.
std::string MissingChunk(HostFile file, int32_t page, int32_t code) {
    if (code != FLT_ERR_FORMAT && code != FLT_ERR_READ) return "";
    IlbmLayout layout;
    if (IlbmInspectLayout(file, &layout) != FLT_SUCCESS || layout.pageCount < 1 ||
        layout.fileLength != 8 + uint64_t(layout.outerSize))
        return "";
    PageChunks seen;
    seen.page = page == 0 ? 1 : page < 0 || page > layout.pageCount ? layout.pageCount : page;
    if (IlbmWalkChunks(file, NotePageChunk, &seen) != FLT_SUCCESS) return "";
    const std::string who = layout.pageCount == 1 && std::string(layout.outerId) == "FORM"
                                ? "the file"
                                : "page " + std::to_string(seen.page);
    if (!seen.bitmapHeader) return who + " has no bitmap header (BMHD)";
    if (!seen.body) return who + " has no pixel data (BODY)";
    return "";
}

}  // namespace

int32_t QueryOpenPage(HostFile file, int32_t page, FileInfo *info, std::string *sentence) {
    InfoRequest request{};
    FileInfo answer{};
    request.fileHandle = file;
    request.fileInfo = &answer;
    request.pageNumber = static_cast<uint32_t>(page);  // the record's unsigned form
    const int32_t result = fltInfo(&request);
    if (result == FLT_SUCCESS) {
        *info = answer;
    } else {
        // The host kernel's handles are the system's file descriptors.
        *sentence = MissingChunk(file, page, result);
        if (sentence->empty()) *sentence = HeaderFailureSentence(file, result);
    }
    return result;
}

int32_t OpenAndQuery(const std::string &arg, InputKind kind, const PageArg *named, InputFile *in,
                     FileInfo *info, std::string *sentence) {
    const int32_t result = OpenInput(arg, kind, in, sentence);
    if (result != FLT_SUCCESS) return result;
    return named != nullptr ? QueryNamedPage(in->host, *named, info, sentence)
                            : QueryOpenPage(in->host, 1, info, sentence);
}

int32_t QueryFirstPage(const std::string &path, FileInfo *info) {
    InputFile in;
    std::string ignored;
    const int32_t result = OpenAndQuery(path, InputKind::kAsStored, nullptr, &in, info, &ignored);
    CloseInput(&in);
    return result;
}

int32_t QueryNamedPage(HostFile file, const PageArg &arg, FileInfo *info, std::string *sentence) {
    int32_t result = QueryOpenPage(file, 1, info, sentence);
    if (result != FLT_SUCCESS) return result;
    const std::optional<int32_t> page = PickPage(arg, info->pageCount, false, sentence);
    if (!page) return FLT_ERR_PAGE_NOT_FOUND;
    if (*page != 1) result = QueryOpenPage(file, *page, info, sentence);
    return result;
}

std::string CompressionName(const FileInfo &info) {
    const char *name = info.compressionName;
    return std::string(name, strnlen(name, sizeof info.compressionName));
}

}  // namespace ilbmcli
