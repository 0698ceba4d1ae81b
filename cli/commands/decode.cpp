// decode.cpp - `ilbm decode FILE OUT [--page N | --all] [--format png|ppm|pam]
// [--depth 8|16] [--transparent | --opaque] [--partial] [--raw-palette]
// [--png-level N] [--cycle]`: pages, as they were shown, to PNG, binary PPM
// or PAM files, chosen by OUT's extension or by --format.
//
// Every page goes through the picture library (ilbm_picture.h), which shows
// every kind of page as the Amiga showed it: extra-half-brite colours (unless
// --raw-palette keeps the map as stored), per-line palettes, HAM of every
// plane count, the mask plane and a brush's transparent colour as alpha.
// Each page is described first, so that a page that cannot be shown is
// refused before anything is written. The library then hands over the rows
// one by one; the first row creates a temporary file beside OUT and each row
// goes straight to it, so memory does not grow with the picture. The
// temporary file is renamed over OUT once it is complete; when the decode
// fails, it is removed and OUT is as it was. With --partial, damaged pixel
// data gives the rows before it and colour 0 below, with a warning naming
// the row.
//
// A PNG keeps a page shown with one palette as a palette image (the
// transparent colour of a brush marked), else RGB or RGBA, of 16 bits a
// sample for pictures of more than 8 bits a colour or with --depth 16, and
// the shape of non-square pixels. A PPM holds the colours only; a PAM the
// alpha too.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "brontal.h"
#include "ilbm_picture.h"
#include "commands/command.h"
#include "commands/decode.h"
#include "commands/decode_cycle.h"
#include "output/picture_writer.h"
#include "files/input_file.h"
#include "messages.h"
#include "options.h"
#include "files/output_file.h"
#include "page_list.h"
#include "page_facts.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

struct DecodeJob {
    ImageFormat format = ImageFormat::kPpm;
    OutputFile out;
    PageShape shape;
    PngMarks marks;
    const IlbmPictureInfo *info = nullptr;
    ImageWriter writer;
    int32_t nextRow = 0;
    bool outputFailed = false;  // the failure is OUT's, and writer.stream.failure says it
};

}  // namespace

bool FormatOf(const std::string &name, ImageFormat *format) {
    std::string kind = name;
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (kind == "png" || kind == ".png") {
        *format = ImageFormat::kPng;
    } else if (kind == "ppm" || kind == ".ppm") {
        *format = ImageFormat::kPpm;
    } else if (kind == "pam" || kind == ".pam") {
        *format = ImageFormat::kPam;
    } else {
        return false;
    }
    return true;
}

namespace {

// The library calls this once per row, top row first. It must not throw.
int32_t TakeRow(void *userData, int32_t y, const void *pixels, int32_t bytes) {
    auto *job = static_cast<DecodeJob *>(userData);
    try {
        if (y != job->nextRow || bytes != job->info->rowBytes) return FLT_ERR_FORMAT;
        if (y == 0) {
            FILE *file = OpenOutput(&job->out, &job->writer.stream.failure);
            if (file == nullptr) {
                job->outputFailed = true;
                return FLT_ERR_OPEN;
            }
            job->writer.stream.reservable = job->out.created;
            if (!BeginImage(&job->writer, job->format, file, job->shape, job->info->palette,
                            job->info->paletteCount, job->marks)) {
                job->outputFailed = true;
                return FLT_ERR_WRITE;
            }
        }
        if (!WriteImageRow(&job->writer, static_cast<const uint8_t *>(pixels))) {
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

// What the library is asked for OUT's format: a PNG takes whatever the page
// is (colour numbers packed), a PPM colours without alpha, a PAM direct
// colour.
IlbmPictureOptions PictureOptions(const DecodeOptions &options, int32_t page) {
    IlbmPictureOptions o = ILBM_PICTURE_DEFAULTS;
    o.page = page;
    o.alpha = options.transparent ? ILBM_ALPHA_TRANSPARENT
              : options.opaque    ? ILBM_ALPHA_OPAQUE
                                  : ILBM_ALPHA_AUTO;
    o.bitsPerChannel = options.depth;
    o.partial = options.partial ? 1 : 0;
    o.storedColours = options.rawPalette ? 1 : 0;
    // A PNG's palette rows come packed as the PNG holds them.
    o.layout = options.format == ImageFormat::kPng ? ILBM_LAYOUT_PACKED : ILBM_LAYOUT_RGB;
    if (options.format == ImageFormat::kPpm) o.alpha = ILBM_ALPHA_OPAQUE;
    return o;
}

// The sentence of a page the library cannot describe: the module's words
// for a file that holds no picture and for an ILBM page whose chunks make
// none (with the module's code), the library's for a page of a kind it does
// not show, and for the chunks of another kind that make no picture.
std::string DescribeFailure(const InputFile &in, const IlbmPictureInfo &info, int32_t *result) {
    std::string page;
    if (info.pageCount > 1) page = "page " + std::to_string(info.pageNumber) + ": ";
    const int32_t planes = info.planes;
    const bool planar = info.kind == ILBM_KIND_ILBM || info.kind == ILBM_KIND_ACBM;
    const bool shownPlanes = (planes >= 1 && planes <= 8) ||
                             (planar && (planes == 24 || planes == 32 || planes == 48 || planes == 64));
    const bool chunkyOrPlanar = planar || info.kind == ILBM_KIND_PBM;
    if ((*result == FLT_ERR_NOT_SUPPORTED || *result == FLT_ERR_BITS_PER_PIXEL) && chunkyOrPlanar &&
        !shownPlanes) {
        return page + "the page has " + std::to_string(info.planes) +
               " planes, which no picture of its kind has (1 to 8, 24, 32, 48 or 64)";
    }
    if (*result == FLT_ERR_NOT_SUPPORTED) return page + IlbmPictureResultText(*result);
    if (*result == FLT_ERR_FORMAT && info.pageCount > 0) {
        if (info.kind != ILBM_KIND_ILBM)
            return page + "the page has no bitmap header or no pixel data that can be read";
        FileInfo described{};
        std::string sentence;
        const int32_t code = QueryOpenPage(in.host, info.pageNumber, &described, &sentence);
        if (code != FLT_SUCCESS) {
            *result = code;
            return sentence;
        }
    }
    return page + HeaderFailureSentence(in.host, *result);
}

// Describes the page that arg names: page 1 gives the page count.
int32_t DescribeNamedPage(const InputFile &in, const IlbmPictureFile *pages,
                          const DecodeOptions &options, const PageArg &arg, IlbmPictureInfo *info,
                          std::string *sentence) {
    IlbmPictureOptions o = PictureOptions(options, 1);
    int32_t result = IlbmPictureDescribePage(pages, &o, info);
    info->pageNumber = 1;
    if (info->pageCount == 0) {
        *sentence = DescribeFailure(in, *info, &result);
        return result;
    }
    const std::optional<int32_t> page = PickPage(arg, uint32_t(info->pageCount), false, sentence);
    if (!page) return FLT_ERR_PAGE_NOT_FOUND;
    if (*page != 1 || result != FLT_SUCCESS) {
        o.page = *page;
        result = IlbmPictureDescribePage(pages, &o, info);
        info->pageNumber = *page;
    }
    if (result != FLT_SUCCESS) *sentence = DescribeFailure(in, *info, &result);
    return result;
}

// Decodes the described page of the open file into OUT. Returns the exit
// status, having told the user what failed.
int DecodePage(const InputFile &in, const IlbmPictureFile *pages, const IlbmPictureInfo &info,
               const DecodeOptions &options, const std::string &outArg) {
    DecodeJob job;
    job.format = options.format;
    job.info = &info;
    job.writer.pngLevel = options.pngLevel;
    PlanOutput(outArg, &job.out);
    const std::string page = "page " + std::to_string(info.pageNumber);
    if (info.width <= 0 || info.height <= 0) {
        return Refuse(in.shown,
                      page + " is " + std::to_string(info.width) + " x " +
                          std::to_string(info.height) +
                          " pixels, and no picture file can hold an empty picture",
                      FLT_ERR_NOT_SUPPORTED);
    }
    if (!job.out.toStdout && SameFile(in.shown, job.out.target))
        return Refuse(job.out.shown, "is the file being decoded, which writing would destroy",
                      FLT_ERR_OPEN);
    job.shape = ShapeOf(info);
    if (job.shape.layout == ILBM_LAYOUT_INDEXED && info.hasAlpha)
        job.marks.transparentColour = info.transparentColour;
    if (info.xAspect > 0 && info.yAspect > 0) {
        const unsigned common = std::gcd(unsigned(info.xAspect), unsigned(info.yAspect));
        job.marks.pixelWidth = unsigned(info.xAspect) / common;
        job.marks.pixelHeight = unsigned(info.yAspect) / common;
    }

    const IlbmPictureOptions o = PictureOptions(options, info.pageNumber);
    IlbmDecodeReport report;
    int32_t result = IlbmPictureDecodePage(pages, &o, TakeRow, &job, &report);
    const bool damaged = result == ILBM_PICTURE_DAMAGED;
    if (damaged) result = FLT_SUCCESS;
    if (result == FLT_SUCCESS && job.nextRow != info.height) result = FLT_ERR_NO_DATA;
    if (result == FLT_SUCCESS &&
        (!FinishImage(&job.writer) || !CommitOutput(&job.out, &job.writer.stream.failure))) {
        job.outputFailed = true;
        result = FLT_ERR_WRITE;
    }
    if (result == FLT_SUCCESS) {
        if (damaged) {
            std::fprintf(stderr,
                         "ilbm: %s: warning: the pixel data of %s breaks at row %d of %d: the "
                         "rows from there on are colour 0 (%s, %d)\n",
                         in.shown.c_str(), page.c_str(), int(report.damagedRow) + 1,
                         int(info.height), BrontalResultName(report.damage), int(report.damage));
        }
        return kExitOk;
    }

    AbandonImage(&job.writer);
    DiscardOutput(&job.out);
    if (job.outputFailed) return Refuse(job.out.shown, job.writer.stream.failure, result);
    if (report.damagedRow >= 0) {
        return Refuse(in.shown,
                      "the pixel data of " + page + " is damaged or cannot be decoded from row " +
                          std::to_string(report.damagedRow + 1) + " of " +
                          std::to_string(info.height) +
                          " on (--partial writes the rows above it)",
                      result);
    }
    return Refuse(in.shown, IlbmPictureResultText(result), result);
}

// OUT with the page number before its extension: album.png -> album-2.png.
std::string NumberedName(const std::string &out, uint32_t page) {
    const std::filesystem::path path(out);
    const std::string stem = path.stem().string() + "-" + std::to_string(page);
    return (path.parent_path() / (stem + path.extension().string())).string();
}

}  // namespace

int DecodeFile(const std::string &path, const std::string &outArg, const DecodeOptions &options) {
    std::string sentence;
    InputFile in;
    int32_t result = OpenInput(path, InputKind::kIlbm, &in, &sentence);
    IlbmPictureInfo info{};
    // One walk finds every page: each page described and decoded from it.
    IlbmPictureFile *pages = nullptr;
    if (result == FLT_SUCCESS && IlbmPictureOpen(in.fd, &pages) != FLT_SUCCESS) {
        result = FLT_ERR_NO_MEMORY;
        sentence = BrontalResultText(result);
    }
    if (result == FLT_SUCCESS)
        result = DescribeNamedPage(in, pages, options, options.all ? PageArg{} : options.page,
                                   &info, &sentence);
    int status = result == FLT_SUCCESS ? kExitOk : Refuse(in.shown, sentence, result);
    if (status == kExitOk && (info.warnings & ILBM_WARN_TRAILING_DATA)) {
        std::fprintf(stderr,
                     "ilbm: %s: warning: %llu bytes after the picture are not IFF data; the "
                     "picture in front of them is shown\n",
                     in.shown.c_str(), static_cast<unsigned long long>(info.trailingBytes));
    }
    if (status == kExitOk && !options.all) status = DecodePage(in, pages, info, options, outArg);
    const int32_t count = info.pageCount;
    for (int32_t page = 1; status == kExitOk && options.all && page <= count; ++page) {
        if (page > 1) {
            const IlbmPictureOptions o = PictureOptions(options, page);
            result = IlbmPictureDescribePage(pages, &o, &info);
            info.pageNumber = page;
            if (result != FLT_SUCCESS) {
                const std::string why = DescribeFailure(in, info, &result);
                status = Refuse(in.shown, why, result);
                break;
            }
        }
        status = DecodePage(in, pages, info, options, NumberedName(outArg, uint32_t(page)));
    }
    IlbmPictureClose(pages);
    CloseInput(&in);
    return status;
}

int RunDecode(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{.page = true, .json = false, .decode = true}, &parsed, &error))
        return UsageError(error);
    if (parsed.outDirGiven && !parsed.help) return RunDecodeBatch(parsed);
    if (parsed.jobs != 0 && !parsed.help)
        return UsageError("-j is for several files decoded into a folder with --out-dir");
    if (const auto stop = StopBeforeWork("decode", parsed.help, parsed.positional.size(), 2,
                                         "decode needs a FILE and an OUT",
                                         "decode takes a FILE and an OUT (several FILEs need "
                                         "--out-dir DIR)"))
        return *stop;
    const std::string &path = parsed.positional[0];
    // The names of standard output are standard output, not a file to
    // replace beside them.
    std::string outArg = parsed.positional[1];
    if (outArg == "/dev/stdout" || outArg == "/dev/fd/1") outArg.assign(1, '-');
    DecodeOptions options;
    ImageFormat named = ImageFormat::kPpm;
    const bool nameSays =
        outArg != "-" && FormatOf(std::filesystem::path(outArg).extension().string(), &named);
    if (!parsed.format.empty()) {
        FormatOf(parsed.format, &options.format);
        if (nameSays && named != options.format)
            return UsageError("--format " + parsed.format + " contradicts OUT's name '" + outArg +
                              "': give OUT a ." + parsed.format +
                              " name, or leave --format out");
    } else if (outArg == "-") {
        options.format = ImageFormat::kPpm;  // PNM on a pipe, as netpbm's tools write
    } else if (nameSays) {
        options.format = named;
    } else {
        return UsageError("OUT must end in .png, .ppm or .pam, or --format must say which: '" +
                          outArg + "'");
    }
    const std::string outKind = options.format == ImageFormat::kPam ? "a PAM" : "a PPM";
    if (parsed.pngLevel >= 0 && options.format != ImageFormat::kPng)
        return UsageError("--png-level is for PNG output, and OUT is " + outKind + " picture");
    options.pngLevel = parsed.pngLevel;
    if (parsed.transparent && parsed.opaque)
        return UsageError("--transparent and --opaque exclude each other");
    if (parsed.transparent && options.format == ImageFormat::kPpm)
        return UsageError("--transparent needs alpha, which a PPM picture cannot hold (PNG and PAM can)");
    options.rawPalette = parsed.rawPalette;
    options.opaque = parsed.opaque;
    options.transparent = parsed.transparent;
    options.partial = parsed.partial;
    options.depth = parsed.depth;
    if (parsed.all && parsed.pageGiven) return UsageError("--all and --page exclude each other");
    if (parsed.all && outArg == "-")
        return UsageError("--all writes one file per page and cannot write standard output");
    if (parsed.cycle) {
        if (options.format != ImageFormat::kPng)
            return UsageError("--cycle writes an animated PNG, and OUT is " + outKind + " picture");
        if (parsed.all) return UsageError("--cycle animates one page and excludes --all");
        if (parsed.rawPalette || parsed.pngLevel >= 0 || parsed.partial || parsed.transparent ||
            parsed.depth != 0)
            return UsageError("--cycle takes none of --raw-palette, --png-level, --partial, "
                              "--transparent and --depth");
        return DecodeCycling(path, parsed.page, parsed.opaque, outArg);
    }
    options.page = parsed.page;
    options.all = parsed.all;
    return DecodeFile(path, outArg, options);
}

}  // namespace ilbmcli
