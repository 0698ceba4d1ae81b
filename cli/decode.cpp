// decode.cpp - `ilbm decode FILE OUT [--page N]`: one page to a PNG or a
// binary PPM file, chosen by OUT's extension.
//
// The page is described first (fltInfo), so that a page that neither format
// can show is refused before anything is written. fltLoad then hands over
// the rows one by one; the first row creates a temporary file beside OUT and
// each row goes straight to it, so memory does not grow with the picture.
// The temporary file is renamed over OUT once it is complete; when the load
// fails, it is removed and OUT is as it was.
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
#include <string>

#include "brontal.h"
#include "command.h"
#include "image_writer.h"
#include "messages.h"
#include "options.h"
#include "output_file.h"
#include "page_query.h"

namespace ilbmcli {
namespace {

struct DecodeJob {
    ImageFormat format = ImageFormat::kPpm;
    OutputFile out;
    PageShape shape;
    ImageWriter writer;
    int32_t nextRow = 0;
    bool outputFailed = false;  // the failure is OUT's, and writer.failure says it
    bool changed = false;       // the rows are not those of the page described
};

// Bytes of a row of the described page that the writer reads.
uint64_t RowBytesRead(const PageShape &shape) {
    return (uint64_t(uint32_t(shape.width)) * uint32_t(shape.bitsPerPixel) + 7) / 8;
}

bool ExtensionFormat(const std::string &path, ImageFormat *format) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == ".png") {
        *format = ImageFormat::kPng;
    } else if (extension == ".ppm") {
        *format = ImageFormat::kPpm;
    } else {
        return false;
    }
    return true;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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
            FILE *file = OpenOutput(&job->out, &job->writer.failure);
            if (file == nullptr) {
                job->outputFailed = true;
                return FLT_ERR_OPEN;
            }
            if (!BeginImage(&job->writer, job->format, file, job->shape, bitmap->palette,
                            bitmap->paletteCount)) {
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

// Describes page of the open file, then loads it through the same descriptor
// into job's OUT. Returns the exit status, having told the user what failed.
int DecodeOpenFile(const std::string &path, HostFile file, const PageArg &pageArg,
                   DecodeJob *jobPointer) {
    DecodeJob &job = *jobPointer;
    FileInfo info{};
    std::string sentence;
    int32_t result = QueryNamedPage(file, pageArg, &info, &sentence);
    if (result != FLT_SUCCESS) return Refuse(path, sentence, result);
    const int32_t page = int32_t(info.pageNumber);

    int32_t code = 0;
    sentence = Unshowable(info, &code);
    if (!sentence.empty()) return Refuse(path, sentence, code);
    if (!job.out.toStdout && SameFile(path, job.out.target))
        return Refuse(job.out.shown, "is the file being decoded, which writing would destroy",
                      FLT_ERR_OPEN);

    job.shape.width = info.width;
    job.shape.height = info.height;
    job.shape.bitsPerPixel = info.bitsPerPixel;
    job.shape.layout = info.bitsPerPixel != 24             ? RowLayout::kColourNumbers
                       : info.colourKind == FLT_COLOUR_DIRECT ? RowLayout::kBlueGreenRed
                                                              : RowLayout::kRedGreenBlue;

    HostBitmap *bitmap = BrontalCreateBitmap(info.width, info.height, info.bitsPerPixel, 0);
    if (bitmap == nullptr)
        return Refuse(path, BrontalResultText(FLT_ERR_NO_MEMORY), FLT_ERR_NO_MEMORY);

    const std::string described = "/dev/fd/" + std::to_string(file);
    LoadRequest request{};
    request.fileName = described.c_str();
    request.bitmap = bitmap;
    request.rowCallback = TakeRow;
    request.userData = reinterpret_cast<FltHostValue>(&job);
    request.pageNumber = page;
    result = fltLoad(&request);
    BrontalDestroyBitmap(bitmap);

    if (result == FLT_SUCCESS && job.nextRow != info.height) result = FLT_ERR_NO_DATA;
    if (result == FLT_SUCCESS &&
        (!FinishImage(&job.writer) || !CommitOutput(&job.out, &job.writer.failure))) {
        job.outputFailed = true;
        result = FLT_ERR_WRITE;
    }
    if (result == FLT_SUCCESS) return kExitOk;

    AbandonImage(&job.writer);
    DiscardOutput(&job.out);
    if (job.outputFailed) return Refuse(job.out.shown, job.writer.failure, result);
    if (job.changed) {
        return Refuse(path, "the file changed while it was being decoded: its rows are not "
                            "those of the page described",
                      result);
    }
    if (result == FLT_ERR_FORMAT) {
        return Refuse(path,
                      "the pixel data of page " + std::to_string(info.pageNumber) +
                          " is damaged or cannot be decoded",
                      result);
    }
    return Refuse(path, BrontalResultText(result), result);
}

}  // namespace

int RunDecode(const std::vector<std::string> &args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, OptionSet{.page = true, .json = false}, &parsed, &error))
        return UsageError(error);
    if (const auto stop = StopBeforeWork("decode", parsed.help, parsed.positional.size(), 2,
                                         "decode needs a FILE and an OUT",
                                         "decode takes a FILE and an OUT"))
        return *stop;
    const std::string &path = parsed.positional[0];
    DecodeJob job;
    const std::string &outArg = parsed.positional[1];
    if (!ExtensionFormat(outArg, &job.format))
        return UsageError("OUT must end in .png or .ppm: '" + outArg + "'");
    PlanOutput(outArg, &job.out);

    std::string sentence;
    const HostFile file = OpenToRead(path, &sentence);
    if (file < 0) return Refuse(path, sentence, FLT_ERR_OPEN_READ);
    const int status = DecodeOpenFile(path, file, parsed.page, &job);
    HostClose(file);
    return status;
}

}  // namespace ilbmcli
