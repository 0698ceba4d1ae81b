// ByteRun1 both ways: the expansion of runs for reading, the packing of a
// stream into runs for writing.
#include <cstring>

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

}  // namespace

// Far from the ends of the input and of the output no run can fail (a run
// reads at most 129 bytes and writes at most 128): there every run is copied
// or filled as whole blocks of 16 bytes, the bytes past its end being
// overwritten by the runs that follow. Near the ends each run is copied or
// filled as a block of its own length.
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
    while (o < count) {
        if (p >= n) return {RunStop::InputEnded, p, o};
        const int8_t b = int8_t(in[p]);
        if (b >= 0) {
            const int32_t k = b + 1;
            if (int64_t(o) + k > count) return {RunStop::Overshoot, p, o};
            if (int64_t(p) + k > int64_t(n) - 1) return {RunStop::InputEnded, p, o};
            std::memcpy(out + o, in + p + 1, size_t(k));
            p += k + 1;
            o += k;
        } else if (b != -128) {
            const int32_t k = 1 - b;
            if (int64_t(o) + k > count) return {RunStop::Overshoot, p, o};
            if (p >= n - 1) return {RunStop::InputEnded, p, o};
            std::memset(out + o, in[p + 1], size_t(k));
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

// As the plain form, but the search for the pair of equal neighbours goes
// only as far as it can shorten the literal run, and literals are copied as
// blocks.
int32_t PackByteRun1Fast(const uint8_t *data, int32_t n, uint8_t *out) {
    int32_t o = 0;
    int32_t s = 0;
    while (s < n - 1) {
        if (data[s] == data[s + 1]) {
            const int32_t limit = n - s < 128 ? n - s : 128;
            int32_t run = 2;
            while (run < limit && data[s + run] == data[s]) ++run;
            out[o++] = uint8_t(257 - run);
            out[o++] = data[s];
            s += run;
            continue;
        }
        const int32_t last = n - 3 < s + 127 ? n - 3 : s + 127;
        int32_t p = s + 1;
        while (p <= last && data[p] != data[p + 1]) ++p;
        int32_t take;
        if (p <= last) {
            take = p - s;
        } else {
            const int32_t rest = n - s;
            take = rest <= 128 ? rest : rest == 129 ? 128 : 127;
        }
        out[o++] = uint8_t(take - 1);
        std::memcpy(out + o, data + s, size_t(take));
        o += take;
        s += take;
    }
    if (s == n - 1) {
        out[o++] = 0;
        out[o++] = data[s];
    }
    return o;
}
