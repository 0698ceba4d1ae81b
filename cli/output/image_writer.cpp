// image_writer.cpp - PNG (through libpng) and binary PPM output, row by row.
//
// PNG compression. libpng's usual settings (for RGB rows a filter chosen per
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
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call is therefore made from a small function below whose
// locals are plain values, so that the jump passes no destructor.
#include "output/image_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "brontal.h"

namespace ilbmcli {
namespace {

// The output file's buffer: a PPM row or a PNG's compressed data leave in
// writes of this size, not of stdio's usual few KiB.
constexpr size_t kFileBuffer = size_t(256) << 10;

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
// Rows

// The colour numbers of a packed row of bits-bit values, MSB first, one at
// a time; reads no byte beyond the one that holds the last number taken.
struct NumberReader {
    const uint8_t *next;
    unsigned bits;
    uint32_t word = 0;
    unsigned held = 0;  // bits of word not yet taken

    unsigned Take() {
        if (held < bits) {
            word = word << 8 | *next++;
            held += 8;
        }
        held -= bits;
        return (word >> held) & ((1u << bits) - 1u);
    }
};

// One output row from one module row.
void ConvertRow(ImageWriter *w, const uint8_t *row) {
    const PageShape &shape = w->shape;
    uint8_t *out = w->line.data();
    const auto width = size_t(shape.width);
    switch (shape.layout) {
        case RowLayout::kBlueGreenRed:
            for (size_t x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
            return;
        case RowLayout::kRedGreenBlue:
            std::memcpy(out, row, 3 * width);
            return;
        case RowLayout::kColourNumbers:
            break;
    }
    const auto bits = unsigned(shape.bitsPerPixel);
    if (w->format == ImageFormat::kPpm) {
        // Each colour's word stored whole: the next pixel overwrites its 0,
        // and the last pixel takes 3 bytes.
        const uint32_t *rgb = w->rgbWords;
        const auto put = [&](size_t x, unsigned number) {
            if (x + 1 < width) {
                std::memcpy(out + 3 * x, &rgb[number], 4);
            } else {
                std::memcpy(out + 3 * x, &rgb[number], 3);
            }
        };
        if (bits == 8) {
            for (size_t x = 0; x < width; ++x) put(x, row[x]);
        } else {
            NumberReader numbers{row, bits};
            for (size_t x = 0; x < width; ++x) put(x, numbers.Take());
        }
        return;
    }
    const auto depth = unsigned(w->pngBitDepth);
    const size_t lineBytes = w->line.size();
    if (depth == bits) {
        // The module's packing is PNG's: copy, and clear the bits past the
        // last pixel so that the file does not depend on them.
        std::memcpy(out, row, lineBytes);
        const unsigned used = unsigned((uint64_t(width) * bits) & 7);
        if (used != 0) out[lineBytes - 1] &= uint8_t(0xFF00u >> used);
        return;
    }
    NumberReader numbers{row, bits};
    if (depth == 8) {
        for (size_t x = 0; x < width; ++x) out[x] = uint8_t(numbers.Take());
        return;
    }
    std::memset(out, 0, lineBytes);
    for (size_t x = 0; x < width; ++x) {
        const uint64_t bit = uint64_t(x) * depth;
        out[bit >> 3] |= uint8_t(numbers.Take() << (8 - depth - (bit & 7)));
    }
}

// ---------------------------------------------------------------------------
// libpng

void PngError(png_structp png, png_const_charp message) {
    auto *w = static_cast<ImageWriter *>(png_get_error_ptr(png));
    if (w->failure.empty()) {
        try {
            w->failure = message;
        } catch (...) {
        }
    }
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, size_t length) {
    auto *w = static_cast<ImageWriter *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, w->file) != length) {
        w->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void PngFlush(png_structp) {}

bool PngBegin(ImageWriter *w, const png_color *plte, int plteCount) {
    png_structp png = w->png;
    png_infop info = w->pngInfo;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, w, PngWrite, PngFlush);
    const bool mapped = w->shape.layout == RowLayout::kColourNumbers;
    png_set_IHDR(png, info, png_uint_32(w->shape.width), png_uint_32(w->shape.height),
                 mapped ? w->pngBitDepth : 8,
                 mapped ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (mapped) png_set_PLTE(png, info, plte, plteCount);
    const PngMarks &m = w->marks;
    png_byte alpha[256];
    if (mapped && m.transparentColour >= 0 && m.transparentColour < plteCount) {
        std::memset(alpha, 255, sizeof alpha);
        alpha[m.transparentColour] = 0;
        png_set_tRNS(png, info, alpha, m.transparentColour + 1, nullptr);
    }
    if (m.pixelWidth != 0 && m.pixelHeight != 0 && m.pixelWidth != m.pixelHeight) {
        // pHYs counts pixels per unit: the wider a pixel, the fewer fit.
        png_set_pHYs(png, info, m.pixelHeight, m.pixelWidth, PNG_RESOLUTION_UNKNOWN);
    }
    if (w->pngLevel >= 0) png_set_compression_level(png, w->pngLevel);
    png_write_info(png, info);
    return true;
}

bool PngRow(ImageWriter *w, const uint8_t *line) {
    png_structp png = w->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, line);
    return true;
}

bool PngEnd(ImageWriter *w) {
    png_structp png = w->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, nullptr);
    return true;
}

void PngRelease(ImageWriter *w) {
    if (w->png != nullptr) {
        png_structp png = w->png;
        png_infop info = w->pngInfo;
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        w->png = nullptr;
        w->pngInfo = nullptr;
    }
}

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

// Where a stream's compressed bytes go: false stops the stream.
using ByteSink = bool (*)(void *context, const uint8_t *bytes, size_t count);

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
    size_t sampleRows = 0;      // rows a choice is made on
    size_t rowsToChoice = 0;    // rows before the next choice
    std::vector<uint8_t> held;  // rows held for it
    RowStream trial;
    size_t sampleBytes = 0;     // what the last sample compressed to as chosen
    size_t windowRows = 0;      // rows written since windowOut
    uLong windowOut = 0;        // zlib's count of bytes out then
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

// ---------------------------------------------------------------------------
// The writer's own rows in the PNG file

bool PngChunk(ImageWriter *w, const char *type, const uint8_t *bytes, size_t count) {
    png_structp png = w->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), bytes, count);
    return true;
}

bool WriteIdat(void *context, const uint8_t *bytes, size_t count) {
    return PngChunk(static_cast<ImageWriter *>(context), "IDAT", bytes, count);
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
bool ChooseAndWriteHeld(ImageWriter *w) {
    PngRows *r = w->rows;
    const Compression how = ChooseCompression(r, r->stream.begun ? &r->stream.how : nullptr);
    const size_t lineBytes = w->line.size();
    bool written;
    if (r->stream.begun) {
        written = ChangeCompression(&r->stream, how);
    } else {
        written = BeginStream(&r->stream, how, lineBytes, r->stream.bpp, nullptr, kChunkBytes,
                              WriteIdat, w);
        if (!written) w->failure = BrontalResultText(FLT_ERR_NO_MEMORY);
    }
    for (size_t y = 0; written && y * lineBytes < r->held.size(); ++y)
        written = StreamRow(&r->stream, &r->held[y * lineBytes]);
    r->held.clear();
    r->rowsToChoice = (kSamplesPerChoice - 1) * r->sampleRows;
    return written && EndBlock(r, true);
}

bool WriteOwnRow(ImageWriter *w) {
    PngRows *r = w->rows;
    const size_t lineBytes = w->line.size();
    if (r->rowsToChoice > 0) {
        --r->rowsToChoice;
        if (!StreamRow(&r->stream, w->line.data())) return false;
        if (r->stream.how == r->usual) return true;
        const bool windowEnds = ++r->windowRows == r->sampleRows;
        if (windowEnds && !EndBlock(r, false)) return false;
        if (GrewWorse(r)) {
            r->rowsToChoice = 0;
            return true;
        }
        return !windowEnds || EndBlock(r, true);
    }
    r->held.insert(r->held.end(), w->line.begin(), w->line.end());
    return r->held.size() < r->sampleRows * lineBytes || ChooseAndWriteHeld(w);
}

bool FinishOwnRows(ImageWriter *w) {
    PngRows *r = w->rows;
    return (r->held.empty() || ChooseAndWriteHeld(w)) && FinishStream(&r->stream) &&
           PngChunk(w, "IEND", nullptr, 0);
}

void ReleaseOwnRows(ImageWriter *w) {
    if (w->rows != nullptr) {
        EndStream(&w->rows->stream);
        EndStream(&w->rows->trial);
        delete w->rows;
        w->rows = nullptr;
    }
}

// ---------------------------------------------------------------------------

void SetWriteFailure(ImageWriter *w) {
    if (w->error == 0 && errno != 0) w->error = errno;
    w->failure = BrontalResultText(FLT_ERR_WRITE);
    if (w->error != 0) w->failure = w->failure + ": " + std::strerror(w->error);
}

}  // namespace

int PngBitDepthFor(int32_t bitsPerPixel) {
    if (bitsPerPixel <= 1) return 1;
    if (bitsPerPixel <= 2) return 2;
    if (bitsPerPixel <= 4) return 4;
    return 8;
}

bool BeginImage(ImageWriter *w, ImageFormat format, FILE *file, const PageShape &shape,
                const PaletteEntry *palette, int32_t count, const PngMarks &marks) {
    // Before anything is written, as stdio asks.
    w->buffer.resize(kFileBuffer);
    std::setvbuf(file, w->buffer.data(), _IOFBF, w->buffer.size());
    w->format = format;
    w->marks = marks;
    w->shape = shape;
    w->file = file;
    w->pngBitDepth = PngBitDepthFor(shape.bitsPerPixel);
    const bool mapped = shape.layout == RowLayout::kColourNumbers;
    const int32_t entries = mapped ? int32_t(1) << shape.bitsPerPixel : 0;
    if (palette != nullptr) {
        for (int32_t i = 0; i < entries && i < count; ++i) w->colours[i] = palette[i];
    }
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t c[4] = {w->colours[i].red, w->colours[i].green, w->colours[i].blue, 0};
        std::memcpy(&w->rgbWords[i], c, 4);
    }
    const size_t width = size_t(shape.width);
    if (mapped && format == ImageFormat::kPng) {
        w->line.assign((width * size_t(w->pngBitDepth) + 7) / 8, 0);
    } else {
        w->line.assign(3 * width, 0);
    }
    const size_t sampleRows = std::max(kSampleBytes / w->line.size(), kSampleLeast);
    if (format == ImageFormat::kPng && w->pngLevel < 0 &&
        size_t(shape.height) / kSamplesLeast >= sampleRows) {
        w->rows = new PngRows;
        PngRows *r = w->rows;
        r->usual = mapped ? Compression{RowFilter::kNone, 6, Z_DEFAULT_STRATEGY}
                          : Compression{RowFilter::kPerRow, 6, Z_FILTERED};
        r->sampleRows = sampleRows;
        r->held.reserve(sampleRows * w->line.size());
        r->stream.above.assign(w->line.size(), 0);
        r->stream.bpp = mapped ? 1 : 3;
    }

    if (format == ImageFormat::kPpm) {
        if (std::fprintf(w->file, "P6\n%d %d\n255\n", int(shape.width), int(shape.height)) < 0) {
            SetWriteFailure(w);
            return false;
        }
        return true;
    }

    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, PngError, PngWarning);
    if (w->png != nullptr) w->pngInfo = png_create_info_struct(w->png);
    if (w->png == nullptr || w->pngInfo == nullptr) {
        w->failure = BrontalResultText(FLT_ERR_NO_MEMORY);
        return false;
    }
    png_color plte[256];
    for (int32_t i = 0; i < entries; ++i) {
        plte[i].red = w->colours[i].red;
        plte[i].green = w->colours[i].green;
        plte[i].blue = w->colours[i].blue;
    }
    if (!PngBegin(w, plte, int(entries))) {
        if (w->error != 0 || w->failure.empty()) SetWriteFailure(w);
        return false;
    }
    return true;
}

bool WriteImageRow(ImageWriter *w, const uint8_t *row) {
    if (w->file == nullptr || w->rowsWritten >= w->shape.height) return false;
    ConvertRow(w, row);
    if (w->format == ImageFormat::kPng) {
        const bool written = w->rows != nullptr ? WriteOwnRow(w) : PngRow(w, w->line.data());
        if (!written) {
            if (w->error != 0 || w->failure.empty()) SetWriteFailure(w);
            return false;
        }
    } else if (std::fwrite(w->line.data(), 1, w->line.size(), w->file) != w->line.size()) {
        SetWriteFailure(w);
        return false;
    }
    ++w->rowsWritten;
    return true;
}

bool FinishImage(ImageWriter *w) {
    if (w->file == nullptr || w->rowsWritten != w->shape.height) return false;
    if (w->format == ImageFormat::kPng) {
        const bool ended = w->rows != nullptr ? FinishOwnRows(w) : PngEnd(w);
        ReleaseOwnRows(w);
        PngRelease(w);
        if (!ended) {
            if (w->error != 0 || w->failure.empty()) SetWriteFailure(w);
            return false;
        }
    }
    errno = 0;
    const bool flushed = std::fflush(w->file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(w->file) == 0;
    w->file = nullptr;
    if (!flushed || !closed) {
        if (!flushed) w->error = flushError;
        SetWriteFailure(w);
        return false;
    }
    return true;
}

void AbandonImage(ImageWriter *w) {
    ReleaseOwnRows(w);
    PngRelease(w);
    if (w->file != nullptr) {
        std::fclose(w->file);
        w->file = nullptr;
    }
}

}  // namespace ilbmcli
