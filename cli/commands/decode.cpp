// decode.cpp - `ilbm decode FILE OUT [--page N | --all] [--format png|ppm]
// [--raw-palette] [--opaque] [--png-level N]`: pages to PNG or binary PPM files, chosen by
// OUT's extension or by --format.
//
// Each page is described first (fltInfo), so that a page that neither format
// can show is refused before anything is written. fltLoad then hands over
// the rows one by one; the first row creates a temporary file beside OUT and
// each row goes straight to it, so memory does not grow with the picture.
// The temporary file is renamed over OUT once it is complete; when the load
// fails, it is removed and OUT is as it was.
//
// Pictures are shown as the Amiga showed them: a 6-plane extra-half-brite
// page gets colours 32 to 63 as colours 0 to 31 at half brightness, which the
// display computed whatever the colour map holds beyond 32 entries
// (--raw-palette keeps the map as stored); a PNG marks the transparent colour
// of a page with masking 2 (unless --opaque) and the shape of non-square
// pixels.
//
// Both calls see the same file: the load opens it through the descriptor
// that was described (/dev/fd/N), so a FILE renamed over in between does not
// count. A file rewritten in place in between can still give the load
// another page than the one described; every row is therefore checked to
// hold as many bytes as the described page's rows need before it is read.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "brontal.h"
#include "commands/command.h"
#include "output/picture_writer.h"
#include "files/input_file.h"
#include "messages.h"
#include "options.h"
#include "files/output_file.h"
#include "page_facts.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

struct DecodeJob {
    ImageFormat format = ImageFormat::kPpm;
    OutputFile out;
    PageShape shape;
    PngMarks marks;
    bool halfBrite = false;     // the page is shown as extra-half-brite
    ImageWriter writer;
    int32_t nextRow = 0;
    bool outputFailed = false;  // the failure is OUT's, and writer.stream.failure says it
    bool changed = false;       // the rows are not those of the page described
};

// Bytes of a row of the described page that the writer reads.
uint64_t RowBytesRead(const PageShape &shape) {
    return (uint64_t(uint32_t(shape.width)) * uint32_t(shape.bitsPerPixel) + 7) / 8;
}

bool FormatOf(const std::string &name, ImageFormat *format) {
    std::string kind = name;
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (kind == "png" || kind == ".png") {
        *format = ImageFormat::kPng;
    } else if (kind == "ppm" || kind == ".ppm") {
        *format = ImageFormat::kPpm;
    } else {
        return false;
    }
    return true;
}

// The colours the page shows: the module's palette, and for an
// extra-half-brite page colours 32 to 63 from 0 to 31, each component halved.
std::vector<PaletteEntry> ShownColours(const HostBitmap *bitmap, bool halfBrite) {
    std::vector<PaletteEntry> colours(256, PaletteEntry{});
    if (bitmap->palette != nullptr) {
        const int32_t count = std::clamp<int32_t>(bitmap->paletteCount, 0, 256);
        std::copy(bitmap->palette, bitmap->palette + count, colours.begin());
    }
    if (halfBrite) {
        for (size_t i = 0; i < 32; ++i) {
            const PaletteEntry &c = colours[i];
            colours[32 + i] = PaletteEntry{uint8_t(c.blue >> 1), uint8_t(c.green >> 1),
                                           uint8_t(c.red >> 1), 0};
        }
    }
    return colours;
}

// The module calls this once per row, top row first. It must not throw.
int32_t FLTAPI TakeRow(FltHostValue, HostBitmap *bitmap, const uint8_t *row, uint32_t,
                       int32_t rowIndex, int32_t lines, FltHostValue userData) {
    auto *job = reinterpret_cast<DecodeJob *>(userData);
    try {
        if (rowIndex != job->nextRow || lines != 1 || rowIndex >= job->shape.height ||
            BrontalBlockSize(row) < RowBytesRead(job->shape)) {
            job->changed = true;
            return FLT_ERR_FORMAT;
        }
        if (rowIndex == 0) {
            FILE *file = OpenOutput(&job->out, &job->writer.stream.failure);
            if (file == nullptr) {
                job->outputFailed = true;
                return FLT_ERR_OPEN;
            }
            const std::vector<PaletteEntry> colours = ShownColours(bitmap, job->halfBrite);
            if (!BeginImage(&job->writer, job->format, file, job->shape, colours.data(),
                            int32_t(colours.size()), job->marks)) {
                job->outputFailed = true;
                return FLT_ERR_WRITE;
            }
        }
        if (!WriteImageRow(&job->writer, row)) {
            job->outputFailed = true;
            return FLT_ERR_WRITE;
        }
        ++job->nextRow;
        return FLT_SUCCESS;
    } catch (const std::bad_alloc &) {
        return FLT_ERR_NO_MEMORY;
    } catch (...) {
        return FLT_ERR_WRITE;
    }
}

// Why a page cannot be written, or an empty text when it can.
std::string Unshowable(const FileInfo &info, int32_t *code) {
    const std::string page = "page " + std::to_string(info.pageNumber);
    if (info.width <= 0 || info.height <= 0) {
        *code = FLT_ERR_NOT_SUPPORTED;
        return page + " is " + std::to_string(info.width) + " x " +
               std::to_string(info.height) +
               " pixels, and neither PNG nor PPM can hold an empty picture";
    }
    if (!((info.bitsPerPixel >= 1 && info.bitsPerPixel <= 8) || info.bitsPerPixel == 24)) {
        *code = FLT_ERR_BITS_PER_PIXEL;
        return page + " has " + std::to_string(info.bitsPerPixel) +
               " bits per pixel, which neither PNG nor PPM output can show (1 to 8 planes "
               "with a palette, 24 planes and HAM pages can)";
    }
    return {};
}

struct DecodeOptions {
    ImageFormat format = ImageFormat::kPpm;
    bool rawPalette = false;
    bool opaque = false;
    int32_t pngLevel = -1;
};

// Loads the described page of the open file into OUT. Returns the exit
// status, having told the user what failed.
int DecodePage(const InputFile &in, const FileInfo &info, const DecodeOptions &options,
               const std::string &outArg) {
    DecodeJob job;
    job.format = options.format;
    job.writer.pngLevel = options.pngLevel;
    PlanOutput(outArg, &job.out);
    int32_t code = 0;
    const std::string unshowable = Unshowable(info, &code);
    if (!unshowable.empty()) return Refuse(in.shown, unshowable, code);
    if (!job.out.toStdout && SameFile(in.shown, job.out.target))
        return Refuse(job.out.shown, "is the file being decoded, which writing would destroy",
                      FLT_ERR_OPEN);

    const int32_t page = int32_t(info.pageNumber);
    const IlbmPageFacts facts = PageFactsOf(in.fd, page);
    job.shape.width = info.width;
    job.shape.height = info.height;
    job.shape.bitsPerPixel = info.bitsPerPixel;
    job.shape.layout = info.bitsPerPixel != 24             ? RowLayout::kColourNumbers
                       : info.colourKind == FLT_COLOUR_DIRECT ? RowLayout::kBlueGreenRed
                                                              : RowLayout::kRedGreenBlue;
    job.halfBrite = !options.rawPalette && info.bitsPerPixel == 6 && IlbmIsExtraHalfBrite(&facts);
    if (!options.opaque && facts.hasBitmapHeader && facts.masking == 2 &&
        job.shape.layout == RowLayout::kColourNumbers)
        job.marks.transparentColour = facts.transparentColour;
    if (facts.hasBitmapHeader && facts.xAspect != 0 && facts.yAspect != 0) {
        const unsigned common = std::gcd(unsigned(facts.xAspect), unsigned(facts.yAspect));
        job.marks.pixelWidth = facts.xAspect / common;
        job.marks.pixelHeight = facts.yAspect / common;
    }

    HostBitmap *bitmap = BrontalCreateBitmap(info.width, info.height, info.bitsPerPixel, 0);
    if (bitmap == nullptr)
        return Refuse(in.shown, BrontalResultText(FLT_ERR_NO_MEMORY), FLT_ERR_NO_MEMORY);

    LoadRequest request{};
    request.fileName = in.modulePath.c_str();
    request.bitmap = bitmap;
    request.rowCallback = TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&job);
    request.pageNumber = page;
    int32_t result = fltLoad(&request);
    BrontalDestroyBitmap(bitmap);

    if (result == FLT_SUCCESS && job.nextRow != info.height) result = FLT_ERR_NO_DATA;
    if (result == FLT_SUCCESS &&
        (!FinishImage(&job.writer) || !CommitOutput(&job.out, &job.writer.stream.failure))) {
        job.outputFailed = true;
        result = FLT_ERR_WRITE;
    }
    if (result == FLT_SUCCESS) return kExitOk;

    AbandonImage(&job.writer);
    DiscardOutput(&job.out);
    if (job.outputFailed) return Refuse(job.out.shown, job.writer.stream.failure, result);
    if (job.changed) {
        return Refuse(in.shown, "the file changed while it was being decoded: its rows are not "
                                "those of the page described",
                      result);
    }
    if (result == FLT_ERR_FORMAT) {
        return Refuse(in.shown,
                      "the pixel data of page " + std::to_string(info.pageNumber) +
                          " is damaged or cannot be decoded",
                      result);
    }
    return Refuse(in.shown, BrontalResultText(result), result);
}

// OUT with the page number before its extension: album.png -> album-2.png.
std::string NumberedName(const std::string &out, uint32_t page) {
    const std::filesystem::path path(out);
    const std::string stem = path.stem().string() + "-" + std::to_string(page);
    return (path.parent_path() / (stem + path.extension().string())).string();
}

}  // namespace

int RunDecode(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{.page = true, .json = false, .decode = true}, &parsed, &error))
        return UsageError(error);
    if (const auto stop = StopBeforeWork("decode", parsed.help, parsed.positional.size(), 2,
                                         "decode needs a FILE and an OUT",
                                         "decode takes a FILE and an OUT"))
        return *stop;
    const std::string &path = parsed.positional[0];
    const std::string &outArg = parsed.positional[1];
    DecodeOptions options;
    options.rawPalette = parsed.rawPalette;
    options.opaque = parsed.opaque;
    if (!parsed.format.empty()) {
        FormatOf(parsed.format, &options.format);
    } else if (outArg == "-") {
        return UsageError("OUT '-' (standard output) needs --format png or ppm");
    } else if (!FormatOf(std::filesystem::path(outArg).extension().string(), &options.format)) {
        return UsageError("OUT must end in .png or .ppm, or --format must say which: '" + outArg +
                          "'");
    }
    if (parsed.pngLevel >= 0 && options.format != ImageFormat::kPng)
        return UsageError("--png-level is for PNG output, and OUT is a PPM picture");
    options.pngLevel = parsed.pngLevel;
    if (parsed.all && parsed.pageGiven) return UsageError("--all and --page exclude each other");
    if (parsed.all && outArg == "-")
        return UsageError("--all writes one file per page and cannot write standard output");

    std::string sentence;
    InputFile in;
    FileInfo info{};
    const PageArg first;
    int32_t result = OpenAndQuery(path, InputKind::kIlbm, parsed.all ? &first : &parsed.page, &in,
                                  &info, &sentence);
    int status = result == FLT_SUCCESS ? kExitOk : Refuse(in.shown, sentence, result);
    if (status == kExitOk && !parsed.all) status = DecodePage(in, info, options, outArg);
    const uint32_t count = info.pageCount;
    for (uint32_t page = 1; status == kExitOk && parsed.all && page <= count; ++page) {
        if (page > 1) {
            result = QueryOpenPage(in.host, int32_t(page), &info, &sentence);
            if (result != FLT_SUCCESS) {
                status = Refuse(in.shown, sentence, result);
                break;
            }
        }
        status = DecodePage(in, info, options, NumberedName(outArg, page));
        if (page == INT32_MAX) break;
    }
    CloseInput(&in);
    return status;
}

}  // namespace ilbmcli
