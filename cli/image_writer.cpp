// image_writer.cpp - PNG (through libpng) and binary PPM output, row by row.
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call is therefore made from a small function below whose
// locals are plain values, so that the jump passes no destructor.
#include "image_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "brontal.h"

namespace ilbmcli {
namespace {

// ---------------------------------------------------------------------------
// Rows

// The colour number of pixel x of a packed row of bits-bit values, MSB first.
// Reads the second byte only when the value reaches into it.
unsigned ColourNumber(const uint8_t *row, int32_t x, int32_t bits) {
    const uint64_t bit = uint64_t(x) * uint64_t(bits);
    const size_t byte = size_t(bit >> 3);
    const unsigned offset = unsigned(bit & 7);
    unsigned word = unsigned(row[byte]) << 8;
    if (offset + unsigned(bits) > 8) word |= row[byte + 1];
    return (word >> (16 - offset - unsigned(bits))) & ((1u << bits) - 1u);
}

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
    const int32_t bits = shape.bitsPerPixel;
    if (w->format == ImageFormat::kPpm) {
        for (int32_t x = 0; x < shape.width; ++x) {
            const PaletteEntry &c = w->colours[ColourNumber(row, x, bits)];
            out[3 * size_t(x)] = c.red;
            out[3 * size_t(x) + 1] = c.green;
            out[3 * size_t(x) + 2] = c.blue;
        }
        return;
    }
    const int depth = w->pngBitDepth;
    const size_t lineBytes = w->line.size();
    if (depth == bits) {
        // The module's packing is PNG's: copy, and clear the bits past the
        // last pixel so that the file does not depend on them.
        std::memcpy(out, row, lineBytes);
        const unsigned used = unsigned((uint64_t(width) * unsigned(bits)) & 7);
        if (used != 0) out[lineBytes - 1] &= uint8_t(0xFF00u >> used);
        return;
    }
    std::memset(out, 0, lineBytes);
    for (int32_t x = 0; x < shape.width; ++x) {
        const uint64_t bit = uint64_t(x) * unsigned(depth);
        out[bit >> 3] |= uint8_t(ColourNumber(row, x, bits) << (8 - depth - (bit & 7)));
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
    png_write_info(png, info);
    return true;
}

bool PngRow(ImageWriter *w) {
    png_structp png = w->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, w->line.data());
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
        if (!PngRow(w)) {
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
