// encode.cpp - `ilbm encode IN OUT [--bits N] [--uncompressed] [--multi]
// [--insert N | --replace N]`: a PNG or PPM/PGM picture as an ILBM page.
//
// The picture is read twice. The first pass checks all of it and counts its
// colours, which settles the depth and the colour map before OUT is touched:
//   - a palette PNG keeps its palette and its colour numbers;
//   - any other picture of at most 256 colours gets a colour map of exactly
//     its colours, sorted, and the fewest planes that hold them;
//   - more colours give 24 planes of direct colour.
// --bits asks for a depth; a picture that has more colours than it holds is
// refused rather than cut down. The second pass runs inside fltSave: the
// module asks for one row at a time through its callbacks
// (commands/encode_callbacks.cpp), and each is read from the picture and
// packed as it is asked for (commands/encode_rows.cpp), so that memory does
// not grow with the height.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "brontal.h"
#include "commands/command.h"
#include "commands/encode_job.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "ilbm_inspect.h"
#include "messages.h"
#include "page_query.h"
#include "write_options.h"

namespace ilbmcli {
namespace {

int32_t FewestBits(size_t colours) {
    int32_t bits = 1;
    while ((size_t(1) << bits) < colours) ++bits;
    return bits;
}

// The way out of a picture with too many colours for bits planes.
std::string ReduceFirst(int32_t bits) {
    const std::string colours = std::to_string(1 << bits);
    return "reduce the colours first, e.g. pnmquant " + colours + " or convert -colors " + colours;
}

// The depth of the page, or 0 with *sentence saying why the picture does
// not fit the depth asked for.
int32_t ChooseBits(const ImageSurvey &s, int32_t asked, std::string *sentence) {
    if (asked == 24) return 24;
    if (s.form == PixelForm::kColourNumbers) {
        const size_t numbers = std::max<size_t>(s.palette.size(), size_t(s.highestNumber + 1));
        if (asked == 0) return FewestBits(numbers);
        if (s.highestNumber < (int32_t(1) << asked)) return asked;
        *sentence = "the picture uses colour number " + std::to_string(s.highestNumber) +
                    " of its palette, and --bits " + std::to_string(asked) +
                    " holds colour numbers up to " + std::to_string((1 << asked) - 1) +
                    " (encode does not reduce colours; ask for more bits, or " +
                    ReduceFirst(asked) + ")";
        return 0;
    }
    if (asked == 0) return s.manyColours ? 24 : FewestBits(s.colours.size());
    if (!s.manyColours && s.colours.size() <= (size_t(1) << asked)) return asked;
    *sentence = "the picture has " +
                (s.manyColours ? std::string("more than 256") : std::to_string(s.colours.size())) +
                " colours, and --bits " + std::to_string(asked) + " holds at most " +
                std::to_string(1 << asked) +
                " (encode does not reduce colours; ask for more bits or --bits 24, or " +
                ReduceFirst(asked) + ")";
    return 0;
}

// What OUT is, for the refusal of --multi on a file that is not a container.
std::string NotAContainer(const std::string &path) {
    const std::string rule = "--multi adds pages only to a multi-page ILBM file (a CAT container)";
    uint8_t head[ILBM_FILE_KIND_BYTES] = {};
    size_t got = 0;
    if (!ReadHead(path, head, &got)) return "the file is not a multi-page ILBM file; " + rule;
    if (got == 0) return "the file is empty; " + rule;
    if (IlbmFileKindOf(head, got) == ILBM_FILE_ILBM)
        return "the file is a single-page ILBM file; " + rule;
    if (got >= 4)
        return "the file begins with '" + PrintableId(head) + "', not CAT; " + rule;
    return "the file is too short to be a container; " + rule;
}

// What a single-page encode would destroy: nothing when OUT is missing,
// empty or a single-page ILBM file (or --force is given); else the refusal,
// naming the option that was probably meant.
std::string WouldDestroy(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return "";
    uint8_t head[ILBM_FILE_KIND_BYTES] = {};
    size_t got = 0;
    ReadHead(path, head, &got);
    const IlbmFileKind kind = IlbmFileKindOf(head, got);
    if (kind == ILBM_FILE_ILBM) return "";
    if (kind == ILBM_FILE_CAT) {
        FileInfo info{};
        const std::string pages = QueryFirstPage(path, &info) == FLT_SUCCESS
                                      ? " of " + std::to_string(info.pageCount) +
                                            (info.pageCount == 1 ? " page" : " pages")
                                      : "";
        return "is a multi-page ILBM file" + pages +
               ", which encode without --multi would replace with a single page; add --multi to "
               "add the page to it, or --force to replace the file";
    }
    return "is not an ILBM picture (it begins with '" + PrintableId(head) +
           "'), and encode would replace it; check the order of IN and OUT, or give --force to "
           "replace it";
}

// The number the module gets for --insert/--replace N on an existing
// container: N checked against its pages. Nothing, with *sentence, when
// there is no such page; 0 with no sentence when OUT is no container that
// can be read, which the module itself then refuses.
std::optional<int32_t> PlacementPage(const std::string &path, const WriteArgs &args,
                                     std::string *sentence) {
    struct stat st {};
    uint32_t count = 0;
    if (stat(path.c_str(), &st) == 0) {
        FileInfo info{};
        if (QueryFirstPage(path, &info) != FLT_SUCCESS ||
            (info.formatId != FLT_FORMAT_ILBM_MULTI && info.formatId != FLT_FORMAT_ILBM_RAW_MULTI))
            return 1;
        count = info.pageCount;
    }
    return PickPage(args.page, count, args.placement == Placement::kInsert, sentence);
}

// Words for a result of fltSave that no callback explains.
std::string SaveFailure(const EncodeJob &job, const WriteArgs &args, int32_t code) {
    const std::string why = job.outError != 0 ? std::string(": ") + std::strerror(job.outError)
                                              : std::string();
    switch (code) {
        case FLT_ERR_FORMAT:
            if (args.multi) return NotAContainer(job.outPath);
            break;
        case FLT_ERR_OPEN:
            return std::string(BrontalResultText(code)) + why;
        case FLT_ERR_WRITE:
        case FLT_ERR_SEEK:
            return std::string(BrontalResultText(code)) + why;
        case FLT_ERR_READ:
            if (args.multi)
                return "the container's pages could not be read: it is damaged or cut short";
            break;
        case FLT_ERR_RANGE:
            return "the picture is " + std::to_string(job.survey.width) + " x " +
                   std::to_string(job.survey.height) +
                   " pixels, and an ILBM page holds at most 65535 x 65535";
        default:
            break;
    }
    return BrontalResultText(code);
}

int32_t FormatId(const WriteArgs &args) {
    if (args.multi) return args.uncompressed ? FLT_FORMAT_ILBM_RAW_MULTI : FLT_FORMAT_ILBM_MULTI;
    return args.uncompressed ? FLT_FORMAT_ILBM_RAW : FLT_FORMAT_ILBM;
}

int EncodeInput(const std::string &inArg, const WriteArgs &parsed, EncodeJob *job,
                OutputFile *out);

}  // namespace

int RunEncode(const std::vector<std::string> &args) {
    WriteArgs parsed;
    std::string error;
    if (!ParseWriteArgs(args, WriteOptionSet{.encode = true}, &parsed, &error))
        return UsageError(error);
    if (const auto stop = StopBeforeWork("encode", parsed.help, parsed.positional.size(), 2,
                                         "encode needs an IN and an OUT",
                                         "encode takes an IN and an OUT"))
        return *stop;
    EncodeJob job;
    job.outPath = parsed.positional[1];
    OutputFile out;
    PlanOutput(job.outPath, &out);
    if (out.toStdout && parsed.multi)
        return UsageError("--multi changes the file OUT and cannot write standard output");

    std::string sentence;
    InputFile in;
    int32_t code = OpenInput(parsed.positional[0], InputKind::kAsStored, &in, &sentence);
    if (code != FLT_SUCCESS) return Refuse(in.shown, sentence, code);
    job.inPath = in.modulePath;
    job.inShown = in.shown;
    const int status = EncodeInput(parsed.positional[0], parsed, &job, &out);
    CloseInput(&in);
    return status;
}

namespace {

int EncodeInput(const std::string &inArg, const WriteArgs &parsed, EncodeJob *jobPointer,
                OutputFile *outPointer) {
    EncodeJob &job = *jobPointer;
    OutputFile &out = *outPointer;
    std::string sentence;
    int32_t code = 0;
    if (!SurveyImage(job.inPath, &job.survey, &sentence, &code))
        return Refuse(job.inShown, sentence, code);
    job.bits = ChooseBits(job.survey, parsed.bits, &sentence);
    if (job.bits == 0) return Refuse(job.inShown, sentence, FLT_ERR_BITS_PER_PIXEL);
    if (!out.toStdout && SameFile(inArg, job.outPath))
        return Refuse(job.outPath, "is the picture being encoded, which writing would destroy",
                      FLT_ERR_OPEN);
    int32_t placementPage = 0;
    if (parsed.placement != Placement::kAppend) {  // --multi, which takes no '-'

        const std::optional<int32_t> page = PlacementPage(job.outPath, parsed, &sentence);
        if (!page) return Refuse(job.outPath, sentence, FLT_ERR_PAGE_NOT_FOUND);
        placementPage = *page;
    }
    if (!parsed.multi && !parsed.force && !out.toStdout) {
        sentence = WouldDestroy(job.outPath);
        if (!sentence.empty()) return Refuse(job.outPath, sentence, FLT_ERR_FORMAT);
    }
    // A single page is made beside OUT and renamed over it; pages are added
    // to a container in place, where the module leaves it as it was when
    // the save fails.
    std::string savePath = job.outPath;
    if (!parsed.multi) {
        savePath = CreateOutput(&out, &sentence);
        if (savePath.empty()) return Refuse(out.shown, sentence, FLT_ERR_OPEN);
    }
    job.rowBytes = size_t(FltPackedRowBytes(uint32_t(job.survey.width), uint32_t(job.bits)));

    HostBitmap *bitmap = BrontalCreateBitmap(job.survey.width, job.survey.height, job.bits, 0);
    if (bitmap == nullptr) {
        DiscardOutput(&out);
        return Refuse(job.inShown, BrontalResultText(FLT_ERR_NO_MEMORY), FLT_ERR_NO_MEMORY);
    }

    SaveRequest request{};
    request.fileName = savePath.c_str();
    request.bitmap = bitmap;
    request.bitsPerPixel = job.bits;
    request.formatId = FormatId(parsed);
    request.callbackParamA = reinterpret_cast<FltHostValue>(&job);
    switch (parsed.placement) {
        case Placement::kAppend:
            // Not 1: with 1 and no placement the module would write a page
            // into any existing file without looking at it.
            request.pageNumber = 0;
            break;
        case Placement::kInsert:
            request.placementFlags = FLT_PLACE_INSERT;
            request.pageNumber = placementPage;
            break;
        case Placement::kReplace:
            request.placementFlags = FLT_PLACE_REPLACE;
            request.pageNumber = placementPage;
            break;
    }
    request.beginCallback = SaveBegin;
    request.getRowCallback = SaveRow;
    request.endCallback = SaveEnd;
    const int32_t result = fltSave(&request);
    job.ahead.Stop();
    BrontalDestroyBitmap(bitmap);
    job.input.reset();
    if (result == FLT_SUCCESS && !CommitOutput(&out, &sentence))
        return Refuse(out.shown, sentence, FLT_ERR_WRITE);
    DiscardOutput(&out);
    if (result == FLT_SUCCESS) return kExitOk;

    if (job.callbackFailed) return Refuse(job.failedPath, job.failure, result);
    return Refuse(out.shown, SaveFailure(job, parsed, result), result);
}

}  // namespace

}  // namespace ilbmcli