// fltDeletePage: removes one page of a container in place. The tail behind
// the page moves over it, the file ends that much earlier, and the size is
// patched. A deletion that fails leaves the file as it was, unless the disk
// had no room to keep the page's bytes while the tail moved, or the host
// failed the repair too. The only page of a container is never removed, and
// a single-page file is left alone. A container in which a member header is
// cut short or a member reaches beyond the end is refused while the pages
// are counted, before anything is written; a last member of odd size
// without its pad byte gets it when the gap closes.
#include "container/container.h"
#include "ilbm/format/format.h"

extern "C" FLT_EXPORT int32_t FLTAPI fltDeletePage(PageRef *ref) {
    if (ref->fileName == nullptr) return FLT_ERR_OPEN;
    const HostFile file =
        HostOpen(ref->fileName, HOST_OPEN_BINARY | HOST_OPEN_READ_WRITE, HOST_PERMIT_WRITE);
    if (file < 0) return FLT_ERR_OPEN;

    const auto finish = [file](int32_t result) {
        HostClose(file);
        return result;
    };
    uint8_t header[12];
    if (HostSeek(file, 0, HOST_SEEK_SET) < 0) return finish(FLT_ERR_SEEK);
    const int32_t n = HostRead(file, header, sizeof header);
    if (n < 0) return finish(FLT_ERR_READ);
    if (n < 4 || GetBigEndian32(header) != ID_CAT) return finish(FLT_ERR_FORMAT);

    int32_t start = 0, last = 0;
    const int32_t count = LocatePage(file, -1, &start, &last);
    if (count < 0) return finish(count);
    // 0 and numbers beyond the last page are refused; a negative number
    // stands for the last page, which the count has described already.
    if (ref->pageNumber > count || ref->pageNumber == 0) return finish(FLT_ERR_PAGE_NOT_FOUND);
    if (count == 0) return finish(0);  // no page at all, and a negative number
    if (count == 1) return finish(FLT_ERR_ONLY_PAGE);
    const int32_t page = int32_t(ChosenPage(uint32_t(ref->pageNumber), uint32_t(count)));
    if (page != count) {
        const int32_t r = LocatePage(file, page, &start, &last);
        if (r < 1) return finish(r);
    }
    // The page's bytes go and the size is patched in one step, which a
    // failing host call undoes.
    return finish(RemoveSpan(file, start, last + 1));
}
