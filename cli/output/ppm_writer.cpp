// ppm_writer.cpp - binary PPM and PAM output: a header, then the rows as
// they are.
#include "output/ppm_writer.h"

#include "files/output_file.h"

namespace ilbmcli {
namespace {

// Only this writer's thread writes its file, so glibc's lock around each
// row (two atomic operations a row) is not needed.
size_t PutBytes(const uint8_t *bytes, size_t count, FILE *file) {
#if defined(__GLIBC__)
    return fwrite_unlocked(bytes, 1, count, file);
#else
    return std::fwrite(bytes, 1, count, file);
#endif
}

class PpmWriter final : public PictureFileWriter {
public:
    PpmWriter(OutputStream *out, bool pam) : out_(out), pam_(pam) {}

    bool Begin(const PictureRows &rows) override {
        rowBytes_ = rows.rowBytes;
        const int maxval = rows.bitDepth == 16 ? 65535 : 255;
        const bool alpha = rows.form == RowForm::kRgba;
        const int written =
            pam_ ? std::fprintf(out_->file,
                                "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                                int(rows.width), int(rows.height), alpha ? 4 : 3, maxval,
                                alpha ? "RGB_ALPHA" : "RGB")
                 : std::fprintf(out_->file, "P6\n%d %d\n%d\n", int(rows.width), int(rows.height),
                                maxval);
        if (written < 0) {
            SetWriteFailure(out_);
            return false;
        }
        if (out_->reservable)
            ReserveSpace(out_->file, uint64_t(written) + uint64_t(rowBytes_) * uint64_t(rows.height));
        return true;
    }

    bool WriteRow(const uint8_t *row) override {
        if (PutBytes(row, rowBytes_, out_->file) != rowBytes_) {
            SetWriteFailure(out_);
            return false;
        }
        return true;
    }

    bool End() override { return true; }

private:
    OutputStream *out_;
    bool pam_;
    size_t rowBytes_ = 0;
};

}  // namespace

std::unique_ptr<PictureFileWriter> MakePpmWriter(OutputStream *out, bool pam) {
    return std::make_unique<PpmWriter>(out, pam);
}

}  // namespace ilbmcli
