// picture_writer.cpp - the module's rows as the rows of a PNG or PPM file.
#include "output/picture_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "brontal.h"
#include "output/png_writer.h"
#include "output/ppm_writer.h"

namespace ilbmcli {
namespace {

// The output file's buffer: a PPM row or a PNG's compressed data leave in
// writes of this size, not of stdio's usual few KiB.
constexpr size_t kFileBuffer = size_t(256) << 10;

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

// The width colour numbers of bits bits (1 to 8) of a packed row, one a
// byte: eight at a time from `bits` whole bytes, the rest one by one.
template <unsigned bits>
void UnpackNumbers(const uint8_t *row, size_t width, uint8_t *out) {
    constexpr uint64_t mask = (1u << bits) - 1u;
    size_t x = 0;
    const uint8_t *from = row;
    for (; x + 8 <= width; x += 8, from += bits) {
        uint64_t word = 0;
        for (unsigned b = 0; b < bits; ++b) word = word << 8 | from[b];
        for (unsigned i = 0; i < 8; ++i) out[x + i] = uint8_t(word >> (bits * (7 - i)) & mask);
    }
    NumberReader numbers{from, bits};
    for (; x < width; ++x) out[x] = uint8_t(numbers.Take());
}

void UnpackNumbers(unsigned bits, const uint8_t *row, size_t width, uint8_t *out) {
    switch (bits) {
        case 1: return UnpackNumbers<1>(row, width, out);
        case 2: return UnpackNumbers<2>(row, width, out);
        case 3: return UnpackNumbers<3>(row, width, out);
        case 4: return UnpackNumbers<4>(row, width, out);
        case 5: return UnpackNumbers<5>(row, width, out);
        case 6: return UnpackNumbers<6>(row, width, out);
        case 7: return UnpackNumbers<7>(row, width, out);
        default: std::memcpy(out, row, width);
    }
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
        case RowLayout::kRedGreenBlue:  // written as they are
            return;
        case RowLayout::kColourNumbers:
            break;
    }
    const auto bits = unsigned(shape.bitsPerPixel);
    if (w->rows.form == RowForm::kRgb) {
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
        if (bits == 1 || bits == 2 || bits == 4) {
            // A byte of the row is 8 / bits pixels: their colours at once.
            const size_t perByte = 8 / bits;
            const uint8_t *colours = w->byteColours.data();
            const size_t whole = width / perByte;
            const auto copy = [&](auto bytes) {
                for (size_t i = 0; i < whole; ++i)
                    std::memcpy(out + bytes * i, colours + bytes * row[i], bytes);
            };
            if (bits == 1) copy(std::integral_constant<size_t, 24>{});
            if (bits == 2) copy(std::integral_constant<size_t, 12>{});
            if (bits == 4) copy(std::integral_constant<size_t, 6>{});
            size_t x = whole * perByte;
            if (x < width) {
                NumberReader numbers{row + whole, bits};
                for (; x < width; ++x) put(x, numbers.Take());
            }
            return;
        }
        const uint8_t *numbers = row;
        if (bits != 8) {
            UnpackNumbers(bits, row, width, w->numbers.data());
            numbers = w->numbers.data();
        }
        for (size_t x = 0; x < width; ++x) put(x, numbers[x]);
        return;
    }
    const auto depth = unsigned(w->rows.bitDepth);
    const size_t lineBytes = w->line.size();
    if (depth == bits) {
        // The module's packing is PNG's: copy, and clear the bits past the
        // last pixel so that the file does not depend on them.
        std::memcpy(out, row, lineBytes);
        const unsigned used = unsigned((uint64_t(width) * bits) & 7);
        if (used != 0) out[lineBytes - 1] &= uint8_t(0xFF00u >> used);
        return;
    }
    if (depth == 8) {
        UnpackNumbers(bits, row, width, out);
        return;
    }
    UnpackNumbers(bits, row, width, w->numbers.data());
    const uint8_t *numbers = w->numbers.data();
    std::memset(out, 0, lineBytes);
    for (size_t x = 0; x < width; ++x) {
        const uint64_t bit = uint64_t(x) * depth;
        out[bit >> 3] |= uint8_t(numbers[x] << (8 - depth - (bit & 7)));
    }
}

}  // namespace

void SetWriteFailure(OutputStream *out) {
    if (out->error == 0 && errno != 0) out->error = errno;
    out->failure = BrontalResultText(FLT_ERR_WRITE);
    if (out->error != 0) out->failure = out->failure + ": " + std::strerror(out->error);
}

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
    w->shape = shape;
    w->stream.file = file;
    const bool mapped = shape.layout == RowLayout::kColourNumbers;
    const int32_t entries = mapped ? int32_t(1) << shape.bitsPerPixel : 0;
    if (palette != nullptr) {
        for (int32_t i = 0; i < entries && i < count; ++i) w->colours[i] = palette[i];
    }
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t c[4] = {w->colours[i].red, w->colours[i].green, w->colours[i].blue, 0};
        std::memcpy(&w->rgbWords[i], c, 4);
    }
    // A PNG keeps the colour numbers; a PPM gets their colours.
    const bool indexed = mapped && format == ImageFormat::kPng;
    PictureRows &rows = w->rows;
    rows.width = shape.width;
    rows.height = shape.height;
    rows.form = indexed ? RowForm::kIndexed : RowForm::kRgb;
    rows.bitDepth = indexed ? PngBitDepthFor(shape.bitsPerPixel) : 8;
    const size_t width = size_t(shape.width);
    rows.rowBytes = indexed ? (width * size_t(rows.bitDepth) + 7) / 8 : 3 * width;
    rows.palette = w->colours;
    rows.paletteCount = entries;
    rows.marks = marks;
    w->line.assign(rows.rowBytes, 0);
    if (mapped) w->numbers.assign(width, 0);
    const unsigned bits = unsigned(shape.bitsPerPixel);
    if (mapped && !indexed && (bits == 1 || bits == 2 || bits == 4)) {
        // The colours of the pixels of each byte value, first pixel first.
        const unsigned perByte = 8 / bits;
        w->byteColours.assign(256 * 3 * perByte, 0);
        for (unsigned byte = 0; byte < 256; ++byte)
            for (unsigned i = 0; i < perByte; ++i) {
                const unsigned number = (byte >> (8 - bits * (i + 1))) & ((1u << bits) - 1u);
                std::memcpy(&w->byteColours[(byte * perByte + i) * 3], &w->rgbWords[number], 3);
            }
    }
    w->file = format == ImageFormat::kPng ? MakePngWriter(&w->stream, w->pngLevel)
                                          : MakePpmWriter(&w->stream);
    return w->file->Begin(rows);
}

bool WriteImageRow(ImageWriter *w, const uint8_t *row) {
    if (w->stream.file == nullptr || w->rowsWritten >= w->shape.height) return false;
    // Red, green, blue rows are written as the module gave them.
    const uint8_t *line = row;
    if (w->shape.layout != RowLayout::kRedGreenBlue) {
        ConvertRow(w, row);
        line = w->line.data();
    }
    if (!w->file->WriteRow(line)) return false;
    ++w->rowsWritten;
    return true;
}

bool FinishImage(ImageWriter *w) {
    if (w->stream.file == nullptr || w->rowsWritten != w->shape.height) return false;
    const bool ended = w->file->End();
    w->file.reset();
    if (!ended) return false;
    OutputStream &out = w->stream;
    errno = 0;
    const bool flushed = std::fflush(out.file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    if (!flushed || !closed) {
        if (!flushed) out.error = flushError;
        SetWriteFailure(&out);
        return false;
    }
    return true;
}

void AbandonImage(ImageWriter *w) {
    w->file.reset();
    if (w->stream.file != nullptr) {
        std::fclose(w->stream.file);
        w->stream.file = nullptr;
    }
}

}  // namespace ilbmcli
