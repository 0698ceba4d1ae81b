// page_query.cpp - fltInfo on a file opened through the host kernel.
#include "page_query.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "brontal.h"
#include "messages.h"

namespace ilbmcli {

HostFile OpenToRead(const std::string &path, std::string *sentence) {
    errno = 0;
    const HostFile file = HostOpen(path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) {
        const int error = errno;
        *sentence = BrontalResultText(FLT_ERR_OPEN_READ);
        if (error != 0) *sentence += std::string(": ") + std::strerror(error);
    }
    return file;
}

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

int32_t QueryPage(const std::string &path, int32_t page, FileInfo *info, std::string *sentence) {
    const HostFile file = OpenToRead(path, sentence);
    if (file < 0) return FLT_ERR_OPEN_READ;
    const int32_t result = QueryOpenPage(file, page, info, sentence);
    HostClose(file);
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
