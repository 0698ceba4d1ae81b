// image_writer.cpp - PNG (through libpng) and binary PPM output, row by row.
//
// PNG compression: libpng's usual settings (zlib level 6; for RGB rows a
// filter chosen per row and zlib's strategy for filtered data) spend most of
// a decode in zlib. Without --png-level the command keeps them for palette
// pictures, where every faster level makes some pictures much larger, and
// for RGB pictures (24 planes, HAM) tries zlib's run-length strategy, several
// times faster, on the first rows: it is taken when those rows come out at
// most 2 % larger than with the usual settings, which holds for most
// pictures (noisy HAM pictures are the exception: they keep the usual).
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call is therefore made from a small function below whose
// locals are plain values, so that the jump passes no destructor.
#include "image_writer.h"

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

// The rows of an RGB picture that the compression is chosen on: about this
// many bytes, at least kSampleLeast rows (or the whole picture).
constexpr size_t kSampleBytes = size_t(256) << 10;
constexpr size_t kSampleLeast = 16;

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
        // Each colour as the 4 bytes red, green, blue, 0, stored whole: the
        // next pixel overwrites the 0, and the last pixel takes 3 bytes.
        uint32_t rgb[256];
        for (size_t i = 0; i < 256; ++i) {
            const uint8_t c[4] = {w->colours[i].red, w->colours[i].green, w->colours[i].blue, 0};
            std::memcpy(&rgb[i], c, 4);
        }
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
// Choosing the compression of an RGB picture

void TrialError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void TrialWrite(png_structp png, png_bytep, size_t length) {
    *static_cast<size_t *>(png_get_io_ptr(png)) += length;
}

// Run-length compression is taken when it makes the sample at most this
// many parts per hundred larger than the usual compression does.
constexpr size_t kRunsMayCost = 2;

// *bytes: what libpng makes of the sample rows with this zlib strategy (and
// its usual filters), or SIZE_MAX when it fails.
void SampleBytes(const ImageWriter *w, int strategy, size_t *bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, TrialError,
                                              PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    *bytes = SIZE_MAX;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        size_t counted = 0;
        png_set_write_fn(png, &counted, TrialWrite, PngFlush);
        png_set_IHDR(png, info, png_uint_32(w->shape.width), png_uint_32(w->sampleRows), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_strategy(png, strategy);
        png_write_info(png, info);
        const size_t lineBytes = w->line.size();
        for (size_t y = 0; y < w->sampleRows; ++y) png_write_row(png, &w->sample[y * lineBytes]);
        png_write_end(png, nullptr);
        *bytes = counted;
    }
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
}

// Chooses the compression on the rows held, then writes them.
bool ChooseAndWriteSample(ImageWriter *w) {
    size_t usual = 0, runs = 0;
    SampleBytes(w, Z_FILTERED, &usual);
    SampleBytes(w, Z_RLE, &runs);
    if (usual != SIZE_MAX && runs <= usual + usual / 100 * kRunsMayCost)
        png_set_compression_strategy(w->png, Z_RLE);
    w->compressionChosen = true;
    const size_t lineBytes = w->line.size();
    for (size_t y = 0; y < w->sampleRows; ++y) {
        if (!PngRow(w, &w->sample[y * lineBytes])) return false;
    }
    std::vector<uint8_t>().swap(w->sample);
    return true;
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
    const size_t width = size_t(shape.width);
    if (mapped && format == ImageFormat::kPng) {
        w->line.assign((width * size_t(w->pngBitDepth) + 7) / 8, 0);
    } else {
        w->line.assign(3 * width, 0);
    }
    w->compressionChosen = format != ImageFormat::kPng || mapped || w->pngLevel >= 0;
    if (!w->compressionChosen) {
        w->sampleRows = std::min(std::max(kSampleBytes / w->line.size(), kSampleLeast),
                                 size_t(shape.height));
        w->sample.clear();
        w->sample.reserve(w->sampleRows * w->line.size());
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
        bool written = true;
        if (w->compressionChosen) {
            written = PngRow(w, w->line.data());
        } else {
            w->sample.insert(w->sample.end(), w->line.begin(), w->line.end());
            if (w->sample.size() == w->sampleRows * w->line.size())
                written = ChooseAndWriteSample(w);
        }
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
        const bool ended = PngEnd(w);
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
    PngRelease(w);
    if (w->file != nullptr) {
        std::fclose(w->file);
        w->file = nullptr;
    }
}

}  // namespace ilbmcli
