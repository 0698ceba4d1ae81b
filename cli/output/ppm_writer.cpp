// ppm_writer.cpp - binary PPM output: a header, then the rows as they are.
#include "output/ppm_writer.h"

namespace ilbmcli {
namespace {

class PpmWriter final : public PictureFileWriter {
public:
    explicit PpmWriter(OutputStream *out) : out_(out) {}

    bool Begin(const PictureRows &rows) override {
        rowBytes_ = rows.rowBytes;
        if (std::fprintf(out_->file, "P6\n%d %d\n255\n", int(rows.width), int(rows.height)) < 0) {
            SetWriteFailure(out_);
            return false;
        }
        return true;
    }

    bool WriteRow(const uint8_t *row) override {
        if (std::fwrite(row, 1, rowBytes_, out_->file) != rowBytes_) {
            SetWriteFailure(out_);
            return false;
        }
        return true;
    }

    bool End() override { return true; }

private:
    OutputStream *out_;
    size_t rowBytes_ = 0;
};

}  // namespace

std::unique_ptr<PictureFileWriter> MakePpmWriter(OutputStream *out) {
    return std::make_unique<PpmWriter>(out);
}

}  // namespace ilbmcli
