// png_compressor.cpp - a PNG's rows compressed by the writer itself.
//
// libpng's usual settings (for RGB rows a filter chosen per
// row, which tries all five on every row, then zlib level 6 with the
// strategy for filtered data; for palette rows no filter and level 6) spend
// most of a decode in filtering and zlib. With --png-level libpng writes the
// rows with them (at that level). Otherwise a picture large enough to gain
// from it has its rows compressed here, into IDAT chunks that libpng writes:
// the first rows (a sample) are held and compressed a few ways, and the
// fastest way that comes out at most kMayCost % larger than the usual
// settings is taken (see ChooseCompression): one filter for every row, and
// zlib's run-length strategy or a level below 6. The choice is made again
// on the next sample every kSamplesPerChoice samples, and at once when the
// rows begin to compress notably worse than their sample did; zlib changes
// its settings between two of its blocks, so the rows form one stream. This
// keeps a picture whose top is plain (a black sky) from being compressed
// all the way down as if it were all plain. Smaller pictures keep libpng's
// usual settings: trying costs more there than it saves.
#include "output/png_compressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ilbmcli {
namespace {

// The rows a compression is chosen on (a sample): about kSampleBytes, at
// least kSampleLeast rows. A picture of fewer than kSamplesLeast samples is
// left to libpng; in a larger one the compression is chosen again every
// kSamplesPerChoice samples (and sooner, see GrewWorse).
constexpr size_t kSampleBytes = size_t(256) << 10;
constexpr size_t kSampleLeast = 16;
constexpr size_t kSamplesLeast = 16;
constexpr size_t kSamplesPerChoice = 32;

// Compressed bytes gathered into one IDAT chunk.
constexpr size_t kChunkBytes = size_t(64) << 10;

// ---------------------------------------------------------------------------
// Filters

// The PNG filter types, and kPerRow: the one of the five whose output adds
// up to the least (bytes taken as signed), chosen for each row as libpng
// does.
enum class RowFilter { kNone, kSub, kUp, kAverage, kPaeth, kPerRow };

uint8_t PaethPredictor(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// out[0] = the filter type, out[1..n] = row filtered against above, the
// row before it (zeros before the first); bpp bytes make a pixel.
void FilterRow(RowFilter filter, size_t bpp, const uint8_t *row, const uint8_t *above,
               size_t n, uint8_t *out) {
    out[0] = uint8_t(filter);
    uint8_t *o = out + 1;
    const size_t lead = std::min(bpp, n);
    switch (filter) {
        case RowFilter::kSub:
            std::memcpy(o, row, lead);
            for (size_t i = lead; i < n; ++i) o[i] = uint8_t(row[i] - row[i - bpp]);
            return;
        case RowFilter::kUp:
            for (size_t i = 0; i < n; ++i) o[i] = uint8_t(row[i] - above[i]);
            return;
        case RowFilter::kAverage:
            for (size_t i = 0; i < lead; ++i) o[i] = uint8_t(row[i] - (above[i] >> 1));
            for (size_t i = lead; i < n; ++i)
                o[i] = uint8_t(row[i] - ((row[i - bpp] + above[i]) >> 1));
            return;
        case RowFilter::kPaeth:
            for (size_t i = 0; i < lead; ++i) o[i] = uint8_t(row[i] - above[i]);
            for (size_t i = lead; i < n; ++i)
                o[i] = uint8_t(row[i] - PaethPredictor(row[i - bpp], above[i], above[i - bpp]));
            return;
        case RowFilter::kNone:
        case RowFilter::kPerRow:
            std::memcpy(o, row, n);
            return;
    }
}

size_t SignedSum(const uint8_t *bytes, size_t n) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

// ---------------------------------------------------------------------------
// Compressing rows

// One way of compressing rows.
struct Compression {
    RowFilter filter = RowFilter::kNone;
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;

    bool operator==(const Compression &) const = default;
};

// A zlib stream of filtered rows.
struct RowStream {
    z_stream zlib{};
    bool begun = false;
    Compression how;
    size_t bpp = 1;
    std::vector<uint8_t> above;     // the row before, unfiltered
    std::vector<uint8_t> filtered;  // filter type and row
    std::vector<uint8_t> spare;     // kPerRow: the filter tried next
    std::vector<uint8_t> out;       // compressed bytes not yet given to the sink
    size_t outUsed = 0;
    ByteSink sink = nullptr;
    void *sinkContext = nullptr;
};

bool BeginStream(RowStream *s, const Compression &how, size_t lineBytes, size_t bpp,
                 const uint8_t *above, size_t outBytes, ByteSink sink, void *context) {
    s->how = how;
    s->bpp = bpp;
    if (above != nullptr) {
        s->above.assign(above, above + lineBytes);
    } else {
        s->above.assign(lineBytes, 0);
    }
    s->filtered.assign(lineBytes + 1, 0);
    if (how.filter == RowFilter::kPerRow) s->spare.assign(lineBytes + 1, 0);
    s->out.assign(outBytes, 0);
    s->outUsed = 0;
    s->sink = sink;
    s->sinkContext = context;
    s->begun = deflateInit2(&s->zlib, how.level, Z_DEFLATED, 15, 8, how.strategy) == Z_OK;
    return s->begun;
}

void EndStream(RowStream *s) {
    if (s->begun) deflateEnd(&s->zlib);
    s->begun = false;
}

bool Drain(RowStream *s) {
    const bool taken = s->outUsed == 0 || s->sink(s->sinkContext, s->out.data(), s->outUsed);
    s->outUsed = 0;
    return taken;
}

// Gives zlib count bytes (none with a flush), draining its output as it
// fills; returns false when zlib or the sink fails.
bool Deflate(RowStream *s, const uint8_t *bytes, size_t count, int flush) {
    z_stream &z = s->zlib;
    z.next_in = const_cast<uint8_t *>(bytes);
    z.avail_in = uInt(count);
    for (;;) {
        z.next_out = s->out.data() + s->outUsed;
        z.avail_out = uInt(s->out.size() - s->outUsed);
        const int result = deflate(&z, flush);
        s->outUsed = s->out.size() - z.avail_out;
        if (result == Z_STREAM_END) return true;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        if (z.avail_out != 0 && z.avail_in == 0) return true;
        if (z.avail_out == 0 && !Drain(s)) return false;
    }
}

bool StreamRow(RowStream *s, const uint8_t *row) {
    const size_t n = s->above.size();
    if (s->how.filter != RowFilter::kPerRow) {
        FilterRow(s->how.filter, s->bpp, row, s->above.data(), n, s->filtered.data());
    } else {
        size_t least = SIZE_MAX;
        for (const RowFilter f : {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp,
                                  RowFilter::kAverage, RowFilter::kPaeth}) {
            FilterRow(f, s->bpp, row, s->above.data(), n, s->spare.data());
            const size_t sum = SignedSum(s->spare.data() + 1, n);
            if (sum < least) {
                least = sum;
                s->filtered.swap(s->spare);
            }
        }
    }
    std::memcpy(s->above.data(), row, n);
    return Deflate(s, s->filtered.data(), n + 1, Z_NO_FLUSH);
}

// Compresses the rows from here on with how: the rows given so far end
// zlib's block, and the stream goes on.
bool ChangeCompression(RowStream *s, const Compression &how) {
    if (how.filter == RowFilter::kPerRow) s->spare.assign(s->above.size() + 1, 0);
    const bool zlibChanges = how.level != s->how.level || how.strategy != s->how.strategy;
    s->how = how;
    if (!zlibChanges) return true;
    if (!Deflate(s, nullptr, 0, Z_BLOCK)) return false;
    for (;;) {
        z_stream &z = s->zlib;
        z.next_out = s->out.data() + s->outUsed;
        z.avail_out = uInt(s->out.size() - s->outUsed);
        const int result = deflateParams(&z, how.level, how.strategy);
        s->outUsed = s->out.size() - z.avail_out;
        if (result == Z_OK) return true;
        if (result != Z_BUF_ERROR || z.avail_out != 0 || !Drain(s)) return false;
    }
}

bool FinishStream(RowStream *s) { return Deflate(s, nullptr, 0, Z_FINISH) && Drain(s); }

// ---------------------------------------------------------------------------
// Choosing the compression

// The bytes a trial has made, and how many it may make.
struct TrialCount {
    size_t bytes = 0;
    size_t limit = SIZE_MAX;
};

bool CountTrial(void *context, const uint8_t *, size_t count) {
    auto *t = static_cast<TrialCount *>(context);
    t->bytes += count;
    return t->bytes <= t->limit;
}


}  // namespace

// The writer's own compression of a picture's rows.
struct PngRows {
    RowStream stream;
    Compression usual;          // libpng's usual settings for these rows
    size_t lineBytes = 0;       // of a row
    size_t sampleRows = 0;      // rows a choice is made on
    size_t rowsToChoice = 0;    // rows before the next choice
    std::vector<uint8_t> held;  // rows held for it
    RowStream trial;
    size_t sampleBytes = 0;     // what the last sample compressed to as chosen
    size_t windowRows = 0;      // rows written since windowOut
    uLong windowOut = 0;        // zlib's count of bytes out then
    ByteSink sink = nullptr;    // where the stream goes
    void *sinkContext = nullptr;
    bool outOfMemory = false;   // zlib could not begin the stream
};

namespace {

// What the held rows compress to with how, or SIZE_MAX when that is more
// than limit (or zlib fails).
size_t TrialBytes(PngRows *r, const Compression &how, size_t limit) {
    TrialCount count;
    count.limit = limit;
    RowStream &t = r->trial;
    const size_t lineBytes = r->stream.above.size();
    bool done = BeginStream(&t, how, lineBytes, r->stream.bpp, r->stream.above.data(),
                            size_t(16) << 10, CountTrial, &count);
    for (size_t y = 0; done && y * lineBytes < r->held.size(); ++y)
        done = StreamRow(&t, &r->held[y * lineBytes]);
    done = done && FinishStream(&t);
    EndStream(&t);
    return done ? count.bytes : SIZE_MAX;
}

// A compression is taken when it makes the held rows at most this many
// parts per hundred larger than the usual settings do.
constexpr size_t kMayCost = 3;

// The single filters tried: one filter for every row costs far less than
// a choice per row, which tries all five on each row.
constexpr RowFilter kFilters[] = {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp,
                                  RowFilter::kPaeth};

// zlib's levels tried after the run-length strategy, fastest first (level 6
// takes about a third longer than 5 and three times as long as 2).
constexpr int kLevels[] = {2, 3, 4, 5};

// The fastest compression of the held rows that is small enough: the
// current one (current: nullptr at the start) when it still is; else zlib's
// run-length strategy (the fastest by far) with the filter that suits it
// best; else the lowest level that is small enough with that filter or with
// none (which suits some HAM pictures better at these levels); else the
// usual settings. Sets r->sampleBytes.
Compression ChooseCompression(PngRows *r, const Compression *current) {
    const size_t usual = TrialBytes(r, r->usual, SIZE_MAX);
    r->sampleBytes = usual;
    if (usual == SIZE_MAX) return r->usual;
    const size_t allowed = usual + usual / 100 * kMayCost;
    if (current != nullptr && *current != r->usual) {
        const size_t bytes = TrialBytes(r, *current, allowed);
        if (bytes != SIZE_MAX) {
            r->sampleBytes = bytes;
            return *current;
        }
    }
    Compression best;
    size_t bestBytes = SIZE_MAX;
    const auto consider = [&](const Compression &how, size_t limit) {
        const size_t bytes = TrialBytes(r, how, limit);
        if (bytes < bestBytes) {
            best = how;
            bestBytes = bytes;
        }
    };
    for (const RowFilter filter : kFilters) consider({filter, 6, Z_RLE}, bestBytes);
    r->sampleBytes = bestBytes;
    if (bestBytes <= allowed) return best;
    const RowFilter filter = best.filter;
    for (const int level : kLevels) {
        bestBytes = SIZE_MAX;
        // Filtered rows hold small numbers, which zlib's strategy for
        // filtered data (levels 4 and up) finds more matches in.
        if (filter != RowFilter::kNone) consider({filter, level, Z_FILTERED}, allowed);
        consider({RowFilter::kNone, level, Z_DEFAULT_STRATEGY}, allowed);
        r->sampleBytes = bestBytes;
        if (bestBytes <= allowed) return best;
    }
    r->sampleBytes = usual;
    return r->usual;
}

// The rows after a choice are looked at in windows of as many rows as a
// sample, each beginning with a block of zlib: what zlib has given out since
// is what the window's rows have come to so far (zlib holds back a block's
// bytes until the block ends, as it does at the end of a window). When that
// grows notably larger than the sample did, by a quarter and kWindowSlack
// bytes (more than the start of a block costs), the compression is chosen
// again at once.
constexpr size_t kWindowSlack = 256;

bool GrewWorse(const PngRows *r) {
    const size_t out = uLong(r->stream.zlib.total_out - r->windowOut);  // wraps on 32 bits
    return out > r->sampleBytes + r->sampleBytes / 4 + kWindowSlack;
}

// Ends zlib's block; a window begins after it when window is true.
bool EndBlock(PngRows *r, bool window) {
    if (!Deflate(&r->stream, nullptr, 0, Z_BLOCK)) return false;
    if (window) {
        r->windowRows = 0;
        r->windowOut = r->stream.zlib.total_out;
    }
    return true;
}

// Chooses the compression on the rows held and writes them.
bool ChooseAndWriteHeld(PngRows *r) {
    const Compression how = ChooseCompression(r, r->stream.begun ? &r->stream.how : nullptr);
    const size_t lineBytes = r->lineBytes;
    bool written;
    if (r->stream.begun) {
        written = ChangeCompression(&r->stream, how);
    } else {
        written = BeginStream(&r->stream, how, lineBytes, r->stream.bpp, nullptr, kChunkBytes,
                              r->sink, r->sinkContext);
        if (!written) r->outOfMemory = true;
    }
    for (size_t y = 0; written && y * lineBytes < r->held.size(); ++y)
        written = StreamRow(&r->stream, &r->held[y * lineBytes]);
    r->held.clear();
    r->rowsToChoice = (kSamplesPerChoice - 1) * r->sampleRows;
    return written && EndBlock(r, true);
}

bool WriteOwnRow(PngRows *r, const uint8_t *line) {
    const size_t lineBytes = r->lineBytes;
    if (r->rowsToChoice > 0) {
        --r->rowsToChoice;
        if (!StreamRow(&r->stream, line)) return false;
        if (r->stream.how == r->usual) return true;
        const bool windowEnds = ++r->windowRows == r->sampleRows;
        if (windowEnds && !EndBlock(r, false)) return false;
        if (GrewWorse(r)) {
            r->rowsToChoice = 0;
            return true;
        }
        return !windowEnds || EndBlock(r, true);
    }
    r->held.insert(r->held.end(), line, line + lineBytes);
    return r->held.size() < r->sampleRows * lineBytes || ChooseAndWriteHeld(r);
}

}  // namespace

PngRows *BeginPngRows(size_t lineBytes, int32_t height, bool indexed, ByteSink sink,
                      void *context) {
    const size_t sampleRows = std::max(kSampleBytes / lineBytes, kSampleLeast);
    if (size_t(height) / kSamplesLeast < sampleRows) return nullptr;
    auto *r = new PngRows;
    r->usual = indexed ? Compression{RowFilter::kNone, 6, Z_DEFAULT_STRATEGY}
                       : Compression{RowFilter::kPerRow, 6, Z_FILTERED};
    r->lineBytes = lineBytes;
    r->sampleRows = sampleRows;
    r->held.reserve(sampleRows * lineBytes);
    r->stream.above.assign(lineBytes, 0);
    r->stream.bpp = indexed ? 1 : 3;
    r->sink = sink;
    r->sinkContext = context;
    return r;
}

bool CompressPngRow(PngRows *r, const uint8_t *line) { return WriteOwnRow(r, line); }

bool FinishPngRows(PngRows *r) {
    return (r->held.empty() || ChooseAndWriteHeld(r)) && FinishStream(&r->stream);
}

bool PngRowsOutOfMemory(const PngRows *r) { return r->outOfMemory; }

void EndPngRows(PngRows *r) {
    if (r != nullptr) {
        EndStream(&r->stream);
        EndStream(&r->trial);
        delete r;
    }
}

}  // namespace ilbmcli
