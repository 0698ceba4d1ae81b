// picture_pieces.cpp - the page model and the decoder on the format pieces:
// their chunks read from the file, their results handed on.
#include "picture_pieces.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "cycling.h"
#include "deep.h"
#include "line_palettes.h"
#include "picture_ids.h"
#include "rgbn.h"
#include "vertical.h"

namespace picture {
namespace {

// Bytes of a chunk read at a time by the pieces fed in blocks.
constexpr size_t kFeedBlock = 64 * 1024;

// The data of a chunk, as far as the file holds it; empty on a read error
// (*ok false).
std::vector<uint8_t> ChunkData(int fd, const ChunkRef &ref, uint64_t fileLength, bool *ok) {
    *ok = true;
    if (!ref.present || ref.offset >= fileLength) return {};
    const uint64_t size = std::min<uint64_t>(ref.size, fileLength - ref.offset);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const int64_t got = ReadSome(fd, ref.offset, data.data(), data.size());
    if (got < 0) {
        *ok = false;
        return {};
    }
    data.resize(size_t(got));
    return data;
}

// The chunk of per-line palettes a page shows, if any.
const ChunkRef *LineChunk(const PageChunks &c, uint32_t *id) {
    const struct {
        const ChunkRef *ref;
        uint32_t id;
    } order[] = {{&c.pchg, ID_PCHG}, {&c.sham, ID_SHAM}, {&c.ctbl, ID_CTBL}, {&c.beam, ID_BEAM}};
    for (const auto &o : order) {
        if (o.ref->present) {
            *id = o.id;
            return o.ref;
        }
    }
    return nullptr;
}

uint32_t FeatureOf(uint32_t id) {
    switch (id) {
        case ID_SHAM: return ILBM_FEATURE_SHAM;
        case ID_PCHG: return ILBM_FEATURE_PCHG;
        case ID_CTBL: return ILBM_FEATURE_CTBL;
        default: return ILBM_FEATURE_BEAM;
    }
}

int32_t ParseLines(int fd, const PageModel &m, LinePalettes *lp, uint32_t *id) {
    const ChunkRef *ref = LineChunk(m.chunks, id);
    if (ref == nullptr) return FLT_ERR_NOT_SUPPORTED;
    bool ok = false;
    const std::vector<uint8_t> data = ChunkData(fd, *ref, m.shape.fileLength, &ok);
    if (!ok) return FLT_ERR_READ;
    if (data.size() > size_t(INT32_MAX)) return FLT_ERR_FORMAT;
    return ParseLinePalettes(*id, data.data(), int32_t(data.size()), m.info.height,
                             m.info.hasDisplayMode ? m.info.displayMode : 0, lp);
}

class LineRows : public LinePaletteRows {
public:
    explicit LineRows(const PageModel &m) : m_(m) {
        std::memcpy(registers_, m.registers, sizeof registers_);
    }
    LinePalettes lines;

    void Row(int32_t y, IlbmColour *palette) override {
        const int32_t count = m_.registerCount;
        if (y == 0) LinePalettesBegin(lines, registers_, count);
        LinePalettesRow(lines, y, registers_, count);
        ShowRegisters(m_, registers_, palette);
    }

private:
    const PageModel &m_;
    IlbmColour registers_[256];
};

// A chunk's data fed to a piece a block at a time.
class Feed {
public:
    Feed(int fd, const ChunkRef &ref, uint64_t fileLength)
        : fd_(fd), next_(ref.offset),
          end_(ref.offset >= fileLength ? ref.offset
                                        : ref.offset + std::min<uint64_t>(ref.size, fileLength - ref.offset)) {}

    // Calls step(bytes, n, &consumed) until it returns something other than
    // FLT_ERR_DATA_OVERRUN or the data ends (then FLT_ERR_DATA_OVERRUN). The
    // first call of a row may get no bytes: a run can carry it.
    template <typename Step>
    int32_t Run(Step &&step) {
        if (buffer_.empty()) buffer_.resize(kFeedBlock);
        for (;;) {
            int32_t consumed = 0;
            const int32_t result = step(buffer_.data() + used_, int32_t(filled_ - used_), &consumed);
            used_ += size_t(consumed);
            if (result != FLT_ERR_DATA_OVERRUN) return result;
            if (used_ < filled_) continue;
            if (next_ >= end_) return FLT_ERR_DATA_OVERRUN;
            const size_t count = size_t(std::min<uint64_t>(kFeedBlock, end_ - next_));
            const int64_t got = ReadSome(fd_, next_, buffer_.data(), count);
            if (got < 0) return FLT_ERR_READ;
            if (got == 0) return FLT_ERR_DATA_OVERRUN;
            next_ += uint64_t(got);
            filled_ = size_t(got);
            used_ = 0;
        }
    }

private:
    int fd_;
    uint64_t next_, end_;
    std::vector<uint8_t> buffer_;
    size_t filled_ = 0, used_ = 0;
};

class RgbnRows : public PieceRows {
public:
    RgbnRows(int fd, const PageModel &m)
        : feed_(fd, m.chunks.body, m.shape.fileLength), row_(4 * size_t(m.info.width)) {}
    RgbnExpander expander;

    int32_t Row(int32_t, uint16_t *rgba16, uint8_t *) override {
        const int32_t result = feed_.Run([&](const uint8_t *in, int32_t n, int32_t *consumed) {
            return RgbnExpandRow(&expander, in, n, consumed, row_.data());
        });
        if (result != FLT_SUCCESS) return result;
        for (size_t i = 0; i < row_.size(); ++i) rgba16[i] = uint16_t(row_[i] * 257u);
        return FLT_SUCCESS;
    }

    bool Gives8Bit() const override { return true; }

    // 4 channels are the expander's pixels; for 3 each pixel of 4 bytes is
    // stored whole and the next one overwrites its alpha.
    int32_t Row8(int32_t, uint8_t *rgb8, int32_t channels) override {
        uint8_t *to = channels == 4 ? rgb8 : row_.data();
        const int32_t result = feed_.Run([&](const uint8_t *in, int32_t n, int32_t *consumed) {
            return RgbnExpandRow(&expander, in, n, consumed, to);
        });
        if (result != FLT_SUCCESS || channels == 4) return result;
        const size_t width = row_.size() / 4;
        for (size_t x = 0; x + 1 < width; ++x) std::memcpy(rgb8 + 3 * x, row_.data() + 4 * x, 4);
        if (width > 0) std::memcpy(rgb8 + 3 * (width - 1), row_.data() + 4 * (width - 1), 3);
        return FLT_SUCCESS;
    }

private:
    Feed feed_;
    std::vector<uint8_t> row_;
};

class DeepRows : public PieceRows {
public:
    DeepRows(int fd, const PageModel &m) : feed_(fd, m.chunks.body, m.shape.fileLength) {}
    DeepDecoder decoder;

    int32_t Row(int32_t, uint16_t *rgba16, uint8_t *) override {
        return feed_.Run([&](const uint8_t *in, int32_t n, int32_t *consumed) {
            return DeepDecodeRow(&decoder, in, n, consumed, rgba16);
        });
    }

    bool Gives8Bit() const override { return DeepSamplesAre8Bit(decoder.layout); }

    int32_t Row8(int32_t, uint8_t *rgb8, int32_t channels) override {
        return feed_.Run([&](const uint8_t *in, int32_t n, int32_t *consumed) {
            return DeepDecodeRow8(&decoder, in, n, consumed, rgb8, channels);
        });
    }

private:
    Feed feed_;
};

// A page of compression 2: its BODY kept whole (the columns of a plane run
// down the page), each plane indexed once.
class VerticalRows : public PieceRows {
public:
    std::vector<uint8_t> body;
    std::vector<VerticalPlane> planes;
    int32_t planeBytes = 0;

    int32_t Row(int32_t, uint16_t *, uint8_t *out) override {
        int32_t result = FLT_SUCCESS;
        for (size_t p = 0; p < planes.size(); ++p) {
            const int32_t r = VerticalPlaneRow(&planes[p], out + p * size_t(planeBytes));
            if (r != FLT_SUCCESS && result == FLT_SUCCESS) result = r;
        }
        return result;
    }
};

int32_t ReadDeepLayout(int fd, const PageModel &m, DeepLayout *layout) {
    const PageChunks &c = m.chunks;
    struct Part {
        const ChunkRef &ref;
        int32_t (*parse)(const uint8_t *, int32_t, DeepLayout *);
    } parts[] = {{c.header, ParseDgbl}, {c.dpel, ParseDpel}, {c.dloc, ParseDloc}, {c.tvdc, ParseTvdc}};
    if (!c.dpel.present) return FLT_ERR_FORMAT;
    for (const Part &part : parts) {
        if (!part.ref.present) continue;
        bool ok = false;
        const std::vector<uint8_t> data = ChunkData(fd, part.ref, m.shape.fileLength, &ok);
        if (!ok) return FLT_ERR_READ;
        const int32_t result = part.parse(data.data(), int32_t(std::min<size_t>(data.size(), INT32_MAX)), layout);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

// The page's cycling ranges, in file order. A range that cannot be read is
// left out; the picture still shows.
int32_t ReadRanges(int fd, const PageModel &m, std::vector<CycleRange> *ranges) {
    const PageChunks &c = m.chunks;
    for (int32_t i = 0; i < c.rangeCount; ++i) {
        bool ok = false;
        const std::vector<uint8_t> data = ChunkData(fd, c.ranges[i], m.shape.fileLength, &ok);
        if (!ok) return FLT_ERR_READ;
        ParseCycleRange(c.rangeIds[i], data.data(), int32_t(std::min<size_t>(data.size(), 65536)),
                        ranges);
    }
    return FLT_SUCCESS;
}

}  // namespace

void ShowRegisters(const PageModel &m, const IlbmColour *registers, IlbmColour *palette) {
    std::memcpy(palette, registers, sizeof(IlbmColour) * 256);
    if (m.halfBrite) {
        for (int32_t i = 0; i < 32; ++i)
            palette[32 + i] = IlbmColour{uint8_t(registers[i].red >> 1),
                                         uint8_t(registers[i].green >> 1),
                                         uint8_t(registers[i].blue >> 1), 255};
    }
    if (m.transparentShown && m.info.transparentColour >= 0 && m.info.transparentColour < 256)
        palette[m.info.transparentColour].alpha = 0;
}

int32_t ApplyCycling(int fd, PageModel *m, int32_t step, IlbmColour *base, int32_t count) {
    std::vector<CycleRange> ranges;
    const int32_t read = ReadRanges(fd, *m, &ranges);
    if (read != FLT_SUCCESS) return read;
    IlbmPictureInfo &info = m->info;
    int64_t period = 1;
    for (const CycleRange &range : ranges) {
        if (info.rangeCount < ILBM_PICTURE_MAX_RANGES) {
            IlbmCycleRange &out = info.ranges[info.rangeCount++];
            for (int k = 0; k < 4; ++k) out.id[k] = char(range.id >> (24 - 8 * k));
            out.id[4] = '\0';
            out.low = range.low;
            out.high = range.high;
            out.flags = (range.Turns() ? ILBM_CYCLE_ACTIVE : 0u) |
                        (range.reverse ? ILBM_CYCLE_REVERSE : 0u);
            out.stepsPerSecond = range.Turns() ? range.StepsPerSecond() : 0.0;
        }
        if (range.Turns()) {
            info.features |= ILBM_FEATURE_CYCLING;
            period = std::lcm(period, int64_t(range.cells.size()));
            if (period > INT32_MAX) period = 0;
            if (period == 0) break;
        }
    }
    info.cyclePeriod = (info.features & ILBM_FEATURE_CYCLING) ? int32_t(period) : 0;
    if (step > 0 && !ranges.empty()) {
        const std::vector<int64_t> turns = CycleTurnsAll(ranges, step);
        CyclePalette(ranges, turns.data(), base, count);
    }
    return FLT_SUCCESS;
}

int32_t ShowCycleFrame(int fd, PageModel *m, int32_t frame) {
    IlbmPictureInfo &info = m->info;
    info.cycleDelayNum = 0;
    info.cycleDelayDen = 1;
    if (!(info.features & ILBM_FEATURE_CYCLING)) return frame == 0 ? FLT_SUCCESS : FLT_ERR_NOT_SUPPORTED;
    std::vector<CycleRange> ranges;
    const int32_t read = ReadRanges(fd, *m, &ranges);
    if (read != FLT_SUCCESS) return read;
    const CycleTimeline plan = PlanCycle(ranges, frame);
    info.cycleFrames = plan.frameCount;
    info.cycleComplete = plan.complete ? 1 : 0;
    if (plan.frames.empty()) return FLT_ERR_NOT_SUPPORTED;
    CycleFrameDelay(plan, plan.frames[0], &info.cycleDelayNum, &info.cycleDelayDen);
    if (frame == 0) return FLT_SUCCESS;
    // The registers turned, then shown as the page model shows them.
    CyclePalette(ranges, plan.frames[0].turns.data(), m->registers, m->registerCount);
    for (int32_t i = 0; i < 256; ++i) {
        const IlbmColour &c = m->registers[i];
        m->hamPalette[i] = PaletteEntry{c.blue, c.green, c.red, 0};
    }
    ShowRegisters(*m, m->registers, m->palette);
    if (m->colours == Colours::Indexed)
        std::memcpy(info.palette, m->palette, sizeof(IlbmColour) * size_t(info.paletteCount));
    return FLT_SUCCESS;
}

int32_t FindLinePalettes(int fd, PageModel *m) {
    uint32_t id = 0;
    if (LineChunk(m->chunks, &id) == nullptr || m->colours == Colours::Direct) return FLT_SUCCESS;
    m->info.features |= FeatureOf(id);
    LinePalettes lp;
    const int32_t result = ParseLines(fd, *m, &lp, &id);
    if (result == FLT_ERR_READ) return result;
    // Changes that cannot be read leave the page with its own palette.
    if (result != FLT_SUCCESS) {
        m->info.warnings |= ILBM_WARN_LINE_PALETTES;
        return FLT_SUCCESS;
    }
    m->linePalettes = true;
    return FLT_SUCCESS;
}

int32_t OpenLinePalettes(int fd, const PageModel &m, std::unique_ptr<LinePaletteRows> *rows) {
    auto lines = std::make_unique<LineRows>(m);
    uint32_t id = 0;
    const int32_t result = ParseLines(fd, m, &lines->lines, &id);
    if (result != FLT_SUCCESS) return result;
    *rows = std::move(lines);
    return FLT_SUCCESS;
}

bool VerticalSupported() { return true; }

bool RgbnSupported(const PageModel &m) { return m.info.compression == 4; }

int32_t DeepHeader(int fd, PageModel *m) {
    DeepLayout layout;
    const int32_t result = ReadDeepLayout(fd, *m, &layout);
    if (result != FLT_SUCCESS) return result;
    IlbmPictureInfo &info = m->info;
    info.width = layout.width;
    info.height = layout.height;
    info.x = layout.x;
    info.y = layout.y;
    info.pageWidth = layout.displayWidth;
    info.pageHeight = layout.displayHeight;
    info.compression = layout.compression;
    info.xAspect = layout.xAspect;
    info.yAspect = layout.yAspect;
    info.planes = layout.pixelBytes * 8;
    m->naturalBits = layout.bitsPerChannel;
    m->storedAlpha = layout.hasAlpha;
    return FLT_SUCCESS;
}

int32_t OpenPieceRows(int fd, const PageModel &m, std::unique_ptr<PieceRows> *rows) {
    switch (m.storage) {
        case Storage::Rgbn: {
            auto rgbn = std::make_unique<RgbnRows>(fd, m);
            const int32_t result = RgbnStart(&rgbn->expander, m.chunks.formType == ID_RGB8,
                                             m.info.width, m.info.height);
            if (result != FLT_SUCCESS) return result;
            *rows = std::move(rgbn);
            return FLT_SUCCESS;
        }
        case Storage::Deep: {
            auto deep = std::make_unique<DeepRows>(fd, m);
            DeepLayout layout;
            int32_t result = ReadDeepLayout(fd, m, &layout);
            if (result == FLT_SUCCESS) result = DeepStart(&deep->decoder, layout);
            if (result != FLT_SUCCESS) return result;
            *rows = std::move(deep);
            return FLT_SUCCESS;
        }
        case Storage::Vertical: {
            auto vertical = std::make_unique<VerticalRows>();
            bool ok = false;
            vertical->body = ChunkData(fd, m.chunks.body, m.shape.fileLength, &ok);
            if (!ok) return FLT_ERR_READ;
            if (vertical->body.size() > size_t(INT32_MAX)) return FLT_ERR_FORMAT;
            const int32_t planes = m.storedPlanes + (m.maskPlane ? 1 : 0);
            std::vector<int32_t> offsets(static_cast<size_t>(planes)), sizes(static_cast<size_t>(planes));
            int32_t found = 0;
            int32_t result = FindVdatChunks(vertical->body.data(), int32_t(vertical->body.size()),
                                            planes, offsets.data(), sizes.data(), &found);
            if (result != FLT_SUCCESS) return result;
            vertical->planeBytes = m.planeBytes;
            vertical->planes.resize(size_t(planes));
            for (int32_t p = 0; p < planes; ++p) {
                result = VerticalIndexPlane(vertical->body.data() + offsets[size_t(p)],
                                            sizes[size_t(p)], m.planeBytes / 2, m.info.height,
                                            &vertical->planes[size_t(p)]);
                if (result != FLT_SUCCESS) return result;
            }
            *rows = std::move(vertical);
            return FLT_SUCCESS;
        }
        default: return FLT_ERR_NOT_SUPPORTED;
    }
}

}  // namespace picture
