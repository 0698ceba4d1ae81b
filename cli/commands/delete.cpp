// delete.cpp - `ilbm delete FILE N`: removes page N of a multi-page file in
// place. N counts from 1, `last` is the last page, and any other number is
// refused before the file is touched. The only page of a container is never
// removed, and single-page files are left alone.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "brontal.h"
#include "commands/command.h"
#include "ilbm_inspect.h"
#include "files/input_file.h"
#include "messages.h"
#include "options.h"
#include "page_query.h"
#include "write_options.h"

namespace ilbmcli {
namespace {

std::string DeleteFailure(const std::string &path, int32_t code, int error) {
    switch (code) {
        case FLT_ERR_ONLY_PAGE:
            return "page 1 is the only page of the container, and the only page is never "
                   "deleted";
        case FLT_ERR_FORMAT: {
            uint8_t head[ILBM_FILE_KIND_BYTES] = {};
            size_t got = 0;
            ReadHead(path, head, &got);
            const IlbmFileKind kind = IlbmFileKindOf(head, got);
            const std::string rule =
                "pages are deleted only from a multi-page ILBM file (a CAT container)";
            if (kind == ILBM_FILE_ILBM || kind == ILBM_FILE_IFF_FORM)
                return "the file is a single page, not a container; " + rule;
            return "the file is not a CAT container; " + rule;
        }
        case FLT_ERR_OPEN:
            return "the file could not be opened for reading and writing" +
                   (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
        case FLT_ERR_READ:
            return "a page header of the container could not be read: the file is damaged or "
                   "cut short";
        case 0:
            return "the container holds no ILBM page";
        default:
            return BrontalResultText(code);
    }
}

}  // namespace

int RunDelete(const std::vector<std::string> &args) {
    WriteArgs parsed;
    std::string error;
    if (!ParseWriteArgs(args, WriteOptionSet{}, &parsed, &error)) return UsageError(error);
    if (const auto stop = StopBeforeWork("delete", parsed.help, parsed.positional.size(), 2,
                                         "delete needs a FILE and a page N",
                                         "delete takes a FILE and a page N"))
        return *stop;
    const std::string &path = parsed.positional[0];
    if (path == "-") return UsageError("delete changes FILE in place and cannot take standard input");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !NotARegularFile(st.st_mode).empty())
        return Refuse(path, NotARegularFile(st.st_mode), FLT_ERR_OPEN);
    const std::optional<PageArg> pageArg = ParsePageArg(parsed.positional[1]);
    if (!pageArg)
        return UsageError("the page N is a page number (1, 2, ...) or 'last', not '" +
                          parsed.positional[1] + "'");
    // The pages are counted first; a file that cannot be described is left
    // to the module, which says what it is.
    int32_t page = pageArg->number;
    FileInfo info{};
    std::string sentence;
    if (QueryFirstPage(path, &info) == FLT_SUCCESS) {
        const std::optional<int32_t> picked = PickPage(*pageArg, info.pageCount, false, &sentence);
        if (!picked) return Refuse(path, sentence, FLT_ERR_PAGE_NOT_FOUND);
        page = *picked;
    } else if (pageArg->last || page < 1) {
        page = 1;
    }

    PageRef ref{};
    ref.fileName = path.c_str();
    ref.pageNumber = page;
    errno = 0;
    const int32_t result = fltDeletePage(&ref);
    const int openError = errno;
    if (result == FLT_SUCCESS) return kExitOk;
    return Refuse(path, DeleteFailure(path, result, openError), result);
}

}  // namespace ilbmcli
