// ByteRun1 both ways: the expansion of runs for reading, the packing of a
// stream into runs for writing.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ilbm/format/kernels.h"

namespace {

// Bytes that follow a control byte b (not -128): the literal bytes, or the
// one byte that a replicate run repeats.
int32_t DataBytes(int8_t b) { return b >= 0 ? b + 1 : 1; }

// Bytes that the run of control byte b (not -128) produces.
int32_t RunLength(int8_t b) { return b >= 0 ? b + 1 : 1 - b; }

}  // namespace

RunExpansion ExpandByteRun1Plain(const uint8_t *in, int32_t n, uint8_t *out, int32_t count) {
    int32_t p = 0;
    int32_t o = 0;
    while (o < count) {
        if (p >= n) return {RunStop::InputEnded, p, o};
        const int8_t b = int8_t(in[p]);
        if (b == -128) {  // no operation
            ++p;
            continue;
        }
        const int32_t k = RunLength(b);
        const int32_t data = DataBytes(b);
        if (int64_t(o) + k > count) return {RunStop::Overshoot, p, o};
        if (int64_t(p) + data >= n) return {RunStop::InputEnded, p, o};
        for (int32_t i = 0; i < k; ++i) out[o + i] = b >= 0 ? in[p + 1 + i] : in[p + 1];
        p += 1 + data;
        o += k;
    }
    return {RunStop::Complete, p, o};
}

namespace {

constexpr int32_t kBlock = 16;

inline void CopyBlock(uint8_t *to, const uint8_t *from) { std::memcpy(to, from, kBlock); }

// Copies k bytes (1 to 128) by moves of fixed sizes, the last ones
// overlapping, so that nothing beyond the k bytes is written and no call
// is made for the short stretches that most literal runs are.
inline void CopyLiterals(uint8_t *to, const uint8_t *from, int32_t k) {
    const auto move = [&](int32_t at, auto width) {
        decltype(width) v;
        std::memcpy(&v, from + at, sizeof v);
        std::memcpy(to + at, &v, sizeof v);
    };
    if (k >= kBlock) {
        for (int32_t i = 0; i + kBlock < k; i += kBlock) CopyBlock(to + i, from + i);
        CopyBlock(to + k - kBlock, from + k - kBlock);
    } else if (k >= 8) {
        move(0, uint64_t{});
        move(k - 8, uint64_t{});
    } else if (k >= 4) {
        move(0, uint32_t{});
        move(k - 4, uint32_t{});
    } else {
        to[0] = from[0];
        to[k / 2] = from[k / 2];
        to[k - 1] = from[k - 1];
    }
}

// k >= kBlock bytes of the block's one value, as CopyLiterals writes them.
inline void FillBlocks(uint8_t *to, const uint8_t *block, int32_t k) {
    for (int32_t i = 0; i + kBlock < k; i += kBlock) CopyBlock(to + i, block);
    CopyBlock(to + k - kBlock, block);
}

}  // namespace

// Far from the ends of the input and of the output no run can fail (a run
// reads at most 129 bytes and writes at most 128): there every run is copied
// or filled as whole blocks of 16 bytes, the bytes past its end being
// overwritten by the runs that follow. Near the ends each run is copied or
// filled as a block where there is room for one, else by moves that write
// nothing beyond it (CopyLiterals; fills of 16 bytes or more as blocks,
// shorter ones by memset).
RunExpansion ExpandByteRun1Fast(const uint8_t *in, int32_t n, uint8_t *out, int32_t count) {
    int32_t p = 0;
    int32_t o = 0;
    while (o <= count - 144 && p <= n - 146) {
        const int8_t b = int8_t(in[p]);
        if (b >= 0) {
            const int32_t k = b + 1;
            for (int32_t i = 0; i < k; i += kBlock) CopyBlock(out + o + i, in + p + 1 + i);
            p += k + 1;
            o += k;
        } else if (b != -128) {
            const int32_t k = 1 - b;
            uint8_t block[kBlock];
            std::memset(block, in[p + 1], kBlock);
            for (int32_t i = 0; i < k; i += kBlock) CopyBlock(out + o + i, block);
            p += 2;
            o += k;
        } else {
            p += 1;  // no operation
        }
    }
    // Near the ends: a run of at most 16 bytes that has a block's room in
    // the output (and, for a literal run, in the input) is still one block.
    while (o < count) {
        if (p >= n) return {RunStop::InputEnded, p, o};
        const int8_t b = int8_t(in[p]);
        const bool room = o <= count - kBlock;
        if (b >= 0) {
            const int32_t k = b + 1;
            if (int64_t(o) + k > count) return {RunStop::Overshoot, p, o};
            if (int64_t(p) + k > int64_t(n) - 1) return {RunStop::InputEnded, p, o};
            if (k <= kBlock && room && p < n - kBlock)
                CopyBlock(out + o, in + p + 1);
            else
                CopyLiterals(out + o, in + p + 1, k);
            p += k + 1;
            o += k;
        } else if (b != -128) {
            const int32_t k = 1 - b;
            if (int64_t(o) + k > count) return {RunStop::Overshoot, p, o};
            if (p >= n - 1) return {RunStop::InputEnded, p, o};
            if (k <= kBlock && room) {
                uint8_t block[kBlock];
                std::memset(block, in[p + 1], kBlock);
                CopyBlock(out + o, block);
            } else if (k >= kBlock) {
                uint8_t block[kBlock];
                std::memset(block, in[p + 1], kBlock);
                FillBlocks(out + o, block, k);
            } else {
                std::memset(out + o, in[p + 1], size_t(k));
            }
            p += 2;
            o += k;
        } else {
            p += 1;  // no operation
        }
    }
    return {RunStop::Complete, p, o};
}

// s is the first byte not yet packed. A literal run takes the bytes in front
// of the first pair of equal neighbours at p, s < p <= n - 3 (a pair on the
// last two bytes does not count), or all bytes to the end without one.
int32_t PackByteRun1Plain(const uint8_t *data, int32_t n, uint8_t *out) {
    int32_t o = 0;
    int32_t s = 0;
    while (s < n - 1) {
        if (data[s] == data[s + 1]) {
            int32_t run = 1;
            while (run < 128 && s + run < n && data[s + run] == data[s]) ++run;
            out[o++] = uint8_t(257 - run);
            out[o++] = data[s];
            s += run;
            continue;
        }
        int32_t p = s + 1;
        while (p <= n - 3 && data[p] != data[p + 1]) ++p;
        int32_t take;
        if (p <= n - 3) {
            const int32_t before = p - s;
            take = before >= 128 ? 127 : before;
        } else {
            const int32_t rest = n - s;
            take = rest <= 128 ? rest : rest == 129 ? 128 : 127;
        }
        out[o++] = uint8_t(take - 1);
        for (int32_t i = 0; i < take; ++i) out[o++] = data[s + i];
        s += take;
    }
    if (s == n - 1) {
        out[o++] = 0;
        out[o++] = data[s];
    }
    return o;
}

#if defined(__SSE2__)
namespace {

inline __m128i Load16(const uint8_t *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// The length of the run of data[s] that starts at s, counted from `run`
// bytes already known to equal it, up to limit bytes (limit <= n - s).
inline int32_t RunFrom(const uint8_t *data, int32_t s, int32_t run, int32_t limit) {
    const __m128i value = _mm_set1_epi8(char(data[s]));
    for (; run + 16 <= limit; run += 16) {
        const unsigned differ =
            ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(data + s + run), value))) & 0xFFFFu;
        if (differ != 0) return run + std::countr_zero(differ);
    }
    while (run < limit && data[s + run] == data[s]) ++run;
    return run;
}

// The first p in [from, last] with data[p] == data[p + 1], or last + 1;
// last + 1 < n.
inline int32_t PairFrom(const uint8_t *data, int32_t from, int32_t last) {
    int32_t p = from;
    for (; p + 15 <= last; p += 16) {
        const unsigned same = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(data + p), Load16(data + p + 1))));
        if (same != 0) return p + std::countr_zero(same);
    }
    while (p <= last && data[p] != data[p + 1]) ++p;
    return p;
}

// Bit i: data[at + i] == data[at + i + 1], for i < 64; reads at[0 .. 64].
inline uint64_t PairMask64(const uint8_t *at) {
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i same = _mm_cmpeq_epi8(Load16(at + 16 * k), Load16(at + 16 * k + 1));
        mask |= uint64_t(unsigned(_mm_movemask_epi8(same))) << (16 * k);
    }
    return mask;
}

}  // namespace
#endif

namespace {

// The plain form, but the search for the pair of equal neighbours goes
// only as far as it can shorten the literal run, and literals are copied as
// blocks. Where SSE2 is there, which neighbours are equal is known for 64
// bytes at a time (a window of pairs, taken where all 64 lie in front of
// the last pair of the stream), so that most runs and literal stretches are
// measured by one count of bits; what reaches beyond the window is scanned
// 16 bytes at a time.
int32_t PackFrom(const uint8_t *data, int32_t n, uint8_t *out) {
    int32_t o = 0;
    int32_t s = 0;
#if defined(__SSE2__)
    uint64_t pairs = 0;  // bit i: data[base + i] == data[base + i + 1]
    int32_t base = -64;  // no window yet
#endif
    while (s < n - 1) {
#if defined(__SSE2__)
        int32_t avail = base + 64 - s;  // window bits from s on
        if (avail < 16 && s + 66 <= n) {
            pairs = PairMask64(data + s);
            base = s;
            avail = 64;
        }
#endif
        if (data[s] == data[s + 1]) {
            const int32_t limit = n - s < 128 ? n - s : 128;
#if defined(__SSE2__)
            int32_t run;
            if (avail > 0) {
                const int32_t ones = std::countr_zero(~(pairs >> (64 - avail)));
                run = ones < avail ? ones + 1 : RunFrom(data, s, avail + 1, limit);
            } else {
                run = RunFrom(data, s, 2, limit);
            }
#else
            int32_t run = 2;
            while (run < limit && data[s + run] == data[s]) ++run;
#endif
            out[o++] = uint8_t(257 - run);
            out[o++] = data[s];
            s += run;
            continue;
        }
        const int32_t last = n - 3 < s + 127 ? n - 3 : s + 127;
#if defined(__SSE2__)
        int32_t p;
        if (avail > 0) {
            const uint64_t ahead = pairs >> (64 - avail);
            p = ahead != 0 ? s + std::countr_zero(ahead) : PairFrom(data, s + avail, last);
        } else {
            p = PairFrom(data, s + 1, last);
        }
#else
        int32_t p = s + 1;
        while (p <= last && data[p] != data[p + 1]) ++p;
#endif
        int32_t take;
        if (p <= last) {
            take = p - s;
        } else {
            const int32_t rest = n - s;
            take = rest <= 128 ? rest : rest == 129 ? 128 : 127;
        }
        out[o++] = uint8_t(take - 1);
        CopyLiterals(out + o, data + s, take);
        o += take;
        s += take;
    }
    if (s == n - 1) {
        out[o++] = 0;
        out[o++] = data[s];
    }
    return o;
}

#if defined(__SSE2__)
// Streams of kSegmentsFrom to kSegmentsUpTo bytes (plane rows of pages up
// to 16384 pixels wide) are cut into runs from a table of the pairs of
// equal neighbours, made once for the whole stream: bit i of pairs[i / 64]
// is data[i] == data[i + 1]. A run or literal run can begin only at i where
// data[i - 1] != data[i] and (data[i] == data[i + 1] or the two bytes before
// i are a pair), which for 64 bytes at a time is a few operations on the
// table; each stretch between two such places is one run or literal run
// (or, where it is longer than a run holds, a few). So the places come out
// of a mask one after another, none waiting for the length of the run
// before, and most runs are written without a branch that depends on the
// bytes: the control byte and 32 bytes from the start of the stretch go
// into a buffer of the call's own, which has room for the bytes behind,
// and the buffer is copied to out at the end. The last kSegmentsTail bytes
// (and what lies past the place where the cutting stops) are packed by
// PackFrom, from the first place behind what was written: a run is packed
// alike wherever the packing starts.
constexpr int32_t kSegmentsFrom = 64;
constexpr int32_t kSegmentsUpTo = 2048;
constexpr int32_t kSegmentsTail = 32;  // a stretch begins at least this far from the end

int32_t PackBySegments(const uint8_t *data, int32_t n, uint8_t *packed) {
    uint64_t pairs[kSegmentsUpTo / 64 + 1];
    const int32_t words = (n - 2) / 64 + 1;  // they hold bits 0 to n - 2
    int32_t w = 0;
    for (; 64 * w + 65 <= n; ++w) pairs[w] = PairMask64(data + 64 * w);
    for (; w < words; ++w) {
        uint64_t mask = 0;
        for (int32_t i = 64 * w; i < n - 1; ++i)
            mask |= uint64_t(data[i] == data[i + 1]) << (i - 64 * w);
        pairs[w] = mask;
    }
    const auto pairAt = [&](int32_t i) { return ((pairs[i >> 6] >> (i & 63)) & 1) != 0; };

    alignas(16) uint8_t stage[ByteRun1Bound(kSegmentsUpTo) + 32];
    uint8_t *out = stage;
    int32_t o = 0;
    const auto replicate = [&](int32_t at, int32_t length) {
        out[o] = uint8_t(257 - length);
        out[o + 1] = data[at];
        o += 2;
    };
    const auto literal = [&](int32_t at, int32_t length) {
        out[o] = uint8_t(length - 1);
        CopyBlock(out + o + 1, data + at);
        CopyBlock(out + o + 17, data + at + 16);
        if (length > 32) std::memcpy(out + o + 33, data + at + 32, size_t(length - 32));
        o += 1 + length;
    };
    const int32_t last = n - kSegmentsTail;  // the last place a stretch is cut at
    int32_t start = 0;                       // of the stretch being measured
    uint64_t before = 0;                     // the pairs of the 64 bytes before
    for (int32_t k = 0; k < words; ++k) {
        const uint64_t p = pairs[k];
        uint64_t places = ~(p << 1 | before >> 63) & (p | p << 2 | before >> 62);
        before = p;
        if (k == 0) places &= ~uint64_t(1);
        while (places != 0) {
            const int32_t end = 64 * k + std::countr_zero(places);
            places &= places - 1;
            if (end > last) {
                k = words;  // stop: PackFrom packs the rest
                break;
            }
            int32_t length = end - start;
            const bool run = pairAt(start);
            if (run ? length <= 128 : length <= 32) {
                out[o] = uint8_t(run ? 257 - length : length - 1);
                CopyBlock(out + o + 1, data + start);
                CopyBlock(out + o + 17, data + start + 16);
                o += run ? 2 : 1 + length;
                start = end;
                continue;
            }
            if (!run) {
                for (; length > 127; length -= 127, start += 127) literal(start, 127);
                literal(start, length);
                start = end;
                continue;
            }
            for (; length > 128; length -= 128, start += 128) replicate(start, 128);
            if (length >= 2) {
                replicate(start, length);
                start = end;
            } else if (pairAt(end)) {
                literal(start, 1);
                start = end;
            }
            // Else the run's last byte opens a literal run that reaches the
            // next pair, past the place at end: start stays on it.
        }
    }
    o += PackFrom(data + start, n - start, out + o);
    std::memcpy(packed, stage, size_t(o));
    return o;
}
#endif

}  // namespace

// As the plain form: PackBySegments where SSE2 is there and the stream is
// of a plane row's length, else PackFrom.
int32_t PackByteRun1Fast(const uint8_t *data, int32_t n, uint8_t *out) {
#if defined(__SSE2__)
    if (n >= kSegmentsFrom && n <= kSegmentsUpTo) return PackBySegments(data, n, out);
#endif
    return PackFrom(data, n, out);
}
