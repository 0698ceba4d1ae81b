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
// module asks for one row at a time through the callbacks below, and each
// is read from the picture and packed as it is asked for, so that memory
// does not grow with the height.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brontal.h"
#include "colour_table.h"
#include "commands/command.h"
#include "ilbm_inspect.h"
#include "input/image_input.h"
#include "files/input_file.h"
#include "messages.h"
#include "files/output_file.h"
#include "page_query.h"
#include "write_options.h"

namespace ilbmcli {
namespace {

struct EncodeJob;

// The rows read and packed ahead of the module, on a thread of their own,
// so that reading the picture and finding its colour numbers overlap the
// module's packing and writing of the rows before. Each side waits only
// for half of the rows at a time, so that the two wake each other once in
// that many rows rather than for every row.
struct RowsAhead {
    static constexpr size_t kBytes = 1 << 20;  // held ahead at most, in about that many rows
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> rows;  // row y in rows[y % rows.size()]
    std::vector<int32_t> results;            // of packing it
    int32_t made = 0;                        // rows packed (or failed) so far
    int32_t taken = 0;                       // rows handed to the module so far
    bool ended = false;                      // the thread packs no more rows
    bool stop = false;
    std::thread thread;

    int32_t Count() const { return int32_t(rows.size()); }
    int32_t Half() const { return Count() / 2; }

    // Stops the thread, if it runs, and waits for it.
    void Stop() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    ~RowsAhead() { Stop(); }
};

struct EncodeJob {
    std::string inPath;   // what opens IN: /dev/fd/N of the input file
    std::string inShown;  // IN as messages name it
    std::string outPath;
    ImageSurvey survey;
    int32_t bits = 0;
    size_t rowBytes = 0;

    // Set up by the begin callback, released by the end callback.
    ImageInput input;
    std::vector<uint8_t> pixels;        // one row of the picture
    std::vector<uint8_t> previous;      // the row before it, below 24 planes
    std::vector<uint8_t> row;           // the same row packed for the module
    std::vector<uint8_t> numbersRow;    // its colour numbers, below 24 planes
    std::vector<uint8_t> paletteBlock;  // 8 bytes, then 2^bits entries
    std::vector<PaletteEntry> colours;  // the colour of each number, for 24 planes
    ColourTable numbers;                // of each colour, for a picture of RGB pixels
    RowsAhead ahead;                    // what packs the rows, when it runs

    bool begun = false;      // the begin callback succeeded: the module goes on to OUT
    int outError = 0;        // errno when the module came back, for its refusals
    // A failure of the callbacks: which file, and why.
    bool callbackFailed = false;
    std::string failedPath;
    std::string failure;
};

int32_t CallbackFailure(EncodeJob *job, const std::string &path, const std::string &sentence,
                        int32_t code) {
    if (!job->callbackFailed) {
        job->callbackFailed = true;
        job->failedPath = path;
        job->failure = sentence;
    }
    return code;
}

const char *kChanged = "the picture changed while it was being encoded";

PaletteEntry ColourOf(uint32_t rgb) {
    return PaletteEntry{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0};
}

// Sets up the second pass: the picture opened again, the row buffer and the
// palette block that the module writes as the colour map.
int32_t BeginRows(EncodeJob *job) {
    ImageInput &in = job->input;
    if (!OpenImage(&in, job->inPath))
        return CallbackFailure(job, job->inShown, in.failure, in.code);
    const ImageSurvey &s = job->survey;
    if (in.width != s.width || in.height != s.height || in.form != s.form)
        return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);

    job->pixels.assign(size_t(in.width) * (in.form == PixelForm::kColourNumbers ? 1 : 3), 0);
    job->row.assign(job->rowBytes, 0);
    job->previous.clear();
    job->numbersRow.assign(job->bits < 24 ? size_t(in.width) : 0, 0);
    if (s.form == PixelForm::kColourNumbers) {
        job->colours.assign(256, PaletteEntry{});  // numbers beyond the palette are black
        std::copy(s.palette.begin(), s.palette.begin() + std::min<size_t>(s.palette.size(), 256),
                  job->colours.begin());
    } else {
        job->colours.clear();
        ClearColours(&job->numbers);
        for (const uint32_t rgb : s.colours) {
            AddColour(&job->numbers, rgb, uint8_t(job->colours.size()));
            job->colours.push_back(ColourOf(rgb));
        }
    }
    if (job->bits <= 8) {
        const size_t entries = size_t(1) << job->bits;
        job->paletteBlock.assign(FLT_PALETTE_BLOCK_ENTRIES + 4 * entries, 0);
        const size_t known = std::min(entries, job->colours.size());
        std::memcpy(job->paletteBlock.data() + FLT_PALETTE_BLOCK_ENTRIES, job->colours.data(),
                    4 * known);
    }
    return FLT_SUCCESS;
}

#if defined(__SSE2__)
// Which bytes of a block of 16 pixels (48 bytes, three registers) take
// the byte two ahead (blue), the same byte (green) or the byte two behind
// (red): kPicks.m[register][which][byte].
struct Picks {
    alignas(16) uint8_t m[3][3][16];
};
constexpr Picks kPicks = [] {
    Picks p{};
    for (int r = 0; r < 3; ++r)
        for (int which = 0; which < 3; ++which)
            for (int j = 0; j < 16; ++j) p.m[r][which][j] = (16 * r + j) % 3 == which ? 0xFF : 0;
    return p;
}();

inline __m128i Load(const uint8_t *at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}
#endif

// Red, green, blue of width pixels as blue, green, red.
void ToBlueGreenRed(const uint8_t *rgb, size_t width, uint8_t *out) {
    size_t x = 0;
#if defined(__SSE2__)
    // 16 pixels at a time, from loads and shifts that stay inside them.
    for (; x + 16 <= width; x += 16) {
        const uint8_t *in = rgb + 3 * x;
        const __m128i same[3] = {Load(in), Load(in + 16), Load(in + 32)};
        const __m128i ahead[3] = {Load(in + 2), Load(in + 18), _mm_srli_si128(same[2], 2)};
        const __m128i behind[3] = {_mm_slli_si128(same[0], 2), Load(in + 14), Load(in + 30)};
        for (int r = 0; r < 3; ++r) {
            const auto pick = [&](int which) {
                return _mm_load_si128(reinterpret_cast<const __m128i *>(kPicks.m[r][which]));
            };
            const __m128i bgr = _mm_or_si128(_mm_and_si128(ahead[r], pick(0)),
                                             _mm_or_si128(_mm_and_si128(same[r], pick(1)),
                                                          _mm_and_si128(behind[r], pick(2))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 16 * r), bgr);
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Four bytes in and out at a time; each store's fourth byte is the
        // next pixel's first, so the last pixel is taken alone.
        for (; x + 1 < width; ++x) {
            uint32_t word;
            std::memcpy(&word, rgb + 3 * x, 4);
            const uint32_t colour = ColourOfWord(word);  // 0xRRGGBB: blue first in memory
            std::memcpy(out + 3 * x, &colour, 4);
        }
    }
    for (; x < width; ++x) {
        out[3 * x] = rgb[3 * x + 2];
        out[3 * x + 1] = rgb[3 * x + 1];
        out[3 * x + 2] = rgb[3 * x];
    }
}

// Reads the next row of the picture and packs it: colour numbers of bits
// bits, the first pixel in the most significant bits, or blue, green, red
// for 24 planes. The bytes behind the pixels are 0.
int32_t PackRow(EncodeJob *job, uint8_t *out) {
    const bool numbered = job->survey.form == PixelForm::kColourNumbers;
    // The colours of the row before are kept beside their numbers.
    const bool keepPrevious = job->bits < 24 && !numbered;
    if (keepPrevious) {
        if (job->previous.empty()) job->previous.assign(job->pixels.size(), 0);
        else job->pixels.swap(job->previous);
    }
    if (!ReadImageRow(&job->input, job->pixels.data()))
        return CallbackFailure(job, job->inShown, job->input.failure, job->input.code);
    const auto width = size_t(job->input.width);
    const uint8_t *pixels = job->pixels.data();
    if (job->bits == 24) {
        if (numbered) {
            for (size_t x = 0; x < width; ++x) {
                const PaletteEntry &c = job->colours[pixels[x]];
                out[3 * x] = c.blue;
                out[3 * x + 1] = c.green;
                out[3 * x + 2] = c.red;
            }
        } else {
            ToBlueGreenRed(pixels, width, out);
        }
        std::memset(out + 3 * width, 0, job->rowBytes - 3 * width);
        return FLT_SUCCESS;
    }
    const auto bits = unsigned(job->bits);
    const uint8_t *numbers = pixels;
    if (numbered) {
        if (bits < 8 && *std::max_element(pixels, pixels + width) >> bits != 0)
            return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);
    } else {
        const uint8_t *previous = job->input.rowsRead > 1 ? job->previous.data() : nullptr;
        if ((NumbersOfRow(job->numbers, pixels, previous, width, job->numbersRow.data()) &
             ColourTable::kAbsent) != 0)
            return CallbackFailure(job, job->inShown, kChanged, FLT_ERR_FORMAT);
        numbers = job->numbersRow.data();
    }
    if (bits == 8) {
        std::memcpy(out, numbers, width);
        std::memset(out + width, 0, job->rowBytes - width);
        return FLT_SUCCESS;
    }
    std::memset(out, 0, job->rowBytes);
    // Numbers enter at the bottom of a word; whole bytes leave at its top.
    uint32_t word = 0;
    unsigned held = 0;  // bits of word not yet stored, fewer than 8 between pixels
    uint8_t *at = out;
    for (size_t x = 0; x < width; ++x) {
        word = word << bits | numbers[x];
        held += bits;
        if (held >= 8) {
            held -= 8;
            *at++ = uint8_t(word >> held);
        }
    }
    if (held != 0) *at = uint8_t(word << (8 - held));
    return FLT_SUCCESS;
}

// ---------------------------------------------------------------------------
// The module's callbacks. They are C calls from the module: nothing may
// leave them as an exception.

// The thread of RowsAhead: packs row after row into the free ones of its
// rows, until the picture is done, a row fails or it is stopped.
void PackRowsAhead(EncodeJob *job) {
    RowsAhead &a = job->ahead;
    const int32_t height = job->input.height;
    int32_t result = FLT_SUCCESS;
    for (int32_t y = 0; y < height && result == FLT_SUCCESS; ++y) {
        {
            std::unique_lock<std::mutex> hold(a.lock);
            if (a.made - a.taken == a.Count())
                a.changed.wait(hold, [&] { return a.stop || a.made - a.taken <= a.Half(); });
            if (a.stop) break;
        }
        result = FLT_ERR_READ;
        try {
            result = PackRow(job, a.rows[size_t(y % a.Count())].data());
        } catch (const std::bad_alloc &) {
            result = CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                                     FLT_ERR_NO_MEMORY);
        } catch (...) {
        }
        bool wake;
        {
            std::lock_guard<std::mutex> hold(a.lock);
            a.results[size_t(y % a.Count())] = result;
            ++a.made;
            a.ended = result != FLT_SUCCESS || a.made == height;
            wake = a.ended || a.made - a.taken == a.Half();
        }
        if (wake) a.changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(a.lock);
    a.ended = true;
    a.changed.notify_all();
}

// Starts packing rows ahead; false when no thread could be had, and the
// rows are then packed as the module asks for them.
bool StartRowsAhead(EncodeJob *job) {
    RowsAhead &a = job->ahead;
    const size_t count = std::clamp<size_t>(RowsAhead::kBytes / std::max<size_t>(job->rowBytes, 1),
                                            4, 64);
    a.rows.assign(count, std::vector<uint8_t>(job->rowBytes, 0));
    a.results.assign(count, FLT_SUCCESS);
    a.made = a.taken = 0;
    a.ended = a.stop = false;
    try {
        a.thread = std::thread(PackRowsAhead, job);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// Hands the next row packed ahead to the module.
int32_t TakeRowAhead(EncodeJob *job, int32_t rowIndex, uint8_t *out) {
    RowsAhead &a = job->ahead;
    std::unique_lock<std::mutex> hold(a.lock);
    if (rowIndex != a.taken || rowIndex >= job->survey.height) return FLT_ERR_FORMAT;
    if (a.made == a.taken) {
        const int32_t want = std::min(a.Half(), job->survey.height - a.taken);
        a.changed.wait(hold, [&] { return a.made - a.taken >= want || a.ended; });
        if (a.made == a.taken) return FLT_ERR_READ;  // stopped before this row
    }
    const size_t slot = size_t(a.taken % a.Count());
    if (a.results[slot] != FLT_SUCCESS) return a.results[slot];  // the thread has ended
    hold.unlock();
    std::memcpy(out, a.rows[slot].data(), job->rowBytes);
    hold.lock();
    ++a.taken;
    const bool wake = a.made - a.taken == a.Half();
    hold.unlock();
    if (wake) a.changed.notify_all();
    return FLT_SUCCESS;
}

int32_t FLTAPI SaveBegin(HostBitmap *, FltHostValue *saveContext, int32_t bitsPerPixel,
                         uint32_t *, uint8_t **rowBuffer, int32_t lines, FltHostValue paramA,
                         FltHostValue, void **palette) {
    auto *job = reinterpret_cast<EncodeJob *>(paramA);
    *saveContext = paramA;  // the end callback gets no parameters of its own
    try {
        if (bitsPerPixel != job->bits || lines != 1) return FLT_ERR_BITS_PER_PIXEL;
        const int32_t result = BeginRows(job);
        if (result != FLT_SUCCESS) return result;
        *rowBuffer = job->row.data();
        *palette = job->bits <= 8 ? job->paletteBlock.data() : nullptr;
        job->begun = true;
        StartRowsAhead(job);
        return FLT_SUCCESS;
    } catch (const std::bad_alloc &) {
        return CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                               FLT_ERR_NO_MEMORY);
    } catch (...) {
        return FLT_ERR_READ;
    }
}

int32_t FLTAPI SaveRow(HostBitmap *, FltHostValue saveContext, uint8_t *rowBuffer,
                       int32_t rowIndex, int32_t lines, uint32_t, FltHostValue, FltHostValue,
                       void *) {
    auto *job = reinterpret_cast<EncodeJob *>(saveContext);
    try {
        if (lines != 1 || rowBuffer != job->row.data()) return FLT_ERR_FORMAT;
        if (job->ahead.thread.joinable()) return TakeRowAhead(job, rowIndex, rowBuffer);
        if (rowIndex != job->input.rowsRead) return FLT_ERR_FORMAT;
        return PackRow(job, rowBuffer);
    } catch (const std::bad_alloc &) {
        return CallbackFailure(job, job->inShown, BrontalResultText(FLT_ERR_NO_MEMORY),
                               FLT_ERR_NO_MEMORY);
    } catch (...) {
        return FLT_ERR_READ;
    }
}

int32_t FLTAPI SaveEnd(HostBitmap *, FltHostValue *saveContext, uint32_t *, uint8_t **rowBuffer,
                       void **palette) {
    auto *job = reinterpret_cast<EncodeJob *>(*saveContext);
    if (job == nullptr) return FLT_SUCCESS;
    // The module has just closed OUT: errno still says why opening or
    // writing it failed, if it did.
    job->outError = errno;
    job->ahead.Stop();
    std::vector<std::vector<uint8_t>>().swap(job->ahead.rows);
    CloseImage(&job->input);
    *rowBuffer = nullptr;
    *palette = nullptr;
    std::vector<uint8_t>().swap(job->pixels);
    std::vector<uint8_t>().swap(job->previous);
    std::vector<uint8_t>().swap(job->row);
    std::vector<uint8_t>().swap(job->numbersRow);
    std::vector<uint8_t>().swap(job->paletteBlock);
    std::vector<PaletteEntry>().swap(job->colours);
    *saveContext = 0;
    return FLT_SUCCESS;
}

// ---------------------------------------------------------------------------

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
    CloseImage(&job.input);
    if (result == FLT_SUCCESS && !CommitOutput(&out, &sentence))
        return Refuse(out.shown, sentence, FLT_ERR_WRITE);
    DiscardOutput(&out);
    if (result == FLT_SUCCESS) return kExitOk;

    if (job.callbackFailed) return Refuse(job.failedPath, job.failure, result);
    return Refuse(out.shown, SaveFailure(job, parsed, result), result);
}

}  // namespace

}  // namespace ilbmcli
