// What the write side's tests pack and read back: streams of runs mixed
// into noise, and one ByteRun1 stream decoded by the format's plain kernel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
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

// A stream to pack, named for the messages.
struct RunStream {
    std::string name;
    Bytes data;
};

// Streams of every length up to 300 and some longer ones, each in four
// variants: noise, runs of 1 to 6 bytes of three values, runs of 1 to 6
// bytes of any value, and runs of 1 to 300 bytes.
inline std::vector<RunStream> RunStreams(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {511u, 1024u, 4097u, 8192u}) lengths.push_back(n);
    std::vector<RunStream> streams;
    for (size_t n : lengths) {
        for (int variant = 0; variant < 4; ++variant) {
            Bytes data;
            while (data.size() < n) {
                const size_t run = variant == 0 ? 1 : 1 + random() % (variant == 3 ? 300 : 6);
                const uint8_t value = uint8_t(random() % (variant == 1 ? 3 : 256));
                data.insert(data.end(), std::min(run, n - data.size()), value);
            }
            streams.push_back({"length " + std::to_string(n) + " variant " +
                                   std::to_string(variant),
                               data});
        }
    }
    return streams;
}

}  // namespace writeref
