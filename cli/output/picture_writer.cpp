// picture_writer.cpp - the picture library's rows as the rows of a PNG, PPM or PAM file.
#include "output/picture_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "brontal.h"
#include "output/png_writer.h"
#include "output/ppm_writer.h"
#include "ilbm/format/kernels.h"

namespace ilbmcli {
namespace {

// The output file's buffer: a PPM row or a PNG's compressed data leave in
// writes of this size, not of stdio's usual few KiB. Each of its pages costs
// a page fault when first touched, which a small picture's decode notices
// (256 KiB made a decode of a 640 x 400 picture 7 % slower); large pictures
// are written as fast with 64 KiB, and a 1024 x 1024 PPM slower with 32 KiB.
constexpr size_t kFileBuffer = size_t(64) << 10;

// One output row from one row of the library: the row itself where it is
// the output row already, else the writer's line made from it.
const uint8_t *ConvertRow(ImageWriter *w, const uint8_t *row) {
    const PageShape &shape = w->shape;
    uint8_t *out = w->line.data();
    const auto width = size_t(shape.width);
    if (shape.layout == ILBM_LAYOUT_INDEXED) {
        if (w->rows.form == RowForm::kRgb) {
            // Each colour's word stored whole: the next pixel overwrites its
            // 0, and the last pixel takes 3 bytes.
            for (size_t x = 0; x + 1 < width; ++x) std::memcpy(out + 3 * x, &w->rgbWords[row[x]], 4);
            std::memcpy(out + 3 * (width - 1), &w->rgbWords[row[width - 1]], 3);
            return out;
        }
        const auto depth = unsigned(w->rows.bitDepth);
        if (depth == 8 || shape.packed) return row;
        PackNumbers(row, int32_t(width), int32_t(depth), out);
        return out;
    }
    // Direct colour: samples in the host's order become big-endian ones, and
    // a PPM leaves the alpha out.
    const size_t channels = shape.layout == ILBM_LAYOUT_RGBA ? 4 : 3;
    const size_t kept = w->rows.form == RowForm::kRgba ? 4 : 3;
    if (shape.bitsPerChannel == 8) {
        if (kept == channels) return row;
        for (size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
        return out;
    }
    for (size_t x = 0; x < width; ++x) {
        for (size_t c = 0; c < kept; ++c) {
            uint16_t v;
            std::memcpy(&v, row + 2 * (x * channels + c), 2);
            out[2 * (x * kept + c)] = uint8_t(v >> 8);
            out[2 * (x * kept + c) + 1] = uint8_t(v);
        }
    }
    return out;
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

PageShape ShapeOf(const IlbmPictureInfo &info) {
    PageShape shape;
    shape.width = info.width;
    shape.height = info.height;
    shape.layout = info.layout == ILBM_LAYOUT_PACKED ? ILBM_LAYOUT_INDEXED : info.layout;
    shape.packed = info.layout == ILBM_LAYOUT_PACKED;
    shape.bitsPerChannel = shape.packed ? 8 : info.bitsPerChannel;
    int32_t bits = 1;
    while (bits < 8 && (int32_t(1) << bits) < info.paletteCount) ++bits;
    shape.colourBits = bits;
    return shape;
}

bool BeginImage(ImageWriter *w, ImageFormat format, FILE *file, const PageShape &shape,
                const IlbmColour *palette, int32_t count, const PngMarks &marks) {
    // Before anything is written, as stdio asks.
    w->buffer.reset(new char[kFileBuffer]);  // not cleared: stdio fills it
    std::setvbuf(file, w->buffer.get(), _IOFBF, kFileBuffer);
    w->format = format;
    w->shape = shape;
    w->stream.file = file;
    const bool mapped = shape.layout == ILBM_LAYOUT_INDEXED;
    const int32_t entries = mapped ? int32_t(1) << shape.colourBits : 0;
    if (palette != nullptr) {
        for (int32_t i = 0; i < entries && i < count; ++i)
            w->colours[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t c[4] = {w->colours[i].red, w->colours[i].green, w->colours[i].blue, 0};
        std::memcpy(&w->rgbWords[i], c, 4);
    }
    // A PNG keeps the colour numbers; a PPM or PAM gets their colours. Only
    // a PPM cannot hold alpha.
    const bool indexed = mapped && format == ImageFormat::kPng;
    const bool alpha = shape.layout == ILBM_LAYOUT_RGBA && format != ImageFormat::kPpm;
    PictureRows &rows = w->rows;
    rows.width = shape.width;
    rows.height = shape.height;
    rows.form = indexed ? RowForm::kIndexed : alpha ? RowForm::kRgba : RowForm::kRgb;
    rows.bitDepth = indexed ? PngBitDepthFor(shape.colourBits) : mapped ? 8 : shape.bitsPerChannel;
    const size_t width = size_t(shape.width);
    rows.rowBytes = indexed ? (width * size_t(rows.bitDepth) + 7) / 8
                            : width * (alpha ? 4 : 3) * size_t(rows.bitDepth / 8);
    rows.palette = w->colours;
    rows.paletteCount = entries;
    rows.marks = marks;
    w->line.assign(rows.rowBytes, 0);
    w->file = format == ImageFormat::kPng ? MakePngWriter(&w->stream, w->pngLevel)
                                          : MakePpmWriter(&w->stream, format == ImageFormat::kPam);
    return w->file->Begin(rows);
}

bool WriteImageRow(ImageWriter *w, const uint8_t *row) {
    if (w->stream.file == nullptr || w->rowsWritten >= w->shape.height) return false;
    if (!w->file->WriteRow(ConvertRow(w, row))) return false;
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
