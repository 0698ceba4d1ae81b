// picture_reader.cpp - opening a picture by its first bytes, and what every
// reader shares: its file, its failures, the row count.
#include "input/picture_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "ilbm_inspect.h"

namespace ilbmcli {
namespace {

// The module reads pages of at most this width and height (its BMHD's 16-bit
// fields would hold 65535): a page encoded larger could not be read back.
constexpr int32_t kLargestSide = ILBM_MAX_READ_SIDE;
constexpr size_t kReadBlock = 64 * 1024;

std::string WithReason(const std::string &words, int error) {
    return error != 0 ? words + ": " + std::strerror(error) : words;
}

}  // namespace

PictureReader::~PictureReader() {
    if (file != nullptr) std::fclose(file);
}

bool PictureReader::Fail(int32_t failureCode, const std::string &sentence) {
    if (failure.empty()) {
        failure = sentence;
        code = failureCode;
    }
    return false;
}

bool PictureReader::FailRead(const char *what) {
    if (std::ferror(file) || readError != 0) {
        const int error = readError != 0 ? readError : errno;
        return Fail(FLT_ERR_READ, WithReason(std::string("the ") + what + " could not be read", error));
    }
    return Fail(FLT_ERR_NO_DATA,
                std::string("the ") + what + " ends before its last row (row " +
                    std::to_string(rowsRead) + " of " + std::to_string(height) + " is missing)");
}

bool PictureReader::CheckSize() {
    if (width <= 0 || height <= 0)
        return Fail(FLT_ERR_FORMAT,
                    "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels: it has no pixels to encode");
    if (width > kLargestSide || height > kLargestSide)
        return Fail(FLT_ERR_RANGE,
                    "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels, and ILBM pages are read up to 64000 x 64000 pixels");
    return true;
}

bool PictureReader::ReadRow(uint8_t *out) {
    if (rowsRead >= height) return Fail(FLT_ERR_NO_DATA, "the picture has no more rows");
    if (!ReadNextRow(out)) return false;
    ++rowsRead;
    return true;
}

const uint8_t *PictureReader::NextRow(uint8_t *scratch) {
    if (rowsRead >= height) {
        Fail(FLT_ERR_NO_DATA, "the picture has no more rows");
        return nullptr;
    }
    const uint8_t *row = NextRowAt(scratch);
    if (row != nullptr) ++rowsRead;
    return row;
}

std::string PixelAt(int32_t x, int32_t y) {
    return "pixel " + std::to_string(x) + " of row " + std::to_string(y);
}

std::unique_ptr<PictureReader> OpenPicture(const std::string &path, std::string *failure,
                                           int32_t *code, bool flatten) {
    errno = 0;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *failure = WithReason("the picture could not be opened for reading", errno);
        *code = FLT_ERR_OPEN_READ;
        return nullptr;
    }
    // Headers and PNG data come in pieces of a few KiB: each read of the
    // stream brings many. Without the buffer the stream keeps its own.
    std::vector<char> buffer;
    try {
        buffer.resize(kReadBlock);
        std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    } catch (const std::bad_alloc &) {
    }
    std::unique_ptr<PictureReader> reader;
    try {
        uint8_t head[ILBM_FILE_KIND_BYTES] = {};
        const size_t got = std::fread(head, 1, sizeof head, file);
        const IlbmFileKind kind = IlbmFileKindOf(head, got);
        if (kind == ILBM_FILE_PNG) {
            reader = NewPngReader();
        } else if (kind == ILBM_FILE_PNM) {
            reader = NewPnmReader();
        } else if (std::ferror(file)) {
            *failure = WithReason("the picture could not be read", errno);
            *code = FLT_ERR_READ;
        } else {
            *failure = "the file is neither a PNG nor a netpbm picture (PPM, PGM, PBM or PAM)";
            *code = FLT_ERR_FORMAT;
        }
        if (reader == nullptr) {
            std::fclose(file);
            return nullptr;
        }
        reader->flatten = flatten;
        reader->file = file;  // the reader closes it from here on
        file = nullptr;
        reader->readBuffer = std::move(buffer);  // the same bytes: the stream keeps using them
        if (reader->Open(head, got)) return reader;
    } catch (const std::bad_alloc &) {
        if (reader == nullptr) {
            std::fclose(file);
            *failure = "there is not enough memory to read the picture";
            *code = FLT_ERR_NO_MEMORY;
            return nullptr;
        }
        reader->Fail(FLT_ERR_NO_MEMORY, "there is not enough memory to read the picture");
    }
    *failure = reader->failure;
    *code = reader->code;
    return nullptr;
}

}  // namespace ilbmcli
