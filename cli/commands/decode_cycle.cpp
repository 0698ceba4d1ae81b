// decode_cycle.cpp - `ilbm decode --cycle FILE OUT.png [--page N]`: the
// page's colour cycling as an animated PNG that plays one whole period.
//
// The frames are those of the picture library's timeline of the page's
// ranges (options.cycleFrame), each range turning at its own rate: a frame
// begins whenever some range steps and lasts until the next such moment,
// over one whole period, at most ILBM_PICTURE_MAX_CYCLE_FRAMES frames and
// ILBM_PICTURE_MAX_CYCLE_SECONDS seconds. A page whose colour numbers name
// one palette is written as one palette image: the colours of every frame
// make one PLTE, and each frame gives its pixels the numbers of the colours
// they show then, so that the frames are exact; should more than 256
// colours come together, and for pages shown in direct colour (HAM,
// per-line palettes), the frames are RGB or RGBA.
#include "commands/decode_cycle.h"

#include <cerrno>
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

uint32_t Key(const IlbmColour &c) {
    return uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha;
}

struct Job {
    int fd = -1;
    std::string shown;
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    IlbmPictureInfo info{};
    int32_t frames = 0;
    // Each frame's delay, as the library gives it: num / den seconds.
    std::vector<std::pair<uint16_t, uint16_t>> delays;
};

// Frame k of the timeline described; its delay kept in the job.
int32_t Describe(Job *job, int32_t k, int32_t layout, IlbmPictureInfo *info) {
    IlbmPictureOptions o = job->options;
    o.cycleFrame = k;
    o.layout = layout;
    const int32_t r = IlbmPictureDescribe(job->fd, &o, info);
    if (r == FLT_SUCCESS && k < int32_t(job->delays.size()))
        job->delays[size_t(k)] = {info->cycleDelayNum, info->cycleDelayDen};
    return r;
}

int32_t Decode(Job *job, int32_t k, int32_t layout, Frames *frames) {
    IlbmPictureInfo info{};
    int32_t r = Describe(job, k, layout, &info);
    if (r != FLT_SUCCESS) return r;
    IlbmPictureOptions o = job->options;
    o.cycleFrame = k;
    o.layout = layout;
    frames->rowBytes = info.rowBytes;
    frames->height = info.height;
    frames->pixels.assign(size_t(info.rowBytes) * size_t(info.height), 0);
    r = IlbmPictureDecode(job->fd, &o, TakeRow, frames, nullptr);
    if (frames->broken) return FLT_ERR_FORMAT;
    return r;
}

// The colour-number frames: one palette of every colour any frame shows.
// False (and nothing written) when they come to more than 256 colours.
bool PlanIndexed(Job *job, const Frames &numbers, ApngPicture *picture,
                 std::vector<std::vector<uint8_t>> *tables, int32_t *failure) {
    bool used[256] = {};
    for (uint8_t v : numbers.pixels) used[v] = true;
    std::map<uint32_t, uint8_t> colours;
    tables->assign(size_t(job->frames), std::vector<uint8_t>(256, 0));
    for (int32_t k = 0; k < job->frames; ++k) {
        IlbmPictureInfo info{};
        *failure = Describe(job, k, ILBM_LAYOUT_INDEXED, &info);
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
        r = Describe(&job, 0, ILBM_LAYOUT_AUTO, &job.info);
        if (r != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(r), r);
        job.options.page = job.info.pageCount;
    } else {
        job.options.page = page.number;
    }
    r = Describe(&job, 0, ILBM_LAYOUT_AUTO, &job.info);
    if (r != FLT_SUCCESS) return Refuse(job.shown, IlbmPictureResultText(r), r);
    const IlbmPictureInfo &info = job.info;
    if (info.cycleFrames <= 0)
        return Refuse(job.shown,
                      "page " + std::to_string(info.pageNumber) + " has no colour cycling range that turns",
                      FLT_ERR_NOT_SUPPORTED);
    job.frames = info.cycleFrames;
    job.delays.assign(size_t(job.frames), {1, 60});
    if (!info.cycleComplete)
        std::fprintf(stderr,
                     "ilbm: %s: warning: the colours take longer to come back than an animation "
                     "plays (at most %d frames and %d seconds); it plays the first %d frames\n",
                     job.shown.c_str(), ILBM_PICTURE_MAX_CYCLE_FRAMES,
                     ILBM_PICTURE_MAX_CYCLE_SECONDS, job.frames);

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
            r = Decode(&job, 0, ILBM_LAYOUT_INDEXED, &numbers);
            if (r < 0) return Refuse(job.shown, IlbmPictureResultText(r), r);
            int32_t failure = FLT_SUCCESS;
            indexed = PlanIndexed(&job, numbers, &picture, &tables, &failure);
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
                r = Decode(&job, k, layout, &frame);
                if (r < 0) {
                    std::fclose(stream);
                    return Fail(&out, job.shown, IlbmPictureResultText(r), r);
                }
            }
            const auto [delayNum, delayDen] = job.delays[size_t(k)];
            ok = WriteApngFrame(&writer, frame.pixels.data(), delayNum, delayDen);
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
