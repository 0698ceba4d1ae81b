// decode_cycle.cpp - `ilbm decode --cycle FILE OUT.png [--page N]`: the
// page's colour cycling as an animated PNG that plays one whole period.
//
// Frame k shows the page with every turning range turned k steps, as the
// picture library gives it (options.cycleStep); the period is the least
// common multiple of the ranges' lengths, at most kMaxCycleFrames frames
// and kMaxCycleSeconds seconds. Each frame lasts one step of the fastest
// range. A page whose colour numbers name one palette is written as one
// palette image: the colours of every frame make one PLTE, and each frame
// gives its pixels the numbers of the colours they show then, so that the
// frames are exact; should more than 256 colours come together, and for
// pages shown in direct colour (HAM, per-line palettes), the frames are RGB
// or RGBA.
#include "commands/decode_cycle.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "commands/command.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "ilbm_picture.h"
#include "messages.h"
#include "output/apng_writer.h"

namespace ilbmcli {
namespace {

struct Frames {
    std::vector<uint8_t> pixels;  // one frame, whole
    int32_t rowBytes = 0;
    int32_t height = 0;
    bool broken = false;
};

int32_t TakeRow(void *user, int32_t y, const void *pixels, int32_t bytes) {
    auto *f = static_cast<Frames *>(user);
    if (y < 0 || y >= f->height || bytes != f->rowBytes) {
        f->broken = true;
        return FLT_ERR_FORMAT;
    }
    std::memcpy(f->pixels.data() + size_t(y) * size_t(bytes), pixels, size_t(bytes));
    return FLT_SUCCESS;
}

// seconds as the nearest fraction of two 16-bit numbers (a continued
// fraction cut where either would grow past 65535).
void DelayOf(double seconds, uint16_t *num, uint16_t *den) {
    if (!(seconds > 0)) seconds = 0.01;
    if (seconds >= 65535) {
        *num = 65535;
        *den = 1;
        return;
    }
    double p0 = 0, q0 = 1, p1 = 1, q1 = 0, x = seconds;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(x);
        const double p2 = a * p1 + p0, q2 = a * q1 + q0;
        if (p2 > 65535 || q2 > 65535) break;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        if (x - a < 1e-9) break;
        x = 1 / (x - a);
    }
    if (q1 < 1 || p1 < 1) {
        p1 = 1;
        q1 = 65535;
    }
    *num = uint16_t(p1);
    *den = uint16_t(q1);
}

uint32_t Key(const IlbmColour &c) {
    return uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha;
}

struct Job {
    int fd = -1;
    std::string shown;
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    IlbmPictureInfo info{};
    int32_t frames = 0;
    uint16_t delayNum = 1, delayDen = 60;
};

int32_t Describe(const Job &job, int32_t step, IlbmPictureInfo *info) {
    IlbmPictureOptions o = job.options;
    o.cycleStep = step;
    return IlbmPictureDescribe(job.fd, &o, info);
}

int32_t Decode(const Job &job, int32_t step, int32_t layout, Frames *frames) {
    IlbmPictureOptions o = job.options;
    o.cycleStep = step;
    o.layout = layout;
    IlbmPictureInfo info{};
    int32_t r = IlbmPictureDescribe(job.fd, &o, &info);
    if (r != FLT_SUCCESS) return r;
    frames->rowBytes = info.rowBytes;
    frames->height = info.height;
    frames->pixels.assign(size_t(info.rowBytes) * size_t(info.height), 0);
    r = IlbmPictureDecode(job.fd, &o, TakeRow, frames, nullptr);
    if (frames->broken) return FLT_ERR_FORMAT;
    return r;
}

// The colour-number frames: one palette of every colour any frame shows.
// False (and nothing written) when they come to more than 256 colours.
bool PlanIndexed(const Job &job, const Frames &numbers, ApngPicture *picture,
                 std::vector<std::vector<uint8_t>> *tables, int32_t *failure) {
    bool used[256] = {};
    for (uint8_t v : numbers.pixels) used[v] = true;
    std::map<uint32_t, uint8_t> colours;
    tables->assign(size_t(job.frames), std::vector<uint8_t>(256, 0));
    for (int32_t k = 0; k < job.frames; ++k) {
        IlbmPictureInfo info{};
        *failure = Describe(job, k, &info);
        if (*failure != FLT_SUCCESS) return false;
        for (int32_t v = 0; v < 256; ++v) {
            if (!used[v]) continue;
            const IlbmColour c = v < info.paletteCount ? info.palette[v] : IlbmColour{0, 0, 0, 255};
            auto it = colours.find(Key(c));
            if (it == colours.end()) {
                if (colours.size() == 256) return false;
                it = colours.emplace(Key(c), uint8_t(colours.size())).first;
                picture->paletteRgba.insert(picture->paletteRgba.end(),
                                            {c.red, c.green, c.blue, c.alpha});
            }
            (*tables)[size_t(k)][size_t(v)] = it->second;
        }
    }
    return true;
}

// A failure once OUT is planned: its temporary file goes.
int Fail(OutputFile *out, const std::string &name, const std::string &sentence, int32_t code) {
    DiscardOutput(out);
    return Refuse(name, sentence, code);
}

// The animation of the page of the open file in.
int Animate(const InputFile &in, const PageArg &page, bool opaque, const std::string &outArg) {
    Job job;
    job.shown = in.shown;
    job.fd = in.fd;
    job.options.alpha = opaque ? ILBM_ALPHA_OPAQUE : ILBM_ALPHA_AUTO;
    job.options.bitsPerChannel = 8;
    int32_t r;
    if (page.last) {
        r = Describe(job, 0, &job.info);
        if (r != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(r), r);
        job.options.page = job.info.pageCount;
    } else {
        job.options.page = page.number;
    }
    r = Describe(job, 0, &job.info);
    if (r != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(r), r);
    const IlbmPictureInfo &info = job.info;
    const std::string pageWords = "page " + std::to_string(info.pageNumber);
    double fastest = 0, slowest = 0;
    for (int32_t i = 0; i < info.rangeCount && i < ILBM_PICTURE_MAX_RANGES; ++i)
        if ((info.ranges[i].flags & ILBM_CYCLE_ACTIVE) && info.ranges[i].stepsPerSecond > 0) {
            const double rate = info.ranges[i].stepsPerSecond;
            fastest = std::max(fastest, rate);
            slowest = slowest > 0 ? std::min(slowest, rate) : rate;
        }
    if (!(info.features & ILBM_FEATURE_CYCLING) || info.cyclePeriod <= 0 || !(fastest > 0))
        return Refuse(job.shown, pageWords + " has no colour cycling range that turns",
                      FLT_ERR_NOT_SUPPORTED);

    // One step of the fastest range a frame, one whole period, capped.
    const double step = 1.0 / fastest;
    DelayOf(step, &job.delayNum, &job.delayDen);
    const double byTime = std::max(1.0, std::floor(kMaxCycleSeconds / step + 1e-9));
    job.frames = int32_t(std::min<double>({double(info.cyclePeriod), double(kMaxCycleFrames), byTime}));
    if (slowest < fastest * (1 - 1e-9))
        std::fprintf(stderr,
                     "ilbm: %s: warning: the ranges turn at different rates (%.4g to %.4g steps a "
                     "second); the animation turns them together, a step a frame at the faster "
                     "rate\n",
                     job.shown.c_str(), slowest, fastest);
    if (job.frames < info.cyclePeriod)
        std::fprintf(stderr,
                     "ilbm: %s: warning: the colours come back after %d steps; the animation "
                     "plays the first %d (at most %d frames and %d seconds)\n",
                     job.shown.c_str(), info.cyclePeriod, job.frames, kMaxCycleFrames,
                     kMaxCycleSeconds);

    OutputFile out;
    PlanOutput(outArg, &out);
    try {
        ApngPicture picture;
        picture.width = info.width;
        picture.height = info.height;
        picture.frames = job.frames;
        Frames numbers;
        std::vector<std::vector<uint8_t>> tables;
        bool indexed = false;
        if (info.layout == ILBM_LAYOUT_INDEXED) {
            r = Decode(job, 0, ILBM_LAYOUT_INDEXED, &numbers);
            if (r < 0) return Refuse(job.shown, IlbmPictureResultText(r), r);
            int32_t failure = FLT_SUCCESS;
            indexed = PlanIndexed(job, numbers, &picture, &tables, &failure);
            if (failure != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(failure), failure);
        }
        int32_t layout = ILBM_LAYOUT_RGB;
        if (!indexed) {
            picture.paletteRgba.clear();
            IlbmPictureOptions o = job.options;
            o.layout = ILBM_LAYOUT_RGB;
            IlbmPictureInfo rgb{};
            r = IlbmPictureDescribe(job.fd, &o, &rgb);
            if (r != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(r), r);
            picture.channels = rgb.channels;
            layout = rgb.channels == 4 ? ILBM_LAYOUT_RGBA : ILBM_LAYOUT_RGB;
        }

        std::string sentence;
        FILE *stream = OpenOutput(&out, &sentence);
        if (stream == nullptr) return Fail(&out, out.shown, sentence, FLT_ERR_OPEN);
        ApngWriter writer;
        bool ok = BeginApng(&writer, stream, picture);
        Frames frame;
        for (int32_t k = 0; ok && k < job.frames; ++k) {
            if (indexed) {
                frame.pixels.resize(numbers.pixels.size());
                const std::vector<uint8_t> &table = tables[size_t(k)];
                for (size_t i = 0; i < numbers.pixels.size(); ++i) frame.pixels[i] = table[numbers.pixels[i]];
            } else {
                r = Decode(job, k, layout, &frame);
                if (r < 0) {
                    std::fclose(stream);
                    return Fail(&out, job.shown, IlbmPictureResultText(r), r);
                }
            }
            ok = WriteApngFrame(&writer, frame.pixels.data(), job.delayNum, job.delayDen);
        }
        ok = ok && FinishApng(&writer);
        if (std::fclose(stream) != 0 && ok) {
            writer.stream.error = errno;
            SetWriteFailure(&writer.stream);
            ok = false;
        }
        if (!ok) return Fail(&out, out.shown, writer.stream.failure, FLT_ERR_WRITE);
        if (!CommitOutput(&out, &sentence)) return Fail(&out, out.shown, sentence, FLT_ERR_WRITE);
    } catch (const std::bad_alloc &) {
        return Fail(&out, job.shown, "there is not enough memory for the animation", FLT_ERR_NO_MEMORY);
    }
    return kExitOk;
}

}  // namespace

int DecodeCycling(const std::string &path, const PageArg &page, bool opaque,
                  const std::string &outArg) {
    InputFile in;
    std::string sentence;
    int32_t r = OpenInput(path, InputKind::kAsStored, &in, &sentence);
    if (r != FLT_SUCCESS) return Refuse(in.shown.empty() ? path : in.shown, sentence, r);
    const int status = Animate(in, page, opaque, outArg);
    CloseInput(&in);
    return status;
}

}  // namespace ilbmcli
