// What the write side's tests read back: one ByteRun1 stream of a written
// row, decoded by the format's plain kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ilbm/format/kernels.h"

namespace writeref {

using Bytes = std::vector<uint8_t>;

// The result of decoding one stream.
struct Decoded {
    Bytes bytes;
    size_t used = 0;  // encoded bytes consumed
};

// Decodes runs from stream[at ...] until exactly count bytes are produced.
// Empty when a run would reach beyond count bytes or the stream ends first.
inline std::optional<Decoded> DecodeByteRun1(const Bytes &stream, size_t at, size_t count) {
    Decoded d;
    d.bytes.resize(count);
    const RunExpansion runs = ExpandByteRun1Plain(stream.data() + at, int32_t(stream.size() - at),
                                                  d.bytes.data(), int32_t(count));
    if (runs.stop != RunStop::Complete) return std::nullopt;
    d.used = size_t(runs.consumed);
    return d;
}

}  // namespace writeref
