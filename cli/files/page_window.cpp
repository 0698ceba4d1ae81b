// page_window.cpp - one page of a container as a file of its own.
#include "files/page_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace ilbmcli {
namespace {

uint32_t BigEndian16(const uint8_t *bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }

// The end of what the module can read for the page: its chunks up to the
// BODY's header, the colour map it reads (256 colours at most, rounded up
// to even), the CAMG word, and for each row, and once more, the most it
// reads ahead for a row (twice the widest row of planes and 5 bytes; no
// page has more planes than its planes byte and a mask, or than 24).
uint64_t ReadEnd(const IlbmPageChunks &page) {
    const uint64_t width = BigEndian16(page.bitmapHeader);
    const uint64_t height = BigEndian16(page.bitmapHeader + 2);
    const uint64_t planes = std::max<uint64_t>(24, uint64_t(page.bitmapHeader[8]) + 1);
    const uint64_t planeRow = ((width + 15) >> 3) & ~uint64_t(1);
    const uint64_t readAhead = 2 * planes * planeRow + 5;
    uint64_t end = page.bodyOffset + 8 + (height + 1) * readAhead;
    if (page.cmapOffset != 0) end = std::max(end, page.cmapOffset + 8 + 768);
    if (page.camgOffset != 0) end = std::max(end, page.camgOffset + 12);
    return end;
}

bool WriteAt(int fd, const uint8_t *bytes, size_t count, off_t at) {
    for (size_t done = 0; done < count;) {
        const ssize_t put = pwrite(fd, bytes + done, count - done, at + off_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

}  // namespace

bool OpenPageWindow(const InputFile &in, const IlbmPageChunks &page, int *scratch,
                    InputFile *window) {
    *window = InputFile{};
    window->shown = in.shown;
    struct stat st {};
    if (page.result != FLT_SUCCESS || page.formOffset == 0 || fstat(in.fd, &st) != 0) return false;
    const uint64_t end = std::min<uint64_t>(ReadEnd(page), uint64_t(st.st_size));
    const uint64_t from = page.formOffset + 8;  // the page's type on
    if (end <= from + 4 || end - from + 8 > uint64_t(INT32_MAX)) return false;
    if (*scratch < 0) *scratch = TemporaryFile();
    if (*scratch < 0 || ftruncate(*scratch, 0) != 0) return false;

    const uint64_t size = end - from;
    const uint8_t head[8] = {'F', 'O', 'R', 'M', uint8_t(size >> 24), uint8_t(size >> 16),
                             uint8_t(size >> 8), uint8_t(size)};
    if (!WriteAt(*scratch, head, sizeof head, 0)) return false;
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t at = from; at < end;) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), end - at));
        const ssize_t got = pread(in.fd, buffer.data(), want, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || !WriteAt(*scratch, buffer.data(), size_t(got), off_t(8 + at - from)))
            return false;
        at += uint64_t(got);
    }
    window->fd = dup(*scratch);
    if (window->fd < 0) return false;
    window->modulePath = "/dev/fd/" + std::to_string(window->fd);
    return true;
}

}  // namespace ilbmcli
