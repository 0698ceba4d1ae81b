// The format layer's helpers on chunk headers and file positions: the byte
// reversal of chunk headers (SwapLongs), a header read from the file as host
// words, and the skip over a chunk that cannot wrap a 32-bit offset.
#include "ilbm/format/format.h"

#include <bit>
#include <cstring>

// Chunk headers are turned into host words by reversing their bytes, which
// is right on the little-endian machines this module runs on.
static_assert(std::endian::native == std::endian::little);

void SwapLongs(void *buffer, int32_t length) {
    auto *bytes = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i + 4 <= length; i += 4) {
        uint8_t *w = bytes + i;
        uint8_t t = w[0];
        w[0] = w[3];
        w[3] = t;
        t = w[1];
        w[1] = w[2];
        w[2] = t;
    }
}

ChunkWords DecodeChunkHeader(const uint8_t *bytes, int32_t length) {
    uint8_t copy[12] = {};
    std::memcpy(copy, bytes, length < 12 ? size_t(length) : 12u);
    SwapLongs(copy, 12);
    ChunkWords words;
    std::memcpy(&words.id, copy, 4);
    std::memcpy(&words.size, copy + 4, 4);
    std::memcpy(&words.type, copy + 8, 4);
    return words;
}

int32_t SkipBytes(HostFile file, int64_t skip) {
    if (skip >= INT32_MIN && skip <= INT32_MAX) {
        int32_t here = HostSeek(file, 0, HOST_SEEK_CUR);
        if (here < 0) return -1;
        int64_t target = int64_t(here) + skip;
        if (target < 0) return -1;
        if (target <= INT32_MAX) return HostSeek(file, int32_t(target), HOST_SEEK_SET);
    }
    if (skip < 0) return -1;
    return HostSeek(file, 0, HOST_SEEK_END);
}
