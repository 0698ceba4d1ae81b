// The page locator: walks the members of a container to find a page's span,
// or to learn whether they end exactly where the file ends.
#include <algorithm>

#include "container/container.h"
#include "ilbm/format/format.h"

namespace {

constexpr int32_t kFirstMember = 12;

// One member as the walk sees it. Positions are kept in 64 bits: a size
// field of 2^31 or more must move the walk forward, past the end of the
// file, never backwards.
struct Member {
    int64_t end = 0;      // the first byte behind its data and pad byte
    bool isPage = false;  // a FORM of type ILBM
};

// Reads the header of the member at position: 12 bytes, or the 8 to 11 that
// a tiny last member leaves, all of which the read must bring. Returns
// FLT_ERR_FORMAT for a header cut short (fewer than 8 bytes left) or data
// reaching beyond the end of the file, and FLT_ERR_SEEK or FLT_ERR_READ when
// the host fails.
int32_t ReadMember(HostFile file, int64_t position, int32_t length, Member *member) {
    const int64_t left = length - position;
    if (left < 8) return FLT_ERR_FORMAT;
    const int32_t want = int32_t(std::min<int64_t>(12, left));
    if (HostSeek(file, int32_t(position), HOST_SEEK_SET) < 0) return FLT_ERR_SEEK;
    uint8_t bytes[12];
    if (HostRead(file, bytes, want) != want) return FLT_ERR_READ;
    const ChunkWords words = DecodeChunkHeader(bytes, want);
    if (position + 8 + int64_t(words.size) > length) return FLT_ERR_FORMAT;
    member->end = position + 8 + PaddedSize(words.size);
    member->isPage = words.id == ID_FORM && want == 12 && words.type == ID_ILBM;
    return FLT_SUCCESS;
}

}  // namespace

int32_t LocatePage(HostFile file, int32_t page, int32_t *start, int32_t *last) {
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 0) return FLT_ERR_SEEK;
    // A negative page, taken as unsigned, is beyond every page: the walk
    // runs to the end.
    const uint32_t wanted = FirstGuessPage(uint32_t(page));

    uint32_t count = 0;
    *last = 0;
    for (int64_t position = kFirstMember; position < length && count != wanted;) {
        Member member;
        const int32_t read = ReadMember(file, position, length, &member);
        // A damaged member is a read that finds no whole member.
        if (read != FLT_SUCCESS) return read == FLT_ERR_FORMAT ? FLT_ERR_READ : read;
        // A last member of odd size may lack its pad byte.
        const int64_t next = std::min<int64_t>(member.end, length);
        if (member.isPage) {
            *start = int32_t(position);
            *last = int32_t(next);
            ++count;
        }
        position = next;
    }
    if (count == 0) return 0;
    *last -= 1;
    return int32_t(count);
}

int32_t CheckMembersWhole(HostFile file) {
    const int32_t length = HostSeek(file, 0, HOST_SEEK_END);
    if (length < 0) return FLT_ERR_SEEK;
    if (length < kFirstMember) return FLT_ERR_FORMAT;  // no whole container header
    int64_t position = kFirstMember;
    while (position < length) {
        Member member;
        const int32_t read = ReadMember(file, position, length, &member);
        if (read != FLT_SUCCESS) return read;
        position = member.end;
    }
    // Beyond the end: a last member of odd size without its pad byte.
    return position == length ? FLT_SUCCESS : FLT_ERR_FORMAT;
}
