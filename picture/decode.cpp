// decode.cpp - a page row by row: the stored rows (plane rows, chunky rows
// or the pieces' direct colour rows), their colours, and the layout the
// host asked for.
//
//   stored row  ->  colour numbers / HAM codes / samples  ->  output row
//   (BODY, ABIT,    PlanesToBytes, HamCodesToRgbRow,         indices, or RGB(A)
//    VDAT, ...)     PlanesToChannels, PlanesToRgb            of 8 or 16 bits
//                   (ilbm/format/kernels.h)
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ilbm/format/kernels.h"
#include "page_model.h"
#include "picture_pieces.h"

namespace picture {
namespace {

// Bytes kept ahead of a stream's rows: reads are this size at least.
constexpr size_t kStreamBlock = 64 * 1024;

// The bytes of a stored stream, read ahead in blocks with pread. Bounded by
// the file's end, not by the chunk's size: the module reads a page's rows
// on from its BODY as far as the file goes, and so does this.
class Stream {
public:
    Stream(int fd, uint64_t start, uint64_t end) : fd_(fd), next_(start), end_(end) {}

    // Makes at least want bytes available (fewer at the end of the file);
    // false on a read error.
    bool Fill(size_t want) {
        if (filled_ - used_ >= want || next_ >= end_) return true;
        if (used_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + used_, filled_ - used_);
            filled_ -= used_;
            used_ = 0;
        }
        // Room for a block, or for what is left of the stream when that is
        // less: each page of the buffer costs a fault when first touched.
        const size_t block = size_t(std::min<uint64_t>(kStreamBlock, filled_ + (end_ - next_)));
        const size_t size = std::max(block, 2 * want);
        if (buffer_.size() < size) buffer_.resize(size);
        while (filled_ < want && next_ < end_) {
            const size_t room = buffer_.size() - filled_;
            const size_t count = size_t(std::min<uint64_t>(room, end_ - next_));
            const int64_t got = ReadSome(fd_, next_, buffer_.data() + filled_, count);
            if (got < 0) return false;
            if (got == 0) {
                end_ = next_;  // the file is shorter than it was
                break;
            }
            filled_ += size_t(got);
            next_ += uint64_t(got);
        }
        return true;
    }
    const uint8_t *Data() const { return buffer_.data() + used_; }
    size_t Available() const { return filled_ - used_; }
    void Consume(size_t n) { used_ += n; }

private:
    int fd_;
    uint64_t next_;
    uint64_t end_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0;
    size_t used_ = 0;
};

// One stored row of `count` bytes from a stream, raw or ByteRun1, as the
// module reads it: a ByteRun1 row sees at most readAhead bytes.
int32_t StreamRow(Stream &stream, bool byteRun1, int32_t readAhead, uint8_t *out,
                  int32_t count, int32_t *damage) {
    if (count == 0) return FLT_SUCCESS;
    const size_t want = byteRun1 ? size_t(readAhead) : size_t(count);
    if (!stream.Fill(want)) return *damage = FLT_ERR_READ;
    if (!byteRun1) {
        if (stream.Available() < size_t(count)) return *damage = FLT_ERR_NO_DATA;
        std::memcpy(out, stream.Data(), size_t(count));
        stream.Consume(size_t(count));
        return FLT_SUCCESS;
    }
    const int32_t n = int32_t(std::min(stream.Available(), want));
    if (n == 0) return *damage = FLT_ERR_NO_DATA;
    const RunExpansion runs = ExpandByteRun1(stream.Data(), n, out, count);
    if (runs.stop == RunStop::InputEnded) return *damage = FLT_ERR_DATA_OVERRUN;
    if (runs.stop == RunStop::Overshoot) return *damage = FLT_ERR_FORMAT;
    stream.Consume(size_t(runs.consumed));
    return FLT_SUCCESS;
}

// The work of one decode: buffers sized once for the page.
struct Decoder {
    int fd;
    const PageModel &m;
    const IlbmPictureInfo &info;
    int32_t width;

    std::vector<uint8_t> stored;     // one stored row: plane rows or chunky bytes
    std::vector<uint8_t> zeroPlane;  // a plane row of zeros, for planes a page lacks
    std::vector<uint8_t> numbers;    // colour numbers or HAM codes, a byte a pixel
    std::vector<uint8_t> maskBits;   // 0 or 1 a pixel
    std::vector<uint8_t> rgb;        // HAM colours, 3 bytes a pixel
    std::vector<uint16_t> samples;   // direct colour, 4 samples a pixel
    std::vector<uint8_t> out;        // the output row
    IlbmColour rowPalette[256];
    PaletteEntry rowHamPalette[256];
    // Whole planes (ACBM): a block of the rows of each plane, read at once.
    struct PlaneRows {
        std::vector<uint8_t> bytes;
        int32_t first = 0;  // the rows first .. first + count - 1 of the plane
        int32_t count = 0;
    };
    std::vector<PlaneRows> planeRows;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<LinePaletteRows> lines;
    std::unique_ptr<PieceRows> pieces;

    // Rows that go straight into the output row, without a pass of their own:
    // colour numbers of the indexed layout, HAM colours and 8-bit direct
    // colour (of planes, or of the pieces: RGB8, RGBN, DEEP of 8-bit
    // elements) shown as 8-bit RGB without a mask.
    bool numbersOut = false;
    bool packedOut = false;  // colour numbers packed to info.bitsPerChannel bits a pixel
    bool hamOut = false;
    bool directOut = false;
    bool pieceOut = false;  // 8-bit direct colour of the pieces (Row8)
    bool rgbOut = false;    // colour numbers shown as 8-bit RGB: their colours

    Decoder(int f, const PageModel &model)
        : fd(f), m(model), info(model.info), width(model.info.width) {
        const bool plain8 = info.bitsPerChannel == 8 && !m.maskShown;
        numbersOut = info.layout == ILBM_LAYOUT_INDEXED;
        packedOut = info.layout == ILBM_LAYOUT_PACKED;
        hamOut = m.colours == Colours::Ham && plain8 && info.channels == 3;
        rgbOut = m.colours == Colours::Indexed && !numbersOut && !packedOut &&
                 info.bitsPerChannel == 8 && info.channels == 3;
        directOut = m.colours == Colours::Direct && m.sampleBits == 8 && plain8 &&
                    (m.storage == Storage::Interleaved || m.storage == Storage::WholePlanes) &&
                    info.channels == (m.storedAlphaShown ? 4 : 3) &&
                    (info.channels == 3 || m.storedAlpha);
    }

    int32_t StoredRowBytes() const {
        if (m.storage == Storage::Chunky) return (width + 1) & ~1;
        return (m.storedPlanes + (m.maskPlane ? 1 : 0)) * m.planeBytes;
    }

    int32_t Begin() {
        const size_t w = size_t(width);
        stored.assign(size_t(StoredRowBytes()), 0);
        zeroPlane.assign(size_t(m.planeBytes), 0);
        numbers.assign(w + 16, 0);
        maskBits.assign(w + 16, 1);
        out.assign(size_t(info.rowBytes), 0);
        std::memcpy(rowPalette, m.palette, sizeof rowPalette);
        std::memcpy(rowHamPalette, m.hamPalette, sizeof rowHamPalette);
        if (m.colours == Colours::Ham) rgb.assign(3 * w, 0);
        if (m.colours == Colours::Direct) samples.assign(4 * w, 0);
        const uint64_t bodyStart = m.chunks.body.offset;
        if (m.storage == Storage::Interleaved || m.storage == Storage::Chunky)
            stream = std::make_unique<Stream>(fd, bodyStart, m.shape.fileLength);
        if (m.linePalettes) {
            const int32_t result = OpenLinePalettes(fd, m, &lines);
            if (result != FLT_SUCCESS) return result;
        }
        if (m.storage == Storage::Rgbn || m.storage == Storage::Deep ||
            m.storage == Storage::Vertical) {
            const int32_t result = OpenPieceRows(fd, m, &pieces);
            if (result != FLT_SUCCESS) return result;
            pieceOut = m.colours == Colours::Direct && pieces->Gives8Bit() &&
                       info.bitsPerChannel == 8 && !m.maskShown &&
                       info.channels == (m.storedAlphaShown ? 4 : 3);
        }
        return FLT_SUCCESS;
    }

    // The stored row y into `stored` (or samples); FLT_SUCCESS, or a damage
    // code in *damage.
    int32_t ReadStored(int32_t y, int32_t *damage) {
        switch (m.storage) {
            case Storage::Interleaved:
            case Storage::Chunky:
                return StreamRow(*stream, m.byteRun1, m.storage == Storage::Chunky
                                                         ? 2 * int32_t(stored.size()) + 5
                                                         : m.readAhead,
                                 stored.data(), int32_t(stored.size()), damage);
            case Storage::WholePlanes: {
                // Plane p of row y lies at (p x height + y) plane rows.
                const int32_t planes = m.storedPlanes + (m.maskPlane ? 1 : 0);
                for (int32_t p = 0; p < planes; ++p) {
                    const uint64_t at =
                        (uint64_t(p) * uint64_t(info.height) + uint64_t(y)) * uint64_t(m.planeBytes);
                    if (at + uint64_t(m.planeBytes) > m.chunks.body.size) return *damage = FLT_ERR_NO_DATA;
                    uint8_t *to = stored.data() + size_t(p) * size_t(m.planeBytes);
                    if (const uint8_t *held = HeldPlaneRow(p, y, at)) {
                        std::memcpy(to, held, size_t(m.planeBytes));
                        continue;
                    }
                    const int64_t got =
                        ReadSome(fd, m.chunks.body.offset + at, to, size_t(m.planeBytes));
                    if (got < 0) return *damage = FLT_ERR_READ;
                    if (got != m.planeBytes) return *damage = FLT_ERR_NO_DATA;
                }
                return FLT_SUCCESS;
            }
            case Storage::Vertical:
                return Piece(pieces->Row(y, nullptr, stored.data()), damage);
            case Storage::Rgbn:
            case Storage::Deep:
                if (pieceOut) return Piece(pieces->Row8(y, out.data(), info.channels), damage);
                return Piece(pieces->Row(y, samples.data(), nullptr), damage);
        }
        return *damage = FLT_ERR_FORMAT;
    }

    // Row y of whole plane p, at byte `at` of the BODY, from the block of
    // the plane's rows read ahead: the next rows of the plane as far as the
    // BODY holds them, in one read of kStreamBlock bytes or more. Null when
    // the block read fails or stops short of the row; the caller then reads
    // the row alone, so that damage shows at the row it hits.
    const uint8_t *HeldPlaneRow(int32_t p, int32_t y, uint64_t at) {
        if (planeRows.empty()) planeRows.resize(size_t(m.storedPlanes + (m.maskPlane ? 1 : 0)));
        PlaneRows &held = planeRows[size_t(p)];
        const size_t rowBytes = size_t(m.planeBytes);
        if (rowBytes == 0) return nullptr;
        if (y < held.first || y >= held.first + held.count) {
            const uint64_t inBody = (m.chunks.body.size - at) / rowBytes;
            const int64_t rows = std::min<int64_t>(
                {int64_t(std::max<size_t>(1, kStreamBlock / rowBytes)), info.height - y, int64_t(inBody)});
            held.bytes.resize(size_t(rows) * rowBytes);
            const int64_t got = ReadSome(fd, m.chunks.body.offset + at, held.bytes.data(), held.bytes.size());
            held.first = y;
            held.count = got < 0 ? 0 : int32_t(uint64_t(got) / rowBytes);
            if (held.count == 0) return nullptr;
        }
        return held.bytes.data() + size_t(y - held.first) * rowBytes;
    }

    static int32_t Piece(int32_t result, int32_t *damage) {
        if (result != FLT_SUCCESS) *damage = result;
        return result;
    }

    const uint8_t *Plane(int32_t p) const {
        return p < m.storedPlanes ? stored.data() + size_t(p) * size_t(m.planeBytes)
                                  : zeroPlane.data();
    }

    // Colour numbers a byte a pixel from the page's plane rows (a page of
    // no planes gives zeros), without packing them to the plane count first.
    void Numbers(uint8_t *to) {
        const int32_t planes = std::clamp<int32_t>(m.storedPlanes, 1, 8);
        const uint8_t *rows[8];
        for (int32_t p = 0; p < planes; ++p) rows[p] = Plane(p);
        PlanesToBytes(rows, planes, m.planeBytes, to, width);
    }

    // The colours of the row's colour numbers, 3 bytes a pixel, straight
    // from the plane rows or the chunky bytes into the output row.
    void ColoursOut() {
        static_assert(sizeof(IlbmColour) == 4, "a colour is red, green, blue, alpha");
        const auto *colours = reinterpret_cast<const uint8_t(*)[4]>(rowPalette);
        if (m.storage == Storage::Chunky) {
            NumbersToRgb(stored.data(), width, colours, out.data());
            return;
        }
        const int32_t planes = std::clamp<int32_t>(m.storedPlanes, 1, 8);
        const uint8_t *rows[8];
        for (int32_t p = 0; p < planes; ++p) rows[p] = Plane(p);
        PlanesToRgb(rows, planes, m.planeBytes, colours, out.data(), width);
    }

    // 8-bit direct colour straight into the output row: each group of 8
    // planes is one channel.
    void DirectOut() {
        const uint8_t *rows[32];
        for (int32_t p = 0; p < 8 * info.channels; ++p) rows[p] = Plane(p);
        PlanesToChannels(rows, info.channels, m.planeBytes, out.data(), width);
    }

    void MaskBits() {
        const uint8_t *rows[1] = {stored.data() + size_t(m.storedPlanes) * size_t(m.planeBytes)};
        PlanesToBytes(rows, 1, m.planeBytes, maskBits.data(), width);
    }

    // Direct colour samples of 8 or 16 bits from groups of 8 planes: group g
    // holds bits 8g .. 8g + 7 of the pixel, red first, low bits first.
    void DirectSamples() {
        const int32_t bytesPerSample = m.sampleBits / 8;
        const int32_t channels = m.storedPlanes / m.sampleBits;
        uint8_t *bytes = numbers.data();
        std::fill(samples.begin(), samples.end(), uint16_t(m.sampleBits == 16 ? 65535 : 255));
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t b = 0; b < bytesPerSample; ++b) {
                const uint8_t *rows[8];
                const int32_t first = (c * bytesPerSample + b) * 8;
                for (int32_t p = 0; p < 8; ++p) rows[p] = Plane(first + p);
                PlanesToPacked(rows, 8, m.planeBytes, bytes, width);
                for (int32_t x = 0; x < width; ++x) {
                    uint16_t &s = samples[size_t(4 * x + c)];
                    s = b == 0 ? bytes[x] : uint16_t(s | bytes[x] << 8);
                }
            }
        }
    }

    // The output row from what the stored row gave.
    void Output() {
        const int32_t channels = info.channels;
        const bool wide = info.bitsPerChannel == 16;
        if (width == 0) return;  // a page without columns: rows of no bytes
        if (info.layout == ILBM_LAYOUT_INDEXED) {
            if (!numbersOut) std::memcpy(out.data(), numbers.data(), size_t(width));
            return;
        }
        if (packedOut) {
            PackNumbers(numbers.data(), width, info.bitsPerChannel, out.data());
            return;
        }
        auto put = [&](int32_t x, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool sixteen) {
            // Samples are 8-bit unless sixteen; scaled to the output's bits.
            auto scale = [&](uint32_t v) -> uint32_t {
                if (sixteen == wide) return v;
                return wide ? v * 257u : (v * 255u + 32767u) / 65535u;
            };
            const uint32_t s[4] = {scale(r), scale(g), scale(b), scale(a)};
            if (wide) {
                auto *o = reinterpret_cast<uint16_t *>(out.data()) + size_t(x) * size_t(channels);
                for (int32_t c = 0; c < channels; ++c) o[c] = uint16_t(s[c]);
            } else {
                uint8_t *o = out.data() + size_t(x) * size_t(channels);
                for (int32_t c = 0; c < channels; ++c) o[c] = uint8_t(s[c]);
            }
        };
        const bool mask = m.maskShown;
        switch (m.colours) {
            case Colours::Indexed:
                if (!wide && channels == 3) {
                    NumbersToRgb(numbers.data(), width,
                                 reinterpret_cast<const uint8_t(*)[4]>(rowPalette), out.data());
                    return;
                }
                for (int32_t x = 0; x < width; ++x) {
                    const IlbmColour &c = rowPalette[numbers[size_t(x)]];
                    const uint32_t a = mask && maskBits[size_t(x)] == 0 ? 0 : c.alpha;
                    put(x, c.red, c.green, c.blue, a, false);
                }
                return;
            case Colours::Ham:
                if (hamOut) return;  // HamCodesToRgbRow wrote the output row
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t *c = rgb.data() + 3 * size_t(x);
                    put(x, c[0], c[1], c[2], mask && maskBits[size_t(x)] == 0 ? 0 : 255, false);
                }
                return;
            case Colours::Direct: {
                if (directOut || pieceOut) return;
                const bool sixteen = m.sampleBits == 16;
                const uint32_t opaque = sixteen ? 65535u : 255u;
                for (int32_t x = 0; x < width; ++x) {
                    const uint16_t *s = samples.data() + 4 * size_t(x);
                    uint32_t a = m.storedAlphaShown ? s[3] : opaque;
                    if (mask && maskBits[size_t(x)] == 0) a = 0;
                    put(x, s[0], s[1], s[2], a, sixteen);
                }
                return;
            }
        }
    }

    // Row y decoded into `out`; FLT_SUCCESS or the damage.
    int32_t Row(int32_t y, int32_t *damage) {
        if (ReadStored(y, damage) != FLT_SUCCESS) return *damage;
        if (width == 0) return FLT_SUCCESS;  // rows of no bytes
        if (lines) {
            lines->Row(y, rowPalette);
            if (m.colours == Colours::Ham) {
                for (int32_t i = 0; i < 256; ++i)
                    rowHamPalette[i] = PaletteEntry{rowPalette[i].blue, rowPalette[i].green,
                                                    rowPalette[i].red, 0};
            }
        }
        if (m.maskShown && m.storage != Storage::Chunky) MaskBits();
        switch (m.colours) {
            case Colours::Indexed:
                if (rgbOut) {
                    ColoursOut();
                    return FLT_SUCCESS;
                }
                if (packedOut && info.bitsPerChannel == 1 && m.storedPlanes <= 1 &&
                    m.storage != Storage::Chunky) {
                    // One plane is its row of 1-bit colour numbers already.
                    const size_t bytes = out.size();
                    std::memcpy(out.data(), Plane(0), bytes);
                    if (width % 8 != 0) out[bytes - 1] &= uint8_t(0xFF00u >> (width % 8));
                    return FLT_SUCCESS;
                }
                if (m.storage != Storage::Chunky)
                    Numbers(numbersOut ? out.data() : numbers.data());
                else if (width > 0)
                    std::memcpy(numbersOut ? out.data() : numbers.data(), stored.data(), size_t(width));
                break;
            case Colours::Ham: {
                // Codes of 6 or 8 planes, one a byte, the planes a page lacks zero.
                const uint8_t *rows[8];
                for (int32_t p = 0; p < 8; ++p) rows[p] = Plane(p);
                PlanesToBytes(rows, m.hamRules, m.planeBytes, numbers.data(), width);
                HamCodesToRgbRow(m.hamModify, numbers.data(), m.hamRules, width, rowHamPalette,
                                 m.registerCount, hamOut ? out.data() : rgb.data());
                break;
            }
            case Colours::Direct:
                if (directOut)
                    DirectOut();
                else if (m.storage == Storage::Interleaved || m.storage == Storage::WholePlanes)
                    DirectSamples();
                break;
        }
        Output();
        return FLT_SUCCESS;
    }

    // The row of colour 0 (transparent where the output has alpha) that
    // stands for rows the data could not give.
    void FillRow() {
        if (numbersOut || packedOut || directOut || pieceOut) {  // colour 0, or black with alpha 0
            std::fill(out.begin(), out.end(), uint8_t(0));
            return;
        }
        if (hamOut) {
            const IlbmColour c = m.palette[0];
            for (int32_t x = 0; x < width; ++x) {
                out[3 * size_t(x)] = c.red;
                out[3 * size_t(x) + 1] = c.green;
                out[3 * size_t(x) + 2] = c.blue;
            }
            return;
        }
        std::fill(numbers.begin(), numbers.end(), uint8_t(0));
        std::fill(maskBits.begin(), maskBits.end(), uint8_t(0));
        std::fill(rgb.begin(), rgb.end(), uint8_t(0));
        if (m.colours == Colours::Ham) {
            const IlbmColour c = m.palette[0];
            for (int32_t x = 0; x < width; ++x) {
                rgb[3 * size_t(x)] = c.red;
                rgb[3 * size_t(x) + 1] = c.green;
                rgb[3 * size_t(x) + 2] = c.blue;
            }
        }
        std::fill(samples.begin(), samples.end(), uint16_t(0));
        std::memcpy(rowPalette, m.palette, sizeof rowPalette);
        const bool keepMask = m.maskShown;
        Output();
        if (info.hasAlpha && !keepMask && !numbersOut && !packedOut) {
            const int32_t step = info.channels * info.bitsPerChannel / 8;
            const int32_t alphaBytes = info.bitsPerChannel / 8;
            for (int32_t x = 0; x < width; ++x)
                std::memset(out.data() + size_t(x) * size_t(step) + size_t(step - alphaBytes), 0,
                            size_t(alphaBytes));
        }
    }
};

}  // namespace

int32_t DecodePage(int fd, const PageModel &model, const IlbmPictureOptions &options,
                   IlbmRowCallback rowCallback, void *userData, IlbmDecodeReport *report) {
    *report = IlbmDecodeReport{0, -1, FLT_SUCCESS};
    Decoder decoder(fd, model);
    int32_t result = decoder.Begin();
    if (result != FLT_SUCCESS) return result;
    const int32_t height = model.info.height;
    bool damaged = false;
    for (int32_t y = 0; y < height; ++y) {
        if (!damaged) {
            int32_t damage = FLT_SUCCESS;
            if (decoder.Row(y, &damage) != FLT_SUCCESS) {
                report->damagedRow = y;
                report->damage = damage;
                if (!options.partial) return damage == FLT_ERR_READ ? FLT_ERR_READ : FLT_ERR_FORMAT;
                damaged = true;
                decoder.FillRow();
            }
        }
        result = rowCallback(userData, y, decoder.out.data(), int32_t(decoder.out.size()));
        if (result != FLT_SUCCESS) return result;
        ++report->rowsDelivered;
    }
    return damaged ? ILBM_PICTURE_DAMAGED : FLT_SUCCESS;
}

}  // namespace picture
