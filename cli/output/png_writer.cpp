// png_writer.cpp - PNG output through libpng, row by row.
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call is therefore made from a small function below whose
// locals are plain values, so that the jump passes no destructor.
#include "output/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "brontal.h"
#include "output/png_compressor.h"

namespace ilbmcli {
namespace {

struct PngFile {
    OutputStream *out = nullptr;
    int level = -1;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // A large picture without a level: its rows as the writer compresses
    // them itself; nullptr: libpng compresses them.
    PngRows *rows = nullptr;
};

void PngError(png_structp png, png_const_charp message) {
    auto *f = static_cast<PngFile *>(png_get_error_ptr(png));
    if (f->out->failure.empty()) {
        try {
            f->out->failure = message;
        } catch (...) {
        }
    }
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, size_t length) {
    auto *f = static_cast<PngFile *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, f->out->file) != length) {
        f->out->error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void PngFlush(png_structp) {}

bool PngBegin(PngFile *f, const PictureRows &rows, const png_color *plte, int plteCount) {
    png_structp png = f->png;
    png_infop info = f->info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, f, PngWrite, PngFlush);
    const bool mapped = rows.form == RowForm::kIndexed;
    const int colour = mapped                       ? PNG_COLOR_TYPE_PALETTE
                       : rows.form == RowForm::kRgba ? PNG_COLOR_TYPE_RGB_ALPHA
                                                     : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(rows.height), rows.bitDepth,
                 colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (mapped) png_set_PLTE(png, info, plte, plteCount);
    const PngMarks &m = rows.marks;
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
    if (f->level >= 0) png_set_compression_level(png, f->level);
    png_write_info(png, info);
    return true;
}

bool PngRow(PngFile *f, const uint8_t *line) {
    png_structp png = f->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, line);
    return true;
}

bool PngEnd(PngFile *f) {
    png_structp png = f->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, nullptr);
    return true;
}

bool PngChunk(PngFile *f, const char *type, const uint8_t *bytes, size_t count) {
    png_structp png = f->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), bytes, count);
    return true;
}

// The sink of the writer's own compression: each piece an IDAT chunk.
bool WriteIdat(void *context, const uint8_t *bytes, size_t count) {
    return PngChunk(static_cast<PngFile *>(context), "IDAT", bytes, count);
}

class PngWriter final : public PictureFileWriter {
public:
    PngWriter(OutputStream *out, int level) {
        f_.out = out;
        f_.level = level;
    }
    ~PngWriter() override { Release(); }

    bool Begin(const PictureRows &rows) override {
        const bool mapped = rows.form == RowForm::kIndexed;
        // The writer's own compression takes every kind of row: indexed,
        // and RGB or RGBA of 8 or 16 bits a sample (big-endian, as PNG
        // stores them).
        const size_t samples = rows.form == RowForm::kRgba ? 4 : 3;
        const size_t pixelBytes = mapped ? 1 : samples * size_t(rows.bitDepth == 16 ? 2 : 1);
        if (f_.level < 0)
            f_.rows = BeginPngRows(rows.rowBytes, rows.height, mapped, pixelBytes, WriteIdat, &f_);
        f_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &f_, PngError, PngWarning);
        if (f_.png != nullptr) f_.info = png_create_info_struct(f_.png);
        if (f_.png == nullptr || f_.info == nullptr) {
            f_.out->failure = BrontalResultText(FLT_ERR_NO_MEMORY);
            return false;
        }
        png_color plte[256];
        const int32_t entries = mapped ? rows.paletteCount : 0;
        for (int32_t i = 0; i < entries; ++i) {
            plte[i].red = rows.palette[i].red;
            plte[i].green = rows.palette[i].green;
            plte[i].blue = rows.palette[i].blue;
        }
        return Check(PngBegin(&f_, rows, plte, int(entries)));
    }

    bool WriteRow(const uint8_t *row) override {
        return Check(f_.rows != nullptr ? CompressPngRow(f_.rows, row) : PngRow(&f_, row));
    }

    bool End() override {
        const bool ended = f_.rows != nullptr
                               ? FinishPngRows(f_.rows) && PngChunk(&f_, "IEND", nullptr, 0)
                               : PngEnd(&f_);
        const bool checked = Check(ended);
        Release();
        return checked;
    }

private:
    // Says why a step failed, when the step has not said it.
    bool Check(bool done) {
        if (done) return true;
        if (f_.rows != nullptr && PngRowsOutOfMemory(f_.rows))
            f_.out->failure = BrontalResultText(FLT_ERR_NO_MEMORY);
        if (f_.out->error != 0 || f_.out->failure.empty()) SetWriteFailure(f_.out);
        return false;
    }

    void Release() {
        EndPngRows(f_.rows);
        f_.rows = nullptr;
        if (f_.png != nullptr) {
            png_destroy_write_struct(&f_.png, f_.info != nullptr ? &f_.info : nullptr);
            f_.png = nullptr;
            f_.info = nullptr;
        }
    }

    PngFile f_;
};

}  // namespace

std::unique_ptr<PictureFileWriter> MakePngWriter(OutputStream *out, int level) {
    return std::make_unique<PngWriter>(out, level);
}

}  // namespace ilbmcli
