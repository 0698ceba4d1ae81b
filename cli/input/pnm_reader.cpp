// pnm_reader.cpp - netpbm pictures: PPM and PGM, binary (P6, P5) and plain
// (P3, P2). The kinds of the same family (PBM, PAM) belong here too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/block_reader.h"
#include "input/picture_reader.h"

namespace ilbmcli {
namespace {

struct PnmReader final : PictureReader {
    bool plain = false;  // P2/P3: samples written as decimal numbers
    bool grey = false;   // P2/P5
    int sampleBytes = 1; // 1, or 2 for maxvals above 255
    uint32_t maxval = 255;
    // For a maxval other than 255: the 8-bit value of each sample from 0 to
    // maxval, or kNoExactValue (built once, so that no row divides).
    std::vector<uint16_t> scale;
    static constexpr uint16_t kNoExactValue = 0x100;

    // Binary PPM/PGM: the offset of the next row in the file, whose rows are
    // read from its descriptor ahead, in large blocks, by a BlockReader
    // rather than through the stream; -1 where the stream reads them (it
    // could not tell where it is).
    int64_t rowsAt = -1;
    std::unique_ptr<BlockReader> reader;
    BlockReader::Block block;  // the block being read: its bytes from blockUsed on are unused
    size_t blockUsed = 0;
    std::vector<uint8_t> raw;  // one binary row as the file holds it

    ~PnmReader() override { reader.reset(); }  // before the file closes
    bool Open(const uint8_t *head, size_t headBytes) override;
    bool RestIsThere() override;

protected:
    bool ReadNextRow(uint8_t *out) override;
};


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
void BuildScale(PnmReader *in) {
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
                                               : PnmReader::kNoExactValue;
        }
    }
}

bool OpenPnm(PnmReader *in, char kind) {
    in->plain = kind == '2' || kind == '3';
    in->grey = kind == '2' || kind == '5';
    uint32_t width = 0, height = 0, maxval = 0;
    const char *name = in->grey ? "PGM picture" : "PPM picture";
    if (!ReadNumber(in->file, INT32_MAX, &width) || !ReadNumber(in->file, INT32_MAX, &height) ||
        !ReadNumber(in->file, 65535, &maxval) || maxval == 0) {
        return in->Fail(FLT_ERR_FORMAT,
                    std::string("the ") + name +
                        "'s header is damaged: it needs a width, a height and a maxval "
                        "from 1 to 65535");
    }
    in->width = int32_t(width);
    in->height = int32_t(height);
    in->maxval = maxval;
    if (!in->CheckSize()) return false;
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
bool ReadRows(PnmReader *in, uint8_t *to, size_t size) {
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
bool FailSample(PnmReader *in, uint32_t value, int32_t x) {
    const uint32_t maxval = in->maxval;
    if (value > maxval) {
        return in->Fail(FLT_ERR_FORMAT,
                    "the picture is damaged: the sample " + std::to_string(value) + " at " +
                        PixelAt(x, in->rowsRead) + " is greater than its maxval " +
                        std::to_string(maxval));
    }
    return in->Fail(FLT_ERR_NOT_SUPPORTED,
                "the picture's maxval is " + std::to_string(maxval) + ", and the sample " +
                    std::to_string(value) + " at " + PixelAt(x, in->rowsRead) +
                    " has no exact 8-bit value (an ILBM page holds 8 bits per sample)");
}

// A PNM sample on the 0..255 scale, or false when it has none that is exact.
inline bool ScaleSample(PnmReader *in, uint32_t value, size_t i, uint8_t *out) {
    if (in->scale.empty()) {  // maxval 255
        if (value <= 255) {
            *out = uint8_t(value);
            return true;
        }
    } else if (value < in->scale.size() && in->scale[value] != PnmReader::kNoExactValue) {
        *out = uint8_t(in->scale[value]);
        return true;
    }
    return FailSample(in, value, int32_t(i / (in->grey ? 1 : 3)));
}

// Stores sample i of a row: grey samples become three.
inline void PutSample(const PnmReader *in, size_t i, uint8_t sample, uint8_t *out) {
    if (in->grey) {
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = sample;
    } else {
        out[i] = sample;
    }
}

bool ReadPlainPnmRow(PnmReader *in, uint8_t *out, const char *name) {
    const auto samples = size_t(in->width) * (in->grey ? 1 : 3);
    for (size_t i = 0; i < samples; ++i) {
        uint32_t value = 0;
        if (!ReadNumber(in->file, 65535, &value)) {
            if (std::feof(in->file) || std::ferror(in->file)) return in->FailRead(name);
            return in->Fail(FLT_ERR_FORMAT,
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

bool ReadPnmRow(PnmReader *in, uint8_t *out) {
    const char *name = in->grey ? "PGM picture" : "PPM picture";
    if (in->plain) return ReadPlainPnmRow(in, out, name);
    // A PPM row of maxval 255 is the row itself.
    const bool asStored = !in->grey && in->sampleBytes == 1 && in->scale.empty();
    uint8_t *raw = asStored ? out : in->raw.data();
    const size_t size = in->raw.size();
    if (!ReadRows(in, raw, size)) return in->FailRead(name);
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
bool AllRowsThere(PnmReader *in) {
    if (in->plain || in->sampleBytes != 1 || !in->scale.empty())
        return false;
    struct stat st {};
    if (fstat(fileno(in->file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int64_t at = in->rowsAt >= 0 ? in->rowsAt : int64_t(std::ftell(in->file));
    if (at < 0) return false;
    return uint64_t(st.st_size) >=
           uint64_t(at) + uint64_t(in->height - in->rowsRead) * uint64_t(in->raw.size());
}

}  // namespace

bool PnmReader::Open(const uint8_t *head, size_t) {
    if (std::fseek(file, 2, SEEK_SET) != 0) return FailRead("picture");
    return OpenPnm(this, char(head[1]));
}

bool PnmReader::ReadNextRow(uint8_t *out) { return ReadPnmRow(this, out); }

bool PnmReader::RestIsThere() { return AllRowsThere(this); }

std::unique_ptr<PictureReader> NewPnmReader() { return std::make_unique<PnmReader>(); }

}  // namespace ilbmcli
