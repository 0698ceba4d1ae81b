// The page locator: walks the members of a container to find a page's span.
#include <algorithm>

#include "container/container.h"
#include "ilbm/format/format.h"

namespace {

constexpr int32_t kFirstMember = 12;

}  // namespace

int32_t LocatePage(HostFile file, int32_t page, int32_t *start, int32_t *last) {
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 0) return FLT_ERR_SEEK;
    // A negative page, taken as unsigned, is beyond every page: the walk
    // runs to the end.
    const uint32_t wanted = FirstGuessPage(uint32_t(page));

    uint32_t count = 0;
    *last = 0;
    // Positions are kept in 64 bits: a size field of 2^31 or more must move
    // the walk forward, past the end of the file, never backwards.
    int64_t position = kFirstMember;
    while (true) {
        if (HostSeek(file, int32_t(position), HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
        uint8_t bytes[12];
        const int32_t n = HostRead(file, bytes, sizeof bytes);
        // A whole chunk header with fewer than 4 data bytes behind it is a
        // tiny last member; fewer than 8 bytes are a header cut short.
        if (n < 0 || (n > 0 && n < 8)) return FLT_ERR_READ;
        if (n == 0) {
            if (count == 0) return 0;
            break;
        }
        const ChunkWords member = DecodeChunkHeader(bytes, n);
        if (position + 8 + int64_t(member.size) > length) return FLT_ERR_READ;
        // A last member of odd size may lack its pad byte.
        const int64_t next = std::min<int64_t>(position + 8 + PaddedSize(member.size), length);
        if (member.id == ID_FORM && n == int32_t(sizeof bytes) && member.type == ID_ILBM) {
            *start = int32_t(position);
            *last = int32_t(next);
            ++count;
        }
        position = next;
        if (count == wanted) break;
    }
    *last -= 1;
    return int32_t(count);
}
