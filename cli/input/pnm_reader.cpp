// pnm_reader.cpp - netpbm pictures: PPM and PGM, binary (P6, P5) and plain
// (P3, P2); PBM, binary (P4) and plain (P1), whose pixels come out as colour
// numbers of a two-colour palette (0 white, 1 black, as PBM's bits are); and
// PAM (P7) of the tuple types GRAYSCALE, RGB and BLACKANDWHITE, with or
// without _ALPHA. A pixel that is not fully opaque is refused, or with
// flatten composited onto black.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "input/picture_reader.h"
#include "options.h"

namespace ilbmcli {
namespace {

struct PnmReader final : PictureReader {
    bool plain = false;  // P1/P2/P3: samples written as decimal numbers
    bool grey = false;   // P2/P5, PAM of one colour sample
    bool bilevel = false; // PBM: one bit per pixel, 1 black
    bool alpha = false;  // PAM: an alpha sample after the colour samples
    const char *name = "PPM picture";
    int sampleBytes = 1; // 1, or 2 for maxvals above 255
    uint32_t maxval = 255;
    // For a maxval other than 255: the 8-bit value of each sample from 0 to
    // maxval, or kNoExactValue (built once, so that no row divides).
    std::vector<uint16_t> scale;
    static constexpr uint16_t kNoExactValue = 0x100;

    // Binary rows: the offset of the next row in the file, whose rows are
    // read straight from its descriptor, as many whole rows a read as fit in
    // about kBlockBytes, into two blocks in turn, and given out where they
    // lie; -1 where the stream reads them (it could not tell where it is).
    static constexpr size_t kBlockBytes = 256 * 1024;
    int64_t rowsAt = -1;
    std::vector<uint8_t> blocks[2];
    int current = 0;       // the block being given out
    size_t blockRows = 0;  // rows in it
    size_t blockNext = 0;  // the next of them to give out
    std::vector<uint8_t> raw;  // one binary row as the file holds it

    bool Open(const uint8_t *head, size_t headBytes) override;
    bool RestIsThere() override;

protected:
    bool ReadNextRow(uint8_t *out) override;
    const uint8_t *NextRowAt(uint8_t *scratch) override;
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

// Samples per pixel in the file.
size_t Channels(const PnmReader *in) { return (in->grey ? 1 : 3) + (in->alpha ? 1 : 0); }

// The header of a PAM picture, after its "P7": lines of a keyword and its
// value up to ENDHDR. False with the failure set.
bool ReadPamHeader(PnmReader *in, uint32_t *width, uint32_t *height, uint32_t *maxval) {
    const std::string damaged = "the PAM picture's header is damaged: ";
    uint32_t depth = 0;
    std::string type;
    bool seen[4] = {};
    for (;;) {
        std::string line;
        int c = std::getc(in->file);
        for (; c != '\n' && c != EOF; c = std::getc(in->file)) {
            if (line.size() == 4096) return in->Fail(FLT_ERR_FORMAT, damaged + "a line is too long");
            line += char(c);
        }
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') {
            if (c == EOF) return in->Fail(FLT_ERR_FORMAT, damaged + "it has no ENDHDR line");
            continue;
        }
        const size_t end = line.find_first_of(" \t\r", start);
        const std::string keyword = line.substr(start, end - start);
        std::string value;
        if (end != std::string::npos) {
            const size_t from = line.find_first_not_of(" \t\r", end);
            const size_t to = line.find_last_not_of(" \t\r");
            if (from != std::string::npos) value = line.substr(from, to + 1 - from);
        }
        if (keyword == "ENDHDR") break;
        if (c == EOF) return in->Fail(FLT_ERR_FORMAT, damaged + "it has no ENDHDR line");
        if (keyword == "TUPLTYPE") {
            type += (type.empty() ? "" : " ") + value;
            continue;
        }
        const struct {
            const char *name;
            uint32_t limit;
            uint32_t *to;
        } numbers[] = {{"WIDTH", INT32_MAX, width},
                       {"HEIGHT", INT32_MAX, height},
                       {"DEPTH", 4096, &depth},
                       {"MAXVAL", 65535, maxval}};
        bool known = false;
        for (size_t i = 0; i < 4; ++i) {
            if (keyword != numbers[i].name) continue;
            const std::optional<int32_t> n = ParseInt32(value);
            if (!n || *n < 1 || uint32_t(*n) > numbers[i].limit || value[0] == '+')
                return in->Fail(FLT_ERR_FORMAT, damaged + keyword + " '" + value +
                                                    "' is no number from 1 to " +
                                                    std::to_string(numbers[i].limit));
            *numbers[i].to = uint32_t(*n);
            seen[i] = known = true;
        }
        if (!known)
            return in->Fail(FLT_ERR_FORMAT, damaged + "it holds the unknown keyword '" + keyword + "'");
    }
    if (!seen[0] || !seen[1] || !seen[2] || !seen[3])
        return in->Fail(FLT_ERR_FORMAT,
                        damaged + "it needs WIDTH, HEIGHT, DEPTH and MAXVAL before ENDHDR");
    // Without a tuple type, the depth says what the samples are.
    if (type.empty()) type = depth == 1 ? "GRAYSCALE" : depth == 2 ? "GRAYSCALE_ALPHA"
                             : depth == 3 ? "RGB" : depth == 4 ? "RGB_ALPHA" : "";
    const struct {
        const char *type;
        uint32_t depth;
        bool grey, alpha;
    } kinds[] = {{"GRAYSCALE", 1, true, false},     {"BLACKANDWHITE", 1, true, false},
                 {"RGB", 3, false, false},          {"GRAYSCALE_ALPHA", 2, true, true},
                 {"BLACKANDWHITE_ALPHA", 2, true, true}, {"RGB_ALPHA", 4, false, true}};
    for (const auto &kind : kinds) {
        if (type != kind.type) continue;
        if (depth != kind.depth)
            return in->Fail(FLT_ERR_FORMAT, damaged + "its tuple type " + type + " has " +
                                                std::to_string(kind.depth) +
                                                " samples per pixel, but its DEPTH is " +
                                                std::to_string(depth));
        in->grey = kind.grey;
        in->alpha = kind.alpha;
        return true;
    }
    return in->Fail(FLT_ERR_NOT_SUPPORTED,
                    "the PAM picture's tuple type is '" + type + "' (DEPTH " +
                        std::to_string(depth) +
                        "), and encode takes GRAYSCALE, RGB and BLACKANDWHITE, with or without "
                        "_ALPHA");
}

bool OpenPnm(PnmReader *in, char kind) {
    in->plain = kind == '1' || kind == '2' || kind == '3';
    in->grey = kind == '2' || kind == '5';
    in->bilevel = kind == '1' || kind == '4';
    uint32_t width = 0, height = 0, maxval = 1;
    in->name = kind == '7' ? "PAM picture" : in->bilevel ? "PBM picture"
               : in->grey  ? "PGM picture" : "PPM picture";
    if (kind == '7') {
        if (!ReadPamHeader(in, &width, &height, &maxval)) return false;
    } else if (!ReadNumber(in->file, INT32_MAX, &width) ||
               !ReadNumber(in->file, INT32_MAX, &height) ||
               (!in->bilevel && (!ReadNumber(in->file, 65535, &maxval) || maxval == 0))) {
        return in->Fail(FLT_ERR_FORMAT,
                    std::string("the ") + in->name +
                        (in->bilevel ? "'s header is damaged: it needs a width and a height"
                                     : "'s header is damaged: it needs a width, a height and a "
                                       "maxval from 1 to 65535"));
    }
    in->width = int32_t(width);
    in->height = int32_t(height);
    in->maxval = maxval;
    if (!in->CheckSize()) return false;
    in->form = PixelForm::kRgb;
    if (in->bilevel) {
        // The page's colour numbers are PBM's bits: 0 white, 1 black.
        in->form = PixelForm::kColourNumbers;
        in->palette = {PaletteEntry{255, 255, 255, 0}, PaletteEntry{0, 0, 0, 0}};
        in->opacity.assign(2, 255);
    }
    in->sampleBytes = maxval > 255 ? 2 : 1;
    BuildScale(in);
    if (!in->plain) {
        in->raw.assign(in->bilevel ? (size_t(in->width) + 7) / 8
                                   : size_t(in->width) * Channels(in) * size_t(in->sampleBytes),
                       0);
        // The rows come from the file's descriptor, a large block a read.
        const long at = std::ftell(in->file);
        if (at >= 0 && lseek(fileno(in->file), off_t(at), SEEK_SET) == off_t(at))
            in->rowsAt = at;
    }
    return true;
}

// Reads the next rows of the picture into the other block, as many as it
// holds: false when the file has none left or a read fails (readError
// then says why). The block given out before is left as it is, so that
// its last row stays where the caller has it.
bool FillBlock(PnmReader *in) {
    const size_t size = in->raw.size();
    const size_t perBlock = std::max<size_t>(1, PnmReader::kBlockBytes / size);
    in->current ^= 1;
    std::vector<uint8_t> &block = in->blocks[in->current];
    if (block.empty()) block.resize(perBlock * size);
    const size_t want = std::min(perBlock, size_t(in->height - in->rowsRead)) * size;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fileno(in->file), block.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            in->readError = errno;
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    in->blockRows = got / size;
    in->blockNext = 0;
    return in->blockRows > 0;
}

// The next binary row as the file holds it (raw.size() bytes): where it
// lies in a block, or read by the stream into to. nullptr when the file
// ends first or a read fails (readError or the stream's error then says
// which).
const uint8_t *RawRow(PnmReader *in, uint8_t *to) {
    const size_t size = in->raw.size();
    if (in->rowsAt < 0) return std::fread(to, 1, size, in->file) == size ? to : nullptr;
    if (in->blockNext == in->blockRows && !FillBlock(in)) return nullptr;
    const uint8_t *row = in->blocks[in->current].data() + in->blockNext * size;
    ++in->blockNext;
    in->rowsAt += int64_t(size);
    return row;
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

// The value of sample i of a binary row.
inline uint32_t RawSample(const PnmReader *in, const uint8_t *raw, size_t i) {
    return in->sampleBytes == 1 ? raw[i] : uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1];
}

// A PAM row with alpha: opaque pixels as they stand, others refused or,
// with flatten, composited onto black.
bool ReadAlphaRow(PnmReader *in, uint8_t *out) {
    const uint8_t *raw = RawRow(in, in->raw.data());
    if (raw == nullptr) return in->FailRead(in->name);
    const size_t colours = in->grey ? 1 : 3;
    const uint64_t maxval = in->maxval;
    for (size_t x = 0; x < size_t(in->width); ++x) {
        const size_t first = x * (colours + 1);
        const uint32_t alpha = RawSample(in, raw, first + colours);
        if (alpha > maxval) return FailSample(in, alpha, int32_t(x));
        if (alpha != maxval && !in->flatten) {
            return in->Fail(FLT_ERR_NOT_SUPPORTED,
                            "the PAM picture's " + PixelAt(int32_t(x), in->rowsRead) +
                                " is not fully opaque (alpha " + std::to_string(alpha) + " of " +
                                std::to_string(maxval) +
                                "), and an ILBM page written here has no transparency: give "
                                "--flatten to composite the picture onto black");
        }
        for (size_t c = 0; c < colours; ++c) {
            const uint32_t value = RawSample(in, raw, first + c);
            uint8_t sample = 0;
            if (alpha == maxval) {
                if (!ScaleSample(in, value, x * colours + c, &sample)) return false;
            } else if (value > maxval) {
                return FailSample(in, value, int32_t(x));
            } else {
                const uint64_t whole = maxval * maxval;
                sample = uint8_t((uint64_t(value) * alpha * 255 + whole / 2) / whole);
            }
            if (in->grey) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = sample;
            } else {
                out[3 * x + c] = sample;
            }
        }
    }
    return true;
}

// A PBM row: one colour number, 0 or 1, per pixel.
bool ReadBitRow(PnmReader *in, uint8_t *out) {
    if (in->plain) {
        for (int32_t x = 0; x < in->width; ++x) {
            const int c = NextSignificant(in->file);
            if (c == '0' || c == '1') {
                out[x] = uint8_t(c - '0');
                continue;
            }
            if (c == EOF) return in->FailRead(in->name);
            return in->Fail(FLT_ERR_FORMAT, "the PBM picture is damaged: row " +
                                                std::to_string(in->rowsRead) +
                                                " holds something other than 0 and 1");
        }
        return true;
    }
    const uint8_t *raw = RawRow(in, in->raw.data());
    if (raw == nullptr) return in->FailRead(in->name);
    for (int32_t x = 0; x < in->width; ++x) out[x] = (raw[size_t(x) / 8] >> (7 - x % 8)) & 1;
    return true;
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

// The next row: where the file's block holds it, for a PPM row of maxval
// 255, which is the row itself; else in out. nullptr with the failure set.
const uint8_t *PnmRowAt(PnmReader *in, uint8_t *out) {
    const auto done = [out](bool ok) { return ok ? out : nullptr; };
    if (in->bilevel) return done(ReadBitRow(in, out));
    if (in->alpha) return done(ReadAlphaRow(in, out));
    const char *name = in->name;
    if (in->plain) return done(ReadPlainPnmRow(in, out, name));
    const bool asStored = !in->grey && in->sampleBytes == 1 && in->scale.empty();
    const uint8_t *raw = RawRow(in, asStored ? out : in->raw.data());
    if (raw == nullptr) {
        in->FailRead(name);
        return nullptr;
    }
    if (asStored) return raw;
    const size_t size = in->raw.size();
    if (in->sampleBytes == 1) {
        const auto samples = size;
        if (in->scale.empty()) {
            for (size_t i = 0; i < samples; ++i) PutSample(in, i, raw[i], out);
            return out;
        }
        for (size_t i = 0; i < samples; ++i) {
            uint8_t sample = 0;
            if (!ScaleSample(in, raw[i], i, &sample)) return nullptr;
            PutSample(in, i, sample, out);
        }
        return out;
    }
    const size_t samples = size / 2;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t sample = 0;
        if (!ScaleSample(in, uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1], i, &sample))
            return nullptr;
        PutSample(in, i, sample, out);
    }
    return out;
}

// Whether the rows not read yet are all in the file, known without reading
// them: for a binary PNM picture whose samples need no check (one byte
// each, maxval 255), by the size of a regular file.
bool AllRowsThere(PnmReader *in) {
    if (in->plain || in->alpha || in->sampleBytes != 1 || !in->scale.empty()) return false;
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

bool PnmReader::ReadNextRow(uint8_t *out) {
    const uint8_t *row = PnmRowAt(this, out);
    if (row != nullptr && row != out)
        std::memcpy(out, row, size_t(width) * (form == PixelForm::kColourNumbers ? 1 : 3));
    return row != nullptr;
}

const uint8_t *PnmReader::NextRowAt(uint8_t *scratch) { return PnmRowAt(this, scratch); }

bool PnmReader::RestIsThere() { return AllRowsThere(this); }

std::unique_ptr<PictureReader> NewPnmReader() { return std::make_unique<PnmReader>(); }

}  // namespace ilbmcli
