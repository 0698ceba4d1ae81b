// png_compressor.cpp - a PNG's rows compressed by the writer itself.
//
// libpng's usual settings (for RGB rows a filter chosen per row, which
// tries all five on every row, then zlib level 6 with the strategy for
// filtered data; for palette rows no filter and level 6) spend most of a
// decode in filtering and zlib. With --png-level libpng writes the rows with
// them (at that level). Otherwise the rows are compressed here, into IDAT
// chunks that libpng writes.
//
// Stripes. The rows are cut into stripes of about kStripeBytes (a small
// picture into stripes of down to kLeastStripeBytes, two for each
// processor), which the machine's processors (those this process may run
// on, at most kMostThreads) filter and compress at once, each into raw
// deflate data of its own, while the rows of the next stripes arrive.
// Every stripe but the first that zlib compresses starts from the 32 KiB
// of filtered bytes before it as its dictionary, so that it may refer back
// to them as one stream would; one that libdeflate compresses (whole, in a
// third to a quarter of zlib's time at the same size) takes none. Every
// stripe but the last ends on a byte boundary, with a sync flush or, after
// libdeflate, an empty stored block in place of its final flag.
// The stripes' data one after another, behind a zlib header and followed
// by the checksum of all the filtered bytes (the stripes' checksums
// combined), is one zlib stream. A picture of one stripe is compressed on
// the calling thread alone, and only as many threads are started as there
// are stripes to share. Memory holds a few stripes per thread, whatever the
// height.
//
// Choosing. How a stretch of kChoiceBytes of rows is compressed is chosen
// on a sample of rows: they are compressed a few ways, and the fastest way
// that comes out at most kMayCost parts in ten thousand larger than the
// usual settings is taken (see ChooseCompression): zlib's run-length
// strategy (by far the fastest) with one filter for every row or a filter
// chosen per row, then libdeflate's levels 1 to 7 (without libdeflate,
// zlib's levels below 6: only 4 and 5 when the run-length strategy came out
// more than a tenth larger), then the usual settings; a picture of less
// than 2 MiB of rows is sampled on an eighth of them. A picture of at most
// kHoldBytes of rows is held whole and chosen for once, on kSlices slices
// spread over it, zlib's trials primed with the rows before each as its
// stripes are. Otherwise the
// first choice is made on the first rows; every later one on rows half way
// through the stretch before, by a thread of its own while the stripes of
// that stretch are compressed, so that no stripe waits for it. When a
// stripe's last rows compress notably worse than its choice's sample did,
// the stripe takes what a stripe before it chose again, where that fares
// as well, else chooses on those rows itself; the stripes from kDecisionLag
// after it on take its choice, and a new stretch begins there, so that a
// picture whose top is plain (a black sky) is not compressed all the way
// down as if it were all plain. A picture of less than kChooseLeast of
// rows keeps the usual settings.
//
// The same rows on as many threads make the same file every time: the
// stripes that fare badly decide one after another, in their order, and
// the writer waits for what a choice or a stripe decided wherever it acts
// on it, instead of acting on whatever has been decided by then.
#include "output/png_compressor.h"
#include "cpus.h"

#include <sched.h>
#include <zlib.h>
#if ILBM_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace ilbmcli {
namespace {

// A stripe: about kStripeBytes of rows, at least kSampleLeast rows. A
// choice is made on the first kSampleBytes of rows of a stripe (at least
// kSampleLeast rows, at most the stripe), again every kChoiceBytes of rows.
constexpr size_t kStripeBytes = size_t(512) << 10;
constexpr size_t kLeastStripeBytes = size_t(128) << 10;
constexpr size_t kSampleBytes = size_t(256) << 10;
constexpr size_t kSmallestSample = size_t(64) << 10;
// A picture of fewer bytes of rows keeps the usual settings: its sample would
// be too small to tell, and trying costs more there than it saves.
constexpr size_t kChooseLeast = size_t(1) << 20;
constexpr size_t kSampleLeast = 16;
constexpr size_t kChoiceBytes = size_t(8) << 20;
// A picture of at most kHoldBytes of rows is held whole, and its one choice
// made on kSlices slices of its rows spread over it.
constexpr size_t kHoldBytes = size_t(4) << 20;
constexpr size_t kSlices = 8;
constexpr size_t kHeldSample = size_t(512) << 10;

// Threads at most, and the stripes' bytes that may be held at once.
constexpr unsigned kMostThreads = 8;
constexpr size_t kHeldBytes = size_t(20) << 20;

// What deflate may refer back to: the stripe before's last bytes.
constexpr size_t kWindow = size_t(32) << 10;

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
    // The stripe compressed whole by libdeflate at level (1 to 12), which
    // finds about as many matches as zlib at the same level in a third to
    // a quarter of the time, but takes no dictionary.
    bool whole = false;

    bool operator==(const Compression &) const = default;
};

// Filters rows one after another: out gets each row's filter type and
// bytes, against the row before it.
struct RowFilterer {
    Compression how;
    size_t bpp = 1;
    std::vector<uint8_t> above;  // the row before, unfiltered
    std::vector<uint8_t> spare;  // kPerRow: the filter tried next

    void Begin(const Compression &h, size_t lineBytes, size_t pixelBytes, const uint8_t *before) {
        how = h;
        bpp = pixelBytes;
        if (before != nullptr) {
            above.assign(before, before + lineBytes);
        } else {
            above.assign(lineBytes, 0);
        }
        spare.assign(lineBytes + 1, 0);
    }

    // out holds lineBytes + 1 bytes.
    void Filter(const uint8_t *row, uint8_t *out) {
        const size_t n = above.size();
        if (how.filter != RowFilter::kPerRow) {
            FilterRow(how.filter, bpp, row, above.data(), n, out);
        } else {
            size_t least = SIZE_MAX;
            for (const RowFilter f : {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp,
                                      RowFilter::kAverage, RowFilter::kPaeth}) {
                uint8_t *to = f == RowFilter::kNone ? out : spare.data();
                FilterRow(f, bpp, row, above.data(), n, to);
                const size_t sum = SignedSum(to + 1, n);
                if (sum < least) {
                    least = sum;
                    if (to != out) std::memcpy(out, to, n + 1);
                }
            }
        }
        std::memcpy(above.data(), row, n);
    }
};

#if ILBM_HAVE_LIBDEFLATE
constexpr bool kHaveWhole = true;

// bytes compressed whole at level into out (resized to fit), or false when
// that comes to more than limit bytes or there is no memory.
bool DeflateWhole(int level, const uint8_t *bytes, size_t count, size_t limit,
                  std::vector<uint8_t> &out) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    if (c == nullptr) return false;
    const size_t room = std::min(libdeflate_deflate_compress_bound(c, count), limit);
    size_t made = 0;
    try {
        out.resize(room + 8);  // room for the ending added by EndOnByte
        made = libdeflate_deflate_compress(c, bytes, count, out.data(), room);
    } catch (const std::bad_alloc &) {
        made = 0;
    }
    libdeflate_free_compressor(c);
    if (made == 0) return false;
    out.resize(made);
    return true;
}

uLong Checksum(uLong adler, const uint8_t *bytes, size_t count) {
    return libdeflate_adler32(uint32_t(adler), bytes, count);
}
#else
constexpr bool kHaveWhole = false;

bool DeflateWhole(int, const uint8_t *, size_t, size_t, std::vector<uint8_t> &) { return false; }

uLong Checksum(uLong adler, const uint8_t *bytes, size_t count) {
    return adler32_z(adler, bytes, count);
}
#endif

// Makes a whole raw deflate stream in out into blocks that more blocks may
// follow, as a sync flush ends zlib's: the flag of its final block cleared
// and an empty stored block after that one, which ends on a byte boundary.
// Where the final block begins is found by inflating the stream block by
// block. False when out is no whole stream.
bool EndOnByte(std::vector<uint8_t> &out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    uint8_t scratch[16384];
    z.next_in = out.data();
    z.avail_in = uInt(out.size());
    size_t finalStart = 0, end = 0;
    bool ended = false, finalDone = false;
    for (;;) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int result = inflate(&z, Z_BLOCK);
        if (result == Z_STREAM_END) {
            ended = finalDone;
            break;
        }
        if (result != Z_OK) break;
        // At the end of a block (128), the final one (64) or another, whose
        // successor begins here.
        const size_t at = size_t(z.total_in) * 8 - size_t(z.data_type & 63);
        if ((z.data_type & 128) != 0) {
            if ((z.data_type & 64) != 0) {
                end = at;
                finalDone = true;
            } else {
                finalStart = at;
            }
        }
    }
    inflateEnd(&z);
    if (!ended || z.avail_in != 0) return false;
    out[finalStart >> 3] &= uint8_t(~(1u << (finalStart & 7)));
    // Three bits of zero (a stored block, not final), then to the byte
    // boundary, then its lengths 0 and ~0.
    const size_t bytes = (end + 3 + 7) / 8;
    out.resize(bytes, 0);
    if ((end & 7) != 0) out[end >> 3] &= uint8_t((1u << (end & 7)) - 1);
    for (size_t i = (end + 7) / 8; i < bytes; ++i) out[i] = 0;
    for (const uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(b);
    return true;
}

// What rows[0 .. count) (after the row `before`, or zeros) compress to
// with how in one zlib stream, or SIZE_MAX when more than limit (or when
// zlib fails).
//
// With prime, rows begins with that many rows before the sample, which
// zlib, as in a stripe, has in its window (the last kWindow bytes of them
// filtered) and compression whole, as in a stripe, has not.
size_t TrialBytes(const Compression &how, size_t bpp, size_t lineBytes, const uint8_t *before,
                  const uint8_t *rows, size_t count, size_t limit, size_t prime = 0) {
    RowFilterer filterer;
    if (how.whole) {
        if (prime > 0) {
            before = rows + (prime - 1) * lineBytes;
            rows += prime * lineBytes;
        }
        filterer.Begin(how, lineBytes, bpp, before);
        std::vector<uint8_t> filtered(count * (lineBytes + 1)), out;
        for (size_t y = 0; y < count; ++y)
            filterer.Filter(rows + y * lineBytes, &filtered[y * (lineBytes + 1)]);
        return DeflateWhole(how.level, filtered.data(), filtered.size(), limit, out) ? out.size()
                                                                                    : SIZE_MAX;
    }
    filterer.Begin(how, lineBytes, bpp, before);
    std::vector<uint8_t> window(prime * (lineBytes + 1));
    for (size_t y = 0; y < prime; ++y) filterer.Filter(rows + y * lineBytes, &window[y * (lineBytes + 1)]);
    rows += prime * lineBytes;
    z_stream z{};
    if (deflateInit2(&z, how.level, Z_DEFLATED, -15, 8, how.strategy) != Z_OK) return SIZE_MAX;
    const size_t keep = std::min(window.size(), kWindow);
    if (keep > 0 && deflateSetDictionary(&z, window.data() + (window.size() - keep), uInt(keep)) != Z_OK) {
        deflateEnd(&z);
        return SIZE_MAX;
    }
    std::vector<uint8_t> line(lineBytes + 1), out(size_t(32) << 10);
    size_t bytes = 0;
    bool done = true;
    for (size_t y = 0; done && y <= count; ++y) {
        const bool last = y == count;
        if (!last) filterer.Filter(rows + y * lineBytes, line.data());
        z.next_in = last ? nullptr : line.data();
        z.avail_in = last ? 0 : uInt(lineBytes + 1);
        int result;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            bytes += out.size() - z.avail_out;
        } while (result == Z_OK && (z.avail_out == 0 || (last && result != Z_STREAM_END)));
        done = (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) && bytes <= limit;
    }
    deflateEnd(&z);
    return done ? bytes : SIZE_MAX;
}

// A compression is taken when it makes the sample at most this many parts
// in ten thousand larger than the usual settings do (the stripes' joins
// add a little to that).
constexpr size_t kMayCost = 75;

// The single filters tried with the run-length strategy, then the choice
// per row.
constexpr RowFilter kFilters[] = {RowFilter::kNone, RowFilter::kSub, RowFilter::kUp,
                                  RowFilter::kPaeth, RowFilter::kPerRow};

// zlib's levels tried after the run-length strategy, fastest first (level 6
// takes about a third longer than 5 and three times as long as 2).
constexpr int kLevels[] = {2, 3, 4, 5};

// A choice and what its sample came to.
struct Choice {
    Compression how;
    size_t sampleRaw = 0;    // the sample's bytes, filtered
    size_t sampleBytes = 0;  // what it compressed to
    size_t probeRaw = 0;     // the same of the sample's last rows alone, as a stripe's
    size_t probeBytes = 0;   // are probed (ProbeSample), or 0
    size_t probeUsual = 0;   // and what the usual settings made of those rows
};

// A trial to make, and what it came to.
struct Trial {
    Compression how;
    size_t limit = SIZE_MAX;
    size_t bytes = SIZE_MAX;
    bool fresh = false;  // without the rows before the samples, as compression whole is
};

// Makes the trials given on the sample, perhaps at once on several threads.
using TrialRunner = std::function<void(std::vector<Trial> &trials)>;

// The lowest level of the trials at most bound, the smallest of its
// filters; sampleBytes 0 when there is none.
Choice LowestSmallEnough(const std::vector<Trial> &trials, size_t bound) {
    const Trial *least = nullptr;
    for (const Trial &t : trials)
        if (t.bytes <= bound &&
            (least == nullptr || t.how.level < least->how.level ||
             (t.how.level == least->how.level && t.bytes < least->bytes)))
            least = &t;
    return least != nullptr ? Choice{least->how, 0, least->bytes} : Choice{{}, 0, 0};
}

// The fastest compression whole of the sample with filter or none: the
// lowest level at most even (the usual settings' size), else the lowest at
// most allowed, since a sample tells the whole picture's size to within a
// percent or so only; sampleBytes 0 when there is none.
Choice ChooseWhole(RowFilter filter, size_t even, size_t allowed, const TrialRunner &run) {
    std::vector<Trial> made;
    const auto trials = [&](std::initializer_list<int> levels) {
        std::vector<Trial> more;
        for (const int level : levels) {
            more.push_back({{filter, level, Z_DEFAULT_STRATEGY, true}, allowed});
            if (filter != RowFilter::kNone)
                more.push_back({{RowFilter::kNone, level, Z_DEFAULT_STRATEGY, true}, allowed});
        }
        run(more);
        made.insert(made.end(), more.begin(), more.end());
    };
    // Levels 4 and 6 first; then those below 4 when it was small enough,
    // else 5 when 4 or 6 was, else 7 (levels above 7 take longer than
    // zlib's usual settings).
    trials({4, 6});
    const Choice first = LowestSmallEnough(made, allowed);
    if (first.sampleBytes == 0) {
        trials({7});
    } else if (first.how.level == 4 && LowestSmallEnough(made, even).how.level == 4) {
        trials({1, 2, 3});
    } else {
        trials({5});
    }
    const Choice safe = LowestSmallEnough(made, even);
    return safe.sampleBytes != 0 ? safe : LowestSmallEnough(made, allowed);
}

// The trials of a choice's first round on rows the usual settings
// compress as usualHow: those settings, and zlib's run-length strategy
// with each filter that may suit the rows.
std::vector<Trial> FirstTrials(const Compression &usualHow) {
    std::vector<Trial> trials{{usualHow}};
    // Colour numbers (rows the usual settings leave unfiltered) are no
    // samples of a smooth signal: of the filters only Up, which finds rows
    // repeated, may help them.
    const bool numbers = usualHow.filter == RowFilter::kNone;
    for (const RowFilter filter : kFilters)
        if (!numbers || filter == RowFilter::kNone || filter == RowFilter::kUp)
            trials.push_back({{filter, 6, Z_RLE}});
    return trials;
}

// The fastest compression of the sample that is small enough: the current
// one (current: nullptr at the start) when it still is; else zlib's
// run-length strategy with the filter that suits it best; else, unless the
// usual settings are the current ones, the lowest level that is small
// enough with that filter or with none (which suits some HAM pictures
// better at these levels); else the usual settings. The trials are made in
// two rounds, each at once.
//
// starts: when the samples begin after rows that zlib's trials have in
// their window, the share of the samples' beginnings that the picture's
// stripes, which are longer, begin afresh at. Compression whole starts
// every sample afresh, and loses what zlib's usual settings lose there
// (measured without the rows before) at each; it is credited with half
// the part of that loss the stripes do not bring (half: samples differ
// from the whole picture). That loss is measured only when compression
// whole is tried.
Choice ChooseCompression(const Compression &usualHow, const Compression *current,
                         size_t sampleRaw, const TrialRunner &run, double starts = 1.0) {
    Choice choice{usualHow, sampleRaw, 0};
    std::vector<Trial> first{{usualHow}};
    const bool keep = current != nullptr && *current != usualHow;
    if (keep) {
        // The current way first, alone with the usual settings: it mostly stays.
        first.push_back({*current});
        run(first);
        const size_t usual = first[0].bytes;
        if (usual != SIZE_MAX && first[1].bytes <= usual + usual * kMayCost / 10000)
            return {*current, sampleRaw, first[1].bytes};
    }
    std::vector<Trial> more = FirstTrials(usualHow);
    if (keep) more.erase(more.begin());  // the usual settings were tried above
    run(more);
    if (keep) more.insert(more.begin(), first.begin(), first.end());
    first = std::move(more);
    const size_t usual = first[0].bytes;
    choice.sampleBytes = usual;
    if (usual == SIZE_MAX) return choice;
    const size_t allowed = usual + usual * kMayCost / 10000;
    if (keep && first[1].bytes <= allowed) return {*current, sampleRaw, first[1].bytes};
    const Trial *best = nullptr;
    for (size_t i = keep ? 2 : 1; i < first.size(); ++i)
        if (best == nullptr || first[i].bytes < best->bytes) best = &first[i];
    if (best->bytes <= allowed) return {best->how, sampleRaw, best->bytes};
    // The usual settings were chosen last time, after the levels below
    // them had been tried: they stay.
    if (current != nullptr && *current == usualHow) return choice;
    const RowFilter filter = best->how.filter;
    if (kHaveWhole) {
        size_t fresh = 0;
        if (starts < 1.0) {
            std::vector<Trial> alone{{usualHow, SIZE_MAX, SIZE_MAX, true}};
            run(alone);
            fresh = alone[0].bytes;
        }
        const size_t lost = fresh != SIZE_MAX && fresh > usual ? fresh - usual : 0;
        const size_t credited = size_t(double(lost) * (1.0 - starts) / 2);
        const Choice whole = ChooseWhole(filter, usual + credited, allowed + credited, run);
        return whole.sampleBytes != 0 ? Choice{whole.how, sampleRaw, whole.sampleBytes} : choice;
    }
    // When the run-length strategy came out far larger, the lowest levels,
    // which look for matches little harder, are not tried.
    const int lowest = best->bytes > usual + usual / 10 ? 4 : kLevels[0];
    std::vector<Trial> second;
    for (const int level : kLevels) {
        if (level < lowest) continue;
        // Filtered rows hold small numbers, which zlib's strategy for
        // filtered data (levels 4 and up) finds more matches in.
        if (filter != RowFilter::kNone) second.push_back({{filter, level, Z_FILTERED}, allowed});
        second.push_back({{RowFilter::kNone, level, Z_DEFAULT_STRATEGY}, allowed});
    }
    run(second);
    for (const int level : kLevels) {
        const Trial *least = nullptr;
        for (const Trial &t : second)
            if (t.how.level == level && t.bytes <= allowed && (least == nullptr || t.bytes < least->bytes))
                least = &t;
        if (least != nullptr) return {least->how, sampleRaw, least->bytes};
    }
    return choice;
}

// A stripe's rows compress notably worse than the sample its choice was
// made on when its last kProbeBytes of rows come to more than kWorse times
// what the sample's last kProbeBytes did, and kWorseSlack bytes.
constexpr size_t kProbeBytes = size_t(32) << 10;
constexpr double kWorse = 1.25;
constexpr size_t kWorseSlack = 256;
// A stripe that chooses again gives its choice to the stripes given out
// from kDecisionLag stripes after it on; the stripes between take it where
// they fare badly with their own.
constexpr size_t kDecisionLag = 4;

// The rows of a stripe's probe: its last kProbeBytes of rows.
size_t ProbeRows(size_t lineBytes, size_t count) {
    return std::min(count, (kProbeBytes + lineBytes - 1) / lineBytes);
}

// What the last rows of the sample rows[0 .. count) (after the row
// before) come to alone with the choice: what a stripe's probe is set
// against, since a few rows alone compress worse than many.
void ProbeSample(Choice &choice, const Compression &usual, size_t bpp, size_t lineBytes,
                 const uint8_t *before, const uint8_t *rows, size_t count) {
    const size_t probeRows = ProbeRows(lineBytes, count), first = count - probeRows;
    const uint8_t *above = first == 0 ? before : rows + (first - 1) * lineBytes;
    const size_t bytes = TrialBytes(choice.how, bpp, lineBytes, above, rows + first * lineBytes,
                                    probeRows, SIZE_MAX);
    const size_t usualBytes = TrialBytes(usual, bpp, lineBytes, above, rows + first * lineBytes,
                                         probeRows, SIZE_MAX);
    if (bytes == SIZE_MAX || usualBytes == SIZE_MAX) return;
    choice.probeRaw = probeRows * (lineBytes + 1);
    choice.probeBytes = bytes;
    choice.probeUsual = usualBytes;
}

// ---------------------------------------------------------------------------
// Stripes

// The choice of a stretch of stripes, made on a sample of rows.
struct ChoiceJob {
    std::shared_ptr<ChoiceJob> previous;  // the choice before, until taken
    std::vector<uint8_t> above;           // the row before the sample, or empty
    std::vector<uint8_t> rows;            // the sample
    size_t count = 0;
    bool chosen = false;                  // under the lock, with choice
    Choice choice;
};

// What a stripe found on its last rows: whether it chose again, and what.
struct Decision {
    bool made = false;
    bool rechose = false;
    Choice choice;
};

struct Stripe {
    bool last = false;
    std::shared_ptr<ChoiceJob> choice;  // the choice it takes, until taken
    std::shared_ptr<Stripe> before;     // the stripe before, until its tail is taken
    std::vector<uint8_t> above;         // the row before the first, or empty
    std::vector<uint8_t> rows;          // the stripe's rows, unfiltered
    size_t count = 0;                   // rows held
    size_t index = 0;                   // 0 for the first stripe
    size_t seen = 0;                    // its choice took in the decisions of the stripes before this

    // Made by the stripe's work, under the lock, each with the flag that
    // says it is there.
    bool tailReady = false;
    std::vector<uint8_t> tail;          // the last kWindow filtered bytes, for the stripe after
    bool done = false;
    bool failed = false;
    bool outOfMemory = false;
    std::vector<uint8_t> out;           // raw deflate data
    uLong adler = 1;                    // of the filtered bytes
    size_t filteredBytes = 0;
};

// One of the slices a picture held whole is chosen on: rows [first,
// first + count), after the prime rows before them that a stripe's window
// would hold, copied with the row before those as the rows arrive.
struct HeldSlice {
    size_t copyFrom = 0;  // the first row copied
    size_t first = 0, count = 0, prime = 0;
    std::vector<uint8_t> rows;
};

}  // namespace

// The writer's own compression of a picture's rows.
struct PngRows {
    Compression usual;          // libpng's usual settings for these rows
    size_t lineBytes = 0;       // of a row
    size_t bpp = 1;
    size_t stripeRows = 0;      // rows a stripe holds
    size_t sampleRows = 0;      // rows a choice is made on
    int32_t height = 0;
    int32_t rowsGiven = 0;
    bool choosing = true;       // the picture is large enough to choose for
    ByteSink sink = nullptr;    // where the stream goes
    void *sinkContext = nullptr;
    bool failed = false;
    bool outOfMemory = false;

    std::shared_ptr<Stripe> filling;           // the stripe the rows go into
    std::shared_ptr<Stripe> lastGiven;         // the stripe given out last
    std::vector<uint8_t> lastRow;              // its last row
    std::shared_ptr<ChoiceJob> choice;         // what the stripes given out now take
    std::shared_ptr<ChoiceJob> nextChoice;     // what the next stretch will take
    size_t sinceChoice = 0;                    // rows' bytes given out since it was made
    size_t nextChoiceAt = 0;                   // sinceChoice when the next one was begun
    size_t stripesMade = 0;
    std::deque<std::shared_ptr<Stripe>> pending;  // given out, not yet written, in order
    size_t mostPending = 1;
    uLong adler = 1;                           // of every filtered byte written
    std::vector<uint8_t> chunk;                // compressed bytes for the next IDAT

    // The threads and the work waiting for one, in order.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::deque<std::function<void()>> trials;  // trials of a choice, taken before the queue
    std::vector<std::thread> threads;
    unsigned threadsWanted = 0;
    bool stopping = false;
    // The decisions of the stripes from decisionsFirst on, under the lock;
    // the given out ones from taken on are not yet in the choice given out.
    std::deque<Decision> decisions;
    size_t decisionsFirst = 0;
    size_t taken = 0;
    // A picture of at most kHoldBytes of rows is held whole and chosen for once.
    bool holding = false;
    std::vector<std::shared_ptr<Stripe>> held;
    std::vector<HeldSlice> slices;  // what it is chosen on
    double sliceStarts = 1.0;       // the share of the slices' beginnings the stripes begin at
    // The first round of that choice's trials, each begun on a slice as soon
    // as its rows are in (with threads to make them), while the rows after
    // it arrive: trial t on slice k comes to earlyMade[t * kSlices + k].
    std::vector<Trial> early;
    size_t earlySlices = 0;         // the slices they were begun on
    std::vector<size_t> earlyMade;  // under the lock
    size_t earlyLeft = 0;           // those begun and not yet made, under the lock
};

namespace {

// Stripe i's decision, under the lock.
Decision &DecisionOf(PngRows *r, size_t i) { return r->decisions[i - r->decisionsFirst]; }

// Waits under guard until done() holds, making trials meanwhile.
template <typename Done>
void WaitHelping(PngRows *r, std::unique_lock<std::mutex> &guard, Done done) {
    while (!done()) {
        if (r->trials.empty()) {
            r->changed.wait(guard);
            continue;
        }
        std::function<void()> trial = std::move(r->trials.front());
        r->trials.pop_front();
        guard.unlock();
        trial();
        guard.lock();
    }
}

// Rows to make trials on: rows[0 .. count) after the row before (nullptr:
// zeros).
struct Sample {
    const uint8_t *before = nullptr;
    const uint8_t *rows = nullptr;
    size_t count = 0;
    size_t prime = 0;  // rows before the sample that rows begins with (TrialBytes)
};

// The bytes of trial t on the sample at.
size_t SampleTrialBytes(const PngRows *r, const Sample &at, const Trial &t) {
    if (t.fresh && at.prime > 0)
        return TrialBytes(t.how, r->bpp, r->lineBytes, at.rows + (at.prime - 1) * r->lineBytes,
                          at.rows + at.prime * r->lineBytes, at.count, t.limit);
    return TrialBytes(t.how, r->bpp, r->lineBytes, at.before, at.rows, at.count, t.limit, at.prime);
}

// What a trial came to on all of its samples, made[0 .. samples): their
// sum, or SIZE_MAX when one failed or the sum is over limit.
size_t SumOfSamples(const size_t *made, size_t samples, size_t limit) {
    size_t sum = 0;
    for (size_t k = 0; k < samples && sum != SIZE_MAX; ++k)
        sum = made[k] == SIZE_MAX || sum + made[k] > limit ? SIZE_MAX : sum + made[k];
    return sum;
}

// Makes the trials on the samples, each trial's bytes the sum of what each
// sample came to: on this thread alone when the writer has no others, else
// shared with those that wait.
void RunTrials(PngRows *r, const std::vector<Sample> &samples, std::vector<Trial> &trials) {
    std::vector<size_t> made(trials.size() * samples.size(), 0);
    if (r->threadsWanted == 0 || made.size() < 2) {
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = SampleTrialBytes(r, samples[i % samples.size()], trials[i / samples.size()]);
    } else {
        size_t left = made.size();
        std::unique_lock guard(r->lock);
        for (size_t i = 0; i < made.size(); ++i) {
            r->trials.push_back([r, i, &made, &left, &samples, &trials] {
                const size_t bytes =
                    SampleTrialBytes(r, samples[i % samples.size()], trials[i / samples.size()]);
                std::lock_guard done(r->lock);
                made[i] = bytes;
                --left;
                r->changed.notify_all();
            });
        }
        r->changed.notify_all();
        WaitHelping(r, guard, [&] { return left == 0; });
    }
    for (size_t t = 0; t < trials.size(); ++t)
        trials[t].bytes = SumOfSamples(&made[t * samples.size()], samples.size(), trials[t].limit);
}

void RunTrials(PngRows *r, const uint8_t *before, const uint8_t *rows, size_t count,
               std::vector<Trial> &trials) {
    RunTrials(r, {Sample{before, rows, count}}, trials);
}

// Makes a choice on its sample; on the calling thread or on one of the
// writer's.
void Choose(PngRows *r, ChoiceJob *c) {
    Compression was = r->usual;
    bool known = false;
    if (c->previous != nullptr) {
        std::unique_lock guard(r->lock);
        WaitHelping(r, guard, [&] { return c->previous->chosen; });
        was = c->previous->choice.how;
        known = true;
        c->previous.reset();
    }
    Choice choice{r->usual, 0, 0};
    try {
        const uint8_t *before = c->above.empty() ? nullptr : c->above.data();
        choice = ChooseCompression(r->usual, known ? &was : nullptr, c->count * (r->lineBytes + 1),
                                   [&](std::vector<Trial> &trials) {
                                       RunTrials(r, before, c->rows.data(), c->count, trials);
                                   });
        if (choice.how != r->usual)
            ProbeSample(choice, r->usual, r->bpp, r->lineBytes, before, c->rows.data(), c->count);
    } catch (const std::bad_alloc &) {
        choice = Choice{r->usual, 0, 0};  // the usual settings need no trial
    }
    std::vector<uint8_t>().swap(c->rows);
    std::lock_guard guard(r->lock);
    c->choice = choice;
    c->chosen = true;
    r->changed.notify_all();
}

// Filters and compresses one stripe; on the calling thread or on one of the
// writer's.
void CompressStripe(PngRows *r, Stripe *s) {
    const size_t lineBytes = r->lineBytes;
    const uint8_t *before = s->above.empty() ? nullptr : s->above.data();
    Choice choice;
    {
        std::unique_lock guard(r->lock);
        WaitHelping(r, guard, [&] { return s->choice->chosen; });
        choice = s->choice->choice;
        s->choice.reset();
    }
    Compression how = choice.how;
    bool ok = true;
    // The stripe's decision, made once its last rows are tried (and at the
    // latest when it ends, also when it fails): the stripes after it may
    // wait for it.
    struct Decide {
        PngRows *r;
        size_t index;
        bool made = false;
        void operator()(bool rechose, const Choice &choice) {
            if (made) return;
            made = true;
            std::lock_guard guard(r->lock);
            Decision &d = DecisionOf(r, index);
            d.rechose = rechose;
            d.choice = choice;
            d.made = true;
            r->changed.notify_all();
        }
        ~Decide() { (*this)(false, Choice{}); }
    } decide{r, s->index};
    bool rechose = false;
    try {
        if (r->choosing && how != r->usual && choice.sampleRaw != 0) {
            // The stripe's last rows, compressed as chosen, tell whether the
            // rows still compress as the sample did; if they do notably
            // worse, the stripe chooses on its own last rows, and the next
            // stripe to begin chooses again.
            const auto rowsFrom = [&](size_t first) {
                return first == 0 ? before : &s->rows[(first - 1) * lineBytes];
            };
            const size_t probeRows = ProbeRows(lineBytes, s->count);
            const size_t probeFirst = s->count - probeRows;
            const size_t probe = TrialBytes(how, r->bpp, lineBytes, rowsFrom(probeFirst),
                                            &s->rows[probeFirst * lineBytes], probeRows, SIZE_MAX);
            const bool alone = choice.probeRaw != 0;
            const double expected = double(alone ? choice.probeBytes : choice.sampleBytes) *
                                    double(probeRows * (lineBytes + 1)) /
                                    double(alone ? choice.probeRaw : choice.sampleRaw);
            // Rows that compress worse but still come out no larger beside
            // the usual settings than the sample's last rows did keep it.
            size_t usual = SIZE_MAX;  // the probe's rows with the usual settings, once known
            const auto behind = [&](const Choice &c, size_t bytes) {
                if (c.probeUsual == 0 || bytes == SIZE_MAX) return true;
                if (usual == SIZE_MAX)
                    usual = TrialBytes(r->usual, r->bpp, lineBytes, rowsFrom(probeFirst),
                                       &s->rows[probeFirst * lineBytes], probeRows, SIZE_MAX);
                return usual == SIZE_MAX ||
                       double(bytes) * double(c.probeUsual) > double(usual) * double(c.probeBytes);
            };
            const auto fellBehind = [&] { return behind(choice, probe); };
            if (double(probe) > expected * kWorse + double(kWorseSlack) && fellBehind()) {
                // The stripes before that this one's choice did not take in
                // decide first; the last choice one of them made again is
                // taken where it fares as well here, else the stripe
                // chooses on its own last rows. Each stripe that fares badly
                // decides so in the stripes' order, so that what it takes
                // does not depend on which thread came first.
                bool taken = false;
                bool newer = false;
                Choice other;
                {
                    std::unique_lock guard(r->lock);
                    WaitHelping(r, guard, [&] {
                        for (size_t i = s->seen; i < s->index; ++i)
                            if (!DecisionOf(r, i).made) return false;
                        return true;
                    });
                    for (size_t i = s->seen; i < s->index; ++i) {
                        const Decision &d = DecisionOf(r, i);
                        if (d.rechose) {
                            newer = true;
                            other = d.choice;
                        }
                    }
                }
                if (newer) {
                    // Taken when it does as well beside the usual settings
                    // on these rows as on its own.
                    const size_t bytes =
                        other.how == r->usual
                            ? SIZE_MAX
                            : TrialBytes(other.how, r->bpp, lineBytes, rowsFrom(probeFirst),
                                         &s->rows[probeFirst * lineBytes], probeRows, SIZE_MAX);
                    taken = other.how == r->usual || !behind(other, bytes);
                    if (taken) choice = other;
                }
                if (!taken) {
                    const size_t sampleRows = std::min(s->count, r->sampleRows);
                    const size_t first = s->count - sampleRows;
                    const Compression was = how;
                    choice = ChooseCompression(r->usual, &was, sampleRows * (lineBytes + 1),
                                               [&](std::vector<Trial> &trials) {
                                                   RunTrials(r, rowsFrom(first),
                                                             &s->rows[first * lineBytes],
                                                             sampleRows, trials);
                                               });
                    if (choice.how != r->usual)
                        ProbeSample(choice, r->usual, r->bpp, lineBytes, rowsFrom(first),
                                    &s->rows[first * lineBytes], sampleRows);
                    rechose = true;
                }
                how = choice.how;
            }
        }
        decide(rechose, choice);

        std::vector<uint8_t> filtered(s->count * (lineBytes + 1));
        RowFilterer filterer;
        filterer.Begin(how, lineBytes, r->bpp, before);
        for (size_t y = 0; y < s->count; ++y)
            filterer.Filter(&s->rows[y * lineBytes], &filtered[y * (lineBytes + 1)]);
        std::vector<uint8_t>().swap(s->rows);
        {
            std::vector<uint8_t> tail;
            if (!s->last) {
                // Stripes hold more than the window; a short one is the last.
                const size_t keep = std::min(kWindow, filtered.size());
                tail.assign(filtered.end() - long(keep), filtered.end());
            }
            std::lock_guard guard(r->lock);
            s->tail.swap(tail);
            s->tailReady = true;
            r->changed.notify_all();
        }
        std::vector<uint8_t> dictionary;
        if (s->before != nullptr) {
            std::unique_lock guard(r->lock);
            // A stripe compressed whole takes no dictionary.
            if (!how.whole) {
                WaitHelping(r, guard, [&] { return s->before->tailReady; });
                dictionary = s->before->tail;
            }
            s->before.reset();
        }

        z_stream z{};
        if (how.whole) {
            ok = DeflateWhole(how.level, filtered.data(), filtered.size(), SIZE_MAX, s->out);
            if (!ok) s->outOfMemory = true;
            if (ok && !s->last) ok = EndOnByte(s->out);
        } else if (deflateInit2(&z, how.level, Z_DEFLATED, -15, 8, how.strategy) != Z_OK) {
            s->outOfMemory = true;
            ok = false;
        } else {
            if (!dictionary.empty())
                ok = deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size())) == Z_OK;
            s->out.resize(deflateBound(&z, uLong(filtered.size())) + 64);
            z.next_in = filtered.data();
            z.avail_in = uInt(filtered.size());
            z.next_out = s->out.data();
            z.avail_out = uInt(s->out.size());
            const int flush = s->last ? Z_FINISH : Z_SYNC_FLUSH;
            int result = Z_OK;
            while (ok) {
                result = deflate(&z, flush);
                if (result == Z_STREAM_END || (flush == Z_SYNC_FLUSH && result == Z_OK &&
                                               z.avail_in == 0 && z.avail_out != 0))
                    break;
                if (result != Z_OK && result != Z_BUF_ERROR) {
                    ok = false;
                    break;
                }
                if (z.avail_out == 0) {  // deflateBound holds for these settings; to be safe
                    const size_t used = s->out.size();
                    s->out.resize(used * 2);
                    z.next_out = s->out.data() + used;
                    z.avail_out = uInt(s->out.size() - used);
                }
            }
            s->out.resize(s->out.size() - z.avail_out);
            deflateEnd(&z);
        }
        s->adler = Checksum(1, filtered.data(), filtered.size());
        s->filteredBytes = filtered.size();
    } catch (const std::bad_alloc &) {
        s->outOfMemory = true;
        ok = false;
    }
    std::lock_guard guard(r->lock);
    if (!ok) {
        // Whoever waits for this stripe's tail goes on; the stream has
        // failed anyway.
        s->tailReady = true;
        s->before.reset();
    }
    s->failed = !ok;
    s->done = true;
    r->changed.notify_all();
}

void Work(PngRows *r) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(r->lock);
            r->changed.wait(guard, [&] {
                return r->stopping || !r->queue.empty() || !r->trials.empty();
            });
            if (!r->trials.empty()) {
                job = std::move(r->trials.front());
                r->trials.pop_front();
            } else if (!r->queue.empty()) {
                job = std::move(r->queue.front());
                r->queue.pop_front();
            } else {
                return;
            }
        }
        job();
    }
}

bool Emit(PngRows *r, const uint8_t *bytes, size_t count) {
    while (count > 0) {
        const size_t take = std::min(count, kChunkBytes - r->chunk.size());
        r->chunk.insert(r->chunk.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (r->chunk.size() == kChunkBytes) {
            if (!r->sink(r->sinkContext, r->chunk.data(), r->chunk.size())) return false;
            r->chunk.clear();
        }
    }
    return true;
}

// Writes the stripes that are done, in order; with all, waits for every one.
// Also waits while more are held than may be.
bool WriteDone(PngRows *r, bool all) {
    while (!r->pending.empty()) {
        const std::shared_ptr<Stripe> s = r->pending.front();
        {
            std::unique_lock guard(r->lock);
            if (!s->done && !all && r->pending.size() < r->mostPending) return true;
            WaitHelping(r, guard, [&] { return s->done; });
        }
        r->pending.pop_front();
        if (s->failed) {
            r->outOfMemory = r->outOfMemory || s->outOfMemory;
            return false;
        }
        r->adler = adler32_combine(r->adler, s->adler, z_off_t(s->filteredBytes));
        if (!Emit(r, s->out.data(), s->out.size())) return false;
        std::vector<uint8_t>().swap(s->out);
    }
    return true;
}

// Starts a thread of the writer's when there are fewer than are wanted; on
// the writer's own thread only.
void StartThread(PngRows *r) {
    if (r->threadsWanted != 0 && r->threads.size() < r->threadsWanted) {
        try {
            r->threads.emplace_back(Work, r);
        } catch (const std::system_error &) {
            if (r->threads.empty()) r->threadsWanted = 0;  // no thread at all: the work is done here
        }
    }
}

// Runs a job on a thread of the writer's, starting one when there are
// fewer than are wanted, or here when there are none.
void Run(PngRows *r, std::function<void()> job) {
    StartThread(r);
    if (r->threadsWanted == 0) {
        job();
        return;
    }
    {
        std::lock_guard guard(r->lock);
        r->queue.push_back(std::move(job));
    }
    r->changed.notify_all();
}

// A choice on rows[first .. first + count) of the stripe s, after the
// current one, made on a thread of the writer's (or here).
std::shared_ptr<ChoiceJob> NewChoice(PngRows *r, const Stripe &s, size_t first, size_t count) {
    auto c = std::make_shared<ChoiceJob>();
    c->previous = r->choice;
    const size_t lineBytes = r->lineBytes;
    if (first > 0) {
        c->above.assign(s.rows.begin() + long((first - 1) * lineBytes),
                        s.rows.begin() + long(first * lineBytes));
    } else {
        c->above = s.above;
    }
    c->rows.assign(s.rows.begin() + long(first * lineBytes),
                   s.rows.begin() + long((first + count) * lineBytes));
    c->count = count;
    Run(r, [r, c] { Choose(r, c.get()); });
    return c;
}

// Whether the stretch after the choice c wants a choice of its own: not
// while c is still being made (choices made one after another, each
// waiting for the one before, would hold up every stripe that waits for
// them), nor when c has been made for zlib's run-length strategy, than
// which no other way is faster: choosing again would only cost time (a
// stripe that compresses notably worse still chooses again).
bool NextChoiceWanted(PngRows *r, const ChoiceJob &c) {
    std::unique_lock guard(r->lock);
    WaitHelping(r, guard, [&] { return c.chosen; });
    return !(c.choice.how.strategy == Z_RLE && !c.choice.how.whole);
}

// Hands the stripe being filled to a thread (or compresses it here). The
// first stripe's first rows make the first choice; the last rows of the
// stripe half way through a stretch of kChoiceBytes the choice of the next
// stretch; and when a stripe came out notably worse than its choice's
// sample, its last rows the choice of the stripes after it at once.
bool GiveOut(PngRows *r, std::shared_ptr<Stripe> s, bool last) {
    s->last = last;
    if (r->choice == nullptr) {
        if (r->choosing) {
            r->choice = NewChoice(r, *s, 0, std::min(s->count, r->sampleRows));
        } else {
            r->choice = std::make_shared<ChoiceJob>();
            r->choice->chosen = true;
            r->choice->choice = Choice{r->usual, 0, 0};
        }
    }
    s->choice = r->choice;
    s->index = r->stripesMade;
    s->seen = r->taken;
    r->sinceChoice += s->count * r->lineBytes;
    ++r->stripesMade;
    r->pending.push_back(s);
    {
        std::lock_guard guard(r->lock);
        r->decisions.emplace_back();
        // The decisions no stripe waits for any more: the stripes not yet
        // written (mostPending at most) look back no further than
        // kDecisionLag stripes before them, and so does the writer.
        while (r->decisionsFirst + r->mostPending + kDecisionLag + 2 < r->stripesMade) {
            r->decisions.pop_front();
            ++r->decisionsFirst;
        }
    }
    if (r->choosing && !r->holding && !s->last) {
        // What the stripe kDecisionLag stripes before this one decided, once
        // it has: a choice it made again is the choice of the stripes after
        // this one. Waited for, so that the stripe it reaches is the same
        // however the threads ran.
        bool again = false;
        Choice rechosen;
        if (s->index >= kDecisionLag) {
            std::unique_lock guard(r->lock);
            const size_t i = s->index - kDecisionLag;
            WaitHelping(r, guard, [&] { return DecisionOf(r, i).made; });
            if (DecisionOf(r, i).rechose) {
                again = true;
                rechosen = DecisionOf(r, i).choice;
            }
            r->taken = i + 1;
        }
        const size_t count = std::min(s->count, r->sampleRows);
        if (again) {
            // What that stripe chose on its own last rows.
            r->choice = std::make_shared<ChoiceJob>();
            r->choice->chosen = true;
            r->choice->choice = rechosen;
            r->nextChoice.reset();
            r->sinceChoice = 0;
        } else if (r->nextChoice == nullptr && r->sinceChoice >= kChoiceBytes / 2 &&
                   NextChoiceWanted(r, *r->choice)) {
            // Made half a stretch ahead, so that it is ready when the
            // stretch begins.
            r->nextChoice = NewChoice(r, *s, s->count - count, count);
            r->nextChoiceAt = r->sinceChoice;
        } else if (r->nextChoice != nullptr &&
                   r->sinceChoice - r->nextChoiceAt >= kChoiceBytes / 2) {
            r->choice = std::move(r->nextChoice);
            r->sinceChoice = 0;
        }
    }
    Run(r, [r, s] { CompressStripe(r, s.get()); });
    return WriteDone(r, false);
}

// The slices a picture held whole is chosen on: a quarter of it, at most
// kHeldSample bytes of rows, in kSlices slices spread over it.
void PlanSlices(PngRows *r) {
    const size_t lineBytes = r->lineBytes, height = size_t(r->height);
    const size_t sampleRows = std::max<size_t>(
        1, std::min(height / 4, (kHeldSample + lineBytes - 1) / lineBytes));
    const size_t sliceRows = std::max<size_t>(1, (sampleRows + kSlices - 1) / kSlices);
    r->slices.resize(kSlices);
    for (size_t k = 0; k < kSlices; ++k) {
        HeldSlice &slice = r->slices[k];
        // In the middle of each of kSlices parts of the picture.
        const size_t middle = (2 * k + 1) * height / (2 * kSlices);
        slice.first = std::min(middle - std::min(middle, sliceRows / 2),
                               height - std::min(height, sliceRows));
        slice.count = std::min(sliceRows, height - slice.first);
        // The rows before it that the window of a stripe would hold.
        slice.prime = std::min(slice.first, (kWindow + lineBytes) / (lineBytes + 1));
        const size_t top = slice.first - slice.prime;
        slice.copyFrom = top == 0 ? 0 : top - 1;
    }
    // The stripes begin afresh once in stripeRows rows, the slices once in sliceRows.
    r->sliceStarts = std::min(1.0, double(sliceRows) / double(r->stripeRows));
}

// The sample of slice k, once its rows are in.
Sample SampleOf(const PngRows *r, size_t k) {
    const HeldSlice &slice = r->slices[k];
    const bool above = slice.first - slice.prime > 0;
    return {above ? slice.rows.data() : nullptr,
            slice.rows.data() + (above ? r->lineBytes : 0), slice.count, slice.prime};
}

// Row y of a picture held whole, into the slices that take it; a slice
// whose rows are all in begins its first round of trials when there are
// threads to make them.
void HoldSliceRow(PngRows *r, size_t y, const uint8_t *line) {
    for (size_t k = 0; k < r->slices.size(); ++k) {
        HeldSlice &slice = r->slices[k];
        if (y < slice.copyFrom || y >= slice.first + slice.count) continue;
        slice.rows.insert(slice.rows.end(), line, line + r->lineBytes);
        if (y + 1 != slice.first + slice.count) continue;
        for (unsigned i = 0; i < r->threadsWanted; ++i) StartThread(r);
        if (r->threadsWanted == 0) continue;
        if (r->early.empty()) {
            r->early = FirstTrials(r->usual);
            std::lock_guard guard(r->lock);
            r->earlyMade.assign(r->early.size() * kSlices, SIZE_MAX);
        }
        ++r->earlySlices;
        {
            std::lock_guard guard(r->lock);
            r->earlyLeft += r->early.size();
            for (size_t t = 0; t < r->early.size(); ++t) {
                r->trials.push_back([r, t, k] {
                    const size_t bytes = SampleTrialBytes(r, SampleOf(r, k), r->early[t]);
                    std::lock_guard done(r->lock);
                    r->earlyMade[t * kSlices + k] = bytes;
                    --r->earlyLeft;
                    r->changed.notify_all();
                });
            }
        }
        r->changed.notify_all();
    }
}

// The rows of a picture held whole: one choice, on its slices, made on the
// writer's threads (its first round begun as the slices came in), then
// every stripe given out. A choice on the whole picture needs no probe of
// its stripes.
bool GiveOutHeld(PngRows *r) {
    std::vector<Sample> samples;
    size_t sampleRaw = 0;
    for (size_t k = 0; k < r->slices.size(); ++k) {
        samples.push_back(SampleOf(r, k));
        sampleRaw += r->slices[k].count * (r->lineBytes + 1);
    }
    for (unsigned i = 0; i < r->threadsWanted; ++i) StartThread(r);
    // The first round's trials count when they were begun on every slice.
    const size_t earlyCount = r->earlySlices == r->slices.size() ? r->early.size() : 0;
    const auto run = [&](std::vector<Trial> &trials) {
        // Those of the first round begun already are waited for; the rest made now.
        std::vector<Trial> rest;
        std::vector<size_t> begun(trials.size(), SIZE_MAX);
        for (size_t i = 0; i < trials.size(); ++i) {
            for (size_t t = 0; t < earlyCount && begun[i] == SIZE_MAX; ++t)
                if (r->early[t].how == trials[i].how && r->early[t].limit == trials[i].limit &&
                    r->early[t].fresh == trials[i].fresh)
                    begun[i] = t;
            if (begun[i] == SIZE_MAX) rest.push_back(trials[i]);
        }
        if (!rest.empty()) RunTrials(r, samples, rest);
        std::unique_lock guard(r->lock);
        WaitHelping(r, guard, [&] { return r->earlyLeft == 0; });
        for (size_t i = 0, j = 0; i < trials.size(); ++i)
            trials[i].bytes = begun[i] == SIZE_MAX ? rest[j++].bytes
                                                   : SumOfSamples(&r->earlyMade[begun[i] * kSlices],
                                                                  kSlices, trials[i].limit);
    };
    auto job = std::make_shared<ChoiceJob>();
    job->choice = ChooseCompression(r->usual, nullptr, sampleRaw, run, r->sliceStarts);
    job->choice.sampleRaw = 0;
    job->chosen = true;
    r->choice = job;
    {
        std::unique_lock guard(r->lock);
        WaitHelping(r, guard, [&] { return r->earlyLeft == 0; });
    }
    std::vector<HeldSlice>().swap(r->slices);
    std::vector<std::shared_ptr<Stripe>> held;
    held.swap(r->held);
    for (size_t i = 0; i < held.size(); ++i)
        if (!GiveOut(r, std::move(held[i]), i + 1 == held.size())) return false;
    return true;
}

void StopThreads(PngRows *r) {
    {
        std::lock_guard guard(r->lock);
        r->stopping = true;
        r->queue.clear();
    }
    r->changed.notify_all();
    for (std::thread &t : r->threads) t.join();
    r->threads.clear();
}

}  // namespace

PngRows *BeginPngRows(size_t lineBytes, int32_t height, bool indexed, size_t pixelBytes,
                      ByteSink sink, void *context) {
    auto *r = new (std::nothrow) PngRows;
    if (r == nullptr) return nullptr;
    r->usual = indexed ? Compression{RowFilter::kNone, 6, Z_DEFAULT_STRATEGY}
                       : Compression{RowFilter::kPerRow, 6, Z_FILTERED};
    r->lineBytes = lineBytes;
    r->bpp = indexed || pixelBytes == 0 ? 1 : pixelBytes;
    r->height = height;
    r->sink = sink;
    r->sinkContext = context;
    const size_t rows = size_t(height);
    // Stripes of a small picture are smaller, down to kLeastStripeBytes, so
    // that there are two for each processor.
    const unsigned processors = std::min(unsigned(UsableCpus()), kMostThreads);
    const size_t stripeWanted = std::clamp(rows * lineBytes / (2 * processors), kLeastStripeBytes,
                                           kStripeBytes);
    r->stripeRows = std::max((stripeWanted + lineBytes - 1) / lineBytes, kSampleLeast);
    // A small picture's sample is at most an eighth of it (and 64 KiB at least).
    const size_t sampleBytes = std::min(kSampleBytes, std::max(kSmallestSample, rows * lineBytes / 8));
    r->sampleRows = std::min(r->stripeRows,
                             std::max((sampleBytes + lineBytes - 1) / lineBytes, kSampleLeast));
    r->choosing = rows * lineBytes >= kChooseLeast && rows >= kSampleLeast;
    r->holding = r->choosing && rows * lineBytes <= kHoldBytes;
    const size_t stripes = (rows + r->stripeRows - 1) / r->stripeRows;
    const size_t stripeBytes = r->stripeRows * lineBytes;
    // A stripe held is its rows, filtered, and compressed: about three times its rows.
    const size_t held = std::max<size_t>(2, kHeldBytes / (3 * stripeBytes));
    const unsigned threads = std::min<size_t>({processors, stripes, held - 1});
    r->threadsWanted = stripes > 1 && threads > 1 ? threads : 0;
    r->mostPending = r->threadsWanted == 0 ? 1 : std::min<size_t>(held, 3 * size_t(threads));
    if (r->holding) {
        try {
            PlanSlices(r);
        } catch (const std::bad_alloc &) {
            r->holding = false;  // chosen for as it comes, then
        }
    }
    r->chunk.reserve(kChunkBytes);
    // The zlib header: deflate with a window of 32 KiB, no dictionary.
    r->chunk.push_back(0x78);
    r->chunk.push_back(0x9C);
    return r;
}

bool CompressPngRow(PngRows *r, const uint8_t *line) {
    if (r->failed || r->rowsGiven >= r->height) return false;
    try {
        if (r->filling == nullptr) {
            auto s = std::make_shared<Stripe>();
            s->rows.reserve(r->stripeRows * r->lineBytes);
            if (r->lastGiven != nullptr) {
                s->above = r->lastRow;
                s->before = r->lastGiven;
            }
            r->filling = std::move(s);
        }
        Stripe &s = *r->filling;
        s.rows.insert(s.rows.end(), line, line + r->lineBytes);
        ++s.count;
        ++r->rowsGiven;
        if (r->holding) HoldSliceRow(r, size_t(r->rowsGiven - 1), line);
        if (s.count == r->stripeRows || r->rowsGiven == r->height) {
            r->lastRow.assign(line, line + r->lineBytes);
            r->lastGiven = r->filling;
            const bool last = r->rowsGiven == r->height;
            if (r->holding) {
                r->held.push_back(std::move(r->filling));
                if (last && !GiveOutHeld(r)) r->failed = true;
            } else if (!GiveOut(r, std::move(r->filling), last)) {
                r->failed = true;
            }
        }
    } catch (const std::bad_alloc &) {
        r->outOfMemory = true;
        r->failed = true;
    }
    return !r->failed;
}

bool FinishPngRows(PngRows *r) {
    if (r->failed || r->rowsGiven != r->height || r->filling != nullptr) return false;
    const bool written = WriteDone(r, true);
    StopThreads(r);
    if (!written) return false;
    const uint8_t check[4] = {uint8_t(r->adler >> 24), uint8_t(r->adler >> 16),
                              uint8_t(r->adler >> 8), uint8_t(r->adler)};
    return Emit(r, check, 4) && (r->chunk.empty() || r->sink(r->sinkContext, r->chunk.data(), r->chunk.size()));
}

bool PngRowsOutOfMemory(const PngRows *r) { return r->outOfMemory; }

void EndPngRows(PngRows *r) {
    if (r != nullptr) {
        StopThreads(r);
        delete r;
    }
}

}  // namespace ilbmcli
