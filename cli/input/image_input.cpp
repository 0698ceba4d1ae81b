// image_input.cpp - PNG (through libpng) and PPM/PGM input, row by row.
//
// libpng reports its errors by longjmp to the setjmp of the call that failed.
// Every libpng call that can fail is therefore made from a small function
// below whose locals are plain values, so that the jump passes no destructor.
#include "input/image_input.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>

#include "colour_table.h"
#include "ilbm_inspect.h"

namespace ilbmcli {
namespace {

constexpr int32_t kLargestSide = 65535;  // what a BMHD's 16-bit width and height hold
constexpr size_t kReadBlock = 64 * 1024;

bool Fail(ImageInput *in, int32_t code, const std::string &sentence) {
    if (in->failure.empty()) {
        in->failure = sentence;
        in->code = code;
    }
    return false;
}

std::string Where(int32_t x, int32_t y) {
    return "pixel " + std::to_string(x) + " of row " + std::to_string(y);
}

bool FailRead(ImageInput *in, const char *what) {
    if (std::ferror(in->file) || in->readError != 0) {
        const int error = in->readError != 0 ? in->readError : errno;
        return Fail(in, FLT_ERR_READ,
                    std::string("the ") + what + " could not be read" +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    return Fail(in, FLT_ERR_NO_DATA,
                std::string("the ") + what + " ends before its last row (row " +
                    std::to_string(in->rowsRead) + " of " + std::to_string(in->height) +
                    " is missing)");
}

bool CheckSize(ImageInput *in) {
    if (in->width <= 0 || in->height <= 0)
        return Fail(in, FLT_ERR_FORMAT,
                    "the picture is " + std::to_string(in->width) + " x " +
                        std::to_string(in->height) + " pixels: it has no pixels to encode");
    if (in->width > kLargestSide || in->height > kLargestSide)
        return Fail(in, FLT_ERR_RANGE,
                    "the picture is " + std::to_string(in->width) + " x " +
                        std::to_string(in->height) +
                        " pixels, and an ILBM page holds at most 65535 x 65535");
    return true;
}

// ---------------------------------------------------------------------------
// PNG

struct PngReadFailure {
    bool shortRead = false;
    int error = 0;
};

void PngError(png_structp png, png_const_charp message) {
    auto *in = static_cast<ImageInput *>(png_get_error_ptr(png));
    try {
        Fail(in, FLT_ERR_FORMAT, std::string("the PNG picture is damaged: ") + message);
    } catch (...) {
    }
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t length) {
    auto *in = static_cast<ImageInput *>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, in->file) != length) {
        try {
            FailRead(in, "PNG picture");
        } catch (...) {
        }
        png_error(png, "read failed");
    }
}

// Reads the header and sets up the expansions that give 8 or 16 bits per
// sample and one byte per colour number.
bool PngHeader(ImageInput *in) {
    png_structp png = in->png;
    png_infop info = in->pngInfo;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, in, PngRead);
    png_read_info(png, info);
    in->width = int32_t(std::min<png_uint_32>(png_get_image_width(png, info), INT32_MAX));
    in->height = int32_t(std::min<png_uint_32>(png_get_image_height(png, info), INT32_MAX));
    const int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        in->form = PixelForm::kColourNumbers;
        png_set_packing(png);
        png_colorp plte = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &plte, &count) == 0) count = 0;
        in->palette.assign(size_t(std::clamp(count, 0, 256)), PaletteEntry{});
        for (size_t i = 0; i < in->palette.size(); ++i)
            in->palette[i] = PaletteEntry{plte[i].blue, plte[i].green, plte[i].red, 0};
        in->opacity.assign(256, 255);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
            for (int i = 0; i < alphaCount && i < 256; ++i) in->opacity[size_t(i)] = alpha[i];
        }
    } else {
        in->form = PixelForm::kRgb;
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        // A transparent colour becomes an alpha channel, so that one check
        // covers both kinds of transparency.
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
    in->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (in->interlaced) png_set_interlace_handling(png);  // before the update, as libpng asks
    png_read_update_info(png, info);
    in->channels = png_get_channels(png, info);
    in->sampleBytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    in->pngRowBytes = png_get_rowbytes(png, info);
    return true;
}

// Reads every pass of an interlaced picture. A row gets its memory when the
// first pass that holds it arrives; rows a pass skips are not touched.
bool PngInterlacedPasses(ImageInput *in) {
    png_structp png = in->png;
    std::vector<std::vector<uint8_t>> &rows = in->interlacedRows;
    std::vector<uint8_t> &skipped = in->raw;  // never written by libpng
    if (setjmp(png_jmpbuf(png))) return false;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t y = 0; y < rows.size(); ++y) {
            std::vector<uint8_t> &row = rows[y];
            const bool inPass = PNG_ROW_IN_INTERLACE_PASS(png_uint_32(y), pass) != 0;
            if (inPass && row.empty()) row.assign(in->pngRowBytes, 0);
            png_read_row(png, inPass ? row.data() : skipped.data(), nullptr);
        }
    }
    return true;
}

bool PngRow(ImageInput *in) {
    png_structp png = in->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, in->raw.data(), nullptr);
    return true;
}

bool PngEnd(ImageInput *in) {
    png_structp png = in->png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

bool OpenPng(ImageInput *in) {
    in->format = InputFormat::kPng;
    in->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, in, PngError, PngWarning);
    if (in->png != nullptr) in->pngInfo = png_create_info_struct(in->png);
    if (in->png == nullptr || in->pngInfo == nullptr)
        return Fail(in, FLT_ERR_NO_MEMORY, "there is not enough memory to read the PNG picture");
    if (!PngHeader(in) || !CheckSize(in)) return false;
    const int channels = in->channels;
    const bool expected = in->form == PixelForm::kColourNumbers
                              ? channels == 1 && in->sampleBytes == 1
                              : channels >= 1 && channels <= 4;
    if (!expected || in->pngRowBytes < size_t(in->width) * size_t(channels * in->sampleBytes))
        return Fail(in, FLT_ERR_NOT_SUPPORTED, "the PNG picture has a layout that is not supported");
    in->raw.assign(in->pngRowBytes, 0);
    if (!in->interlaced) return true;
    // Interlaced: the passes fill rows all over the picture, so the picture
    // is read into memory here and handed out row by row later.
    in->interlacedRows.resize(size_t(in->height));
    return PngInterlacedPasses(in);
}

// One PNG row, from libpng's samples to the output form.
bool ConvertPngRow(ImageInput *in, const uint8_t *row, uint8_t *out) {
    const auto width = size_t(in->width);
    if (in->form == PixelForm::kColourNumbers) {
        std::memcpy(out, row, width);
        return true;
    }
    const int channels = in->channels;
    const bool wide = in->sampleBytes == 2;
    const bool hasAlpha = channels == 2 || channels == 4;
    const int colourChannels = hasAlpha ? channels - 1 : channels;
    const size_t stride = size_t(channels) * size_t(in->sampleBytes);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *pixel = row + x * stride;
        uint8_t samples[4];
        for (int c = 0; c < channels; ++c) {
            if (wide) {
                const uint8_t high = pixel[2 * c];
                const uint8_t low = pixel[2 * c + 1];
                if (high != low) {
                    char value[8];
                    std::snprintf(value, sizeof value, "%u", unsigned(high) << 8 | low);
                    return Fail(in, FLT_ERR_NOT_SUPPORTED,
                                "the PNG picture has 16-bit samples, and the sample " +
                                    std::string(value) + " at " +
                                    Where(int32_t(x), in->rowsRead) +
                                    " has no exact 8-bit value (an ILBM page holds 8 bits "
                                    "per sample; only multiples of 257 convert without loss)");
                }
                samples[c] = high;
            } else {
                samples[c] = pixel[c];
            }
        }
        if (hasAlpha && samples[channels - 1] != 255) {
            return Fail(in, FLT_ERR_NOT_SUPPORTED,
                        "the PNG picture is transparent at " + Where(int32_t(x), in->rowsRead) +
                            ", and an ILBM page written here has no transparency (only fully "
                            "opaque pictures can be encoded)");
        }
        uint8_t *rgb = out + 3 * x;
        if (colourChannels == 1) {
            rgb[0] = rgb[1] = rgb[2] = samples[0];
        } else {
            rgb[0] = samples[0];
            rgb[1] = samples[1];
            rgb[2] = samples[2];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// PPM / PGM

// Skips white space and comments; gives the next character, or EOF.
int NextSignificant(FILE *file) {
    int c = std::getc(file);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = std::getc(file);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = std::getc(file);
        } else {
            return c;
        }
    }
}

// A decimal number of at most limit; false when there is none or it is too
// large. The character after the number is consumed.
bool ReadNumber(FILE *file, uint32_t limit, uint32_t *value) {
    int c = NextSignificant(file);
    if (c < '0' || c > '9') return false;
    uint64_t n = 0;
    while (c >= '0' && c <= '9') {
        n = n * 10 + unsigned(c - '0');
        if (n > limit) return false;
        c = std::getc(file);
    }
    // The number ends at white space, a comment or the end of the file.
    if (c == '#') std::ungetc(c, file);
    else if (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' &&
             c != '\f')
        return false;
    *value = uint32_t(n);
    return true;
}

// The 8-bit value of every sample of maxval: rounded below 255, exact only
// above it.
void BuildScale(ImageInput *in) {
    const uint32_t maxval = in->maxval;
    in->scale.clear();
    if (maxval == 255) return;
    in->scale.resize(size_t(maxval) + 1);
    for (uint32_t value = 0; value <= maxval; ++value) {
        uint16_t &sample = in->scale[value];
        if (maxval < 255) {
            sample = uint16_t((value * 255 + maxval / 2) / maxval);
        } else {
            sample = value * 255 % maxval == 0 ? uint16_t(value * 255 / maxval)
                                               : ImageInput::kNoExactValue;
        }
    }
}

bool OpenPnm(ImageInput *in, char kind) {
    in->format = InputFormat::kPnm;
    in->plain = kind == '2' || kind == '3';
    in->grey = kind == '2' || kind == '5';
    uint32_t width = 0, height = 0, maxval = 0;
    const char *name = in->grey ? "PGM picture" : "PPM picture";
    if (!ReadNumber(in->file, INT32_MAX, &width) || !ReadNumber(in->file, INT32_MAX, &height) ||
        !ReadNumber(in->file, 65535, &maxval) || maxval == 0) {
        return Fail(in, FLT_ERR_FORMAT,
                    std::string("the ") + name +
                        "'s header is damaged: it needs a width, a height and a maxval "
                        "from 1 to 65535");
    }
    in->width = int32_t(width);
    in->height = int32_t(height);
    in->maxval = maxval;
    if (!CheckSize(in)) return false;
    in->form = PixelForm::kRgb;
    in->sampleBytes = maxval > 255 ? 2 : 1;
    BuildScale(in);
    if (!in->plain) {
        in->raw.assign(size_t(in->width) * (in->grey ? 1 : 3) * size_t(in->sampleBytes), 0);
        // The rows come from the file's descriptor, a large block a read.
        const long at = std::ftell(in->file);
        if (at >= 0 && lseek(fileno(in->file), off_t(at), SEEK_SET) == off_t(at))
            in->rowsAt = at;
    }
    return true;
}

// Reads size bytes of rows into to; false when the file ends first or a
// read fails (readError or the stream's error then says which). The rows
// come out of blocks that a BlockReader reads ahead on a thread of its
// own: the kernel's copy of the file then costs the encoding no time.
bool ReadRows(ImageInput *in, uint8_t *to, size_t size) {
    if (in->rowsAt < 0) return std::fread(to, 1, size, in->file) == size;
    if (!in->reader) in->reader = std::make_unique<BlockReader>(fileno(in->file));
    size_t done = 0;
    while (done < size) {
        const size_t held = in->block.count > 0 ? size_t(in->block.count) : 0;
        if (in->blockUsed < held) {
            const size_t take = std::min(size - done, held - in->blockUsed);
            std::memcpy(to + done, in->block.data + in->blockUsed, take);
            in->blockUsed += take;
            done += take;
            continue;
        }
        in->block = in->reader->Next();
        in->blockUsed = 0;
        if (in->block.count < 0) {
            in->readError = in->block.error;
            return false;
        }
        if (in->block.count == 0) return false;
    }
    in->rowsAt += int64_t(size);
    return true;
}

// Why a PNM sample has no value on the 0..255 scale: it is beyond maxval,
// or it has none that is exact.
bool FailSample(ImageInput *in, uint32_t value, int32_t x) {
    const uint32_t maxval = in->maxval;
    if (value > maxval) {
        return Fail(in, FLT_ERR_FORMAT,
                    "the picture is damaged: the sample " + std::to_string(value) + " at " +
                        Where(x, in->rowsRead) + " is greater than its maxval " +
                        std::to_string(maxval));
    }
    return Fail(in, FLT_ERR_NOT_SUPPORTED,
                "the picture's maxval is " + std::to_string(maxval) + ", and the sample " +
                    std::to_string(value) + " at " + Where(x, in->rowsRead) +
                    " has no exact 8-bit value (an ILBM page holds 8 bits per sample)");
}

// A PNM sample on the 0..255 scale, or false when it has none that is exact.
inline bool ScaleSample(ImageInput *in, uint32_t value, size_t i, uint8_t *out) {
    if (in->scale.empty()) {  // maxval 255
        if (value <= 255) {
            *out = uint8_t(value);
            return true;
        }
    } else if (value < in->scale.size() && in->scale[value] != ImageInput::kNoExactValue) {
        *out = uint8_t(in->scale[value]);
        return true;
    }
    return FailSample(in, value, int32_t(i / (in->grey ? 1 : 3)));
}

// Stores sample i of a row: grey samples become three.
inline void PutSample(const ImageInput *in, size_t i, uint8_t sample, uint8_t *out) {
    if (in->grey) {
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = sample;
    } else {
        out[i] = sample;
    }
}

bool ReadPlainPnmRow(ImageInput *in, uint8_t *out, const char *name) {
    const auto samples = size_t(in->width) * (in->grey ? 1 : 3);
    for (size_t i = 0; i < samples; ++i) {
        uint32_t value = 0;
        if (!ReadNumber(in->file, 65535, &value)) {
            if (std::feof(in->file) || std::ferror(in->file)) return FailRead(in, name);
            return Fail(in, FLT_ERR_FORMAT,
                        std::string("the ") + name + " is damaged: row " +
                            std::to_string(in->rowsRead) + " holds something other than "
                            "decimal samples");
        }
        uint8_t sample = 0;
        if (!ScaleSample(in, value, i, &sample)) return false;
        PutSample(in, i, sample, out);
    }
    return true;
}

bool ReadPnmRow(ImageInput *in, uint8_t *out) {
    const char *name = in->grey ? "PGM picture" : "PPM picture";
    if (in->plain) return ReadPlainPnmRow(in, out, name);
    // A PPM row of maxval 255 is the row itself.
    const bool asStored = !in->grey && in->sampleBytes == 1 && in->scale.empty();
    uint8_t *raw = asStored ? out : in->raw.data();
    const size_t size = in->raw.size();
    if (!ReadRows(in, raw, size)) return FailRead(in, name);
    if (asStored) return true;
    if (in->sampleBytes == 1) {
        const auto samples = size;
        if (in->scale.empty()) {
            for (size_t i = 0; i < samples; ++i) PutSample(in, i, raw[i], out);
            return true;
        }
        for (size_t i = 0; i < samples; ++i) {
            uint8_t sample = 0;
            if (!ScaleSample(in, raw[i], i, &sample)) return false;
            PutSample(in, i, sample, out);
        }
        return true;
    }
    const size_t samples = size / 2;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t sample = 0;
        if (!ScaleSample(in, uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1], i, &sample)) return false;
        PutSample(in, i, sample, out);
    }
    return true;
}

// Whether the rows not read yet are all in the file, known without reading
// them: for a binary PNM picture whose samples need no check (one byte
// each, maxval 255), by the size of a regular file.
bool RestIsThere(ImageInput *in) {
    if (in->format != InputFormat::kPnm || in->plain || in->sampleBytes != 1 ||
        !in->scale.empty())
        return false;
    struct stat st {};
    if (fstat(fileno(in->file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int64_t at = in->rowsAt >= 0 ? in->rowsAt : int64_t(std::ftell(in->file));
    if (at < 0) return false;
    return uint64_t(st.st_size) >=
           uint64_t(at) + uint64_t(in->height - in->rowsRead) * uint64_t(in->raw.size());
}

}  // namespace

// ---------------------------------------------------------------------------

bool OpenImage(ImageInput *in, const std::string &path) {
    in->path = path;
    errno = 0;
    in->file = std::fopen(path.c_str(), "rb");
    if (in->file == nullptr) {
        const int error = errno;
        return Fail(in, FLT_ERR_OPEN_READ,
                    std::string("the picture could not be opened for reading") +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    // Headers and PNG data come in pieces of a few KiB: each read of the
    // stream brings many. Without the buffer the stream keeps its own.
    try {
        in->readBuffer.resize(kReadBlock);
        std::setvbuf(in->file, in->readBuffer.data(), _IOFBF, in->readBuffer.size());
    } catch (const std::bad_alloc &) {
    }
    bool ok = false;
    try {
        uint8_t magic[ILBM_FILE_KIND_BYTES] = {};
        const IlbmFileKind kind = IlbmFileKindOf(magic, std::fread(magic, 1, sizeof magic, in->file));
        if (kind == ILBM_FILE_PNG) {
            std::rewind(in->file);
            ok = OpenPng(in);
        } else if (kind == ILBM_FILE_PNM && std::strchr("2356", magic[1]) != nullptr) {
            if (std::fseek(in->file, 2, SEEK_SET) != 0) {
                ok = FailRead(in, "picture");
            } else {
                ok = OpenPnm(in, char(magic[1]));
            }
        } else if (std::ferror(in->file)) {
            ok = FailRead(in, "picture");
        } else {
            ok = Fail(in, FLT_ERR_FORMAT,
                      "the file is neither a PNG nor a PPM/PGM picture (P6, P5, P3 or P2)");
        }
    } catch (const std::bad_alloc &) {
        ok = Fail(in, FLT_ERR_NO_MEMORY, "there is not enough memory to read the picture");
    }
    if (!ok) CloseImage(in);
    return ok;
}

bool ReadImageRow(ImageInput *in, uint8_t *out) {
    if (in->file == nullptr || in->rowsRead >= in->height)
        return Fail(in, FLT_ERR_NO_DATA, "the picture has no more rows");
    bool ok = false;
    if (in->format == InputFormat::kPnm) {
        ok = ReadPnmRow(in, out);
    } else if (in->interlaced) {
        std::vector<uint8_t> &row = in->interlacedRows[size_t(in->rowsRead)];
        if (row.empty()) row.assign(in->pngRowBytes, 0);  // in no pass: an empty picture
        ok = ConvertPngRow(in, row.data(), out);
        std::vector<uint8_t>().swap(row);
    } else {
        ok = PngRow(in) && ConvertPngRow(in, in->raw.data(), out);
    }
    if (ok) ++in->rowsRead;
    return ok;
}

bool FinishImageInput(ImageInput *in) {
    if (in->format == InputFormat::kPng && in->png != nullptr) return PngEnd(in);
    return true;
}

void CloseImage(ImageInput *in) {
    if (in->png != nullptr) {
        png_structp png = in->png;
        png_infop info = in->pngInfo;
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        in->png = nullptr;
        in->pngInfo = nullptr;
    }
    in->reader.reset();  // before its descriptor closes
    in->block = {};
    if (in->file != nullptr) {
        std::fclose(in->file);
        in->file = nullptr;
    }
    std::vector<char>().swap(in->readBuffer);
    std::vector<std::vector<uint8_t>>().swap(in->interlacedRows);
}

bool SurveyImage(const std::string &path, ImageSurvey *survey, std::string *failure,
                 int32_t *code) {
    ImageInput in;
    bool ok = OpenImage(&in, path);
    try {
        if (ok) {
            survey->width = in.width;
            survey->height = in.height;
            survey->form = in.form;
            survey->palette = in.palette;
            const size_t rowSize =
                size_t(in.width) * (in.form == PixelForm::kColourNumbers ? 1 : 3);
            std::vector<uint8_t> row(rowSize), previous(rowSize);
            std::vector<uint8_t> numbers(in.form == PixelForm::kColourNumbers ? 0
                                                                              : size_t(in.width));
            bool used[256] = {};
            std::vector<uint32_t> &colours = survey->colours;
            colours.clear();
            ColourTable seen;
            ClearColours(&seen);
            bool sizeMayTell = true;
            for (int32_t y = 0; ok && y < in.height; ++y) {
                // With the colours counted, only the rows' presence is left
                // to check, which the file's size may show.
                if (survey->manyColours && sizeMayTell) {
                    if (RestIsThere(&in)) break;
                    sizeMayTell = false;
                }
                row.swap(previous);
                ok = ReadImageRow(&in, row.data());
                if (!ok) break;
                if (in.form == PixelForm::kColourNumbers) {
                    for (const uint8_t number : row) used[number] = true;
                    continue;
                }
                if (survey->manyColours) continue;
                // Most rows bring no new colour: one pass finds that out,
                // and what is as in the row before needs no look-up.
                if ((NumbersOfRow(seen, row.data(), y > 0 ? previous.data() : nullptr,
                                  size_t(in.width), numbers.data()) &
                     ColourTable::kAbsent) == 0)
                    continue;
                for (size_t x = 0; x < size_t(in.width) && !survey->manyColours; ++x) {
                    const uint32_t colour = ColourAt(&row[3 * x]);
                    if (FindColour(seen, colour) != ColourTable::kAbsent) continue;
                    if (AddColour(&seen, colour, 0)) {
                        colours.push_back(colour);
                    } else {
                        survey->manyColours = true;
                        colours.clear();
                    }
                }
            }
            std::sort(colours.begin(), colours.end());
            if (ok) ok = FinishImageInput(&in);
            if (ok && in.form == PixelForm::kColourNumbers) {
                for (int n = 0; n < 256; ++n) {
                    if (!used[n]) continue;
                    survey->highestNumber = n;
                    if (in.opacity[size_t(n)] != 255) {
                        ok = Fail(&in, FLT_ERR_NOT_SUPPORTED,
                                  "the PNG picture's colour " + std::to_string(n) +
                                      " is transparent, and an ILBM page written here has no "
                                      "transparency (only fully opaque pictures can be encoded)");
                        break;
                    }
                }
            }
        }
    } catch (const std::bad_alloc &) {
        ok = Fail(&in, FLT_ERR_NO_MEMORY, "there is not enough memory to read the picture");
    }
    if (!ok) {
        *failure = in.failure;
        *code = in.code;
    }
    CloseImage(&in);
    return ok;
}

}  // namespace ilbmcli
