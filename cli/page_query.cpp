// page_query.cpp - fltInfo on a file opened through the host kernel.
#include "page_query.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "brontal.h"
#include "messages.h"

namespace ilbmcli {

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
        *sentence = HeaderFailureSentence(file, result);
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
