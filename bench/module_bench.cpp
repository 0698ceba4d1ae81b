// The module at work: fltLoad and fltSave of generated pages of each kind,
// the insertion and deletion of a page at the front of a container of about
// 100 MB, and the floors they are measured against: the file read and the
// bytes a load delivers written once into new memory, a plain copy of the
// container's file. Each benchmark checks
// what it produces once before it is timed.
//
// The pages are 4096 x 4096 pixels; ILBM_BENCH_SIZE=N makes them N x N, and
// ILBM_BENCH_CONTAINER_MB the size of the container.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "brontal.h"
#include "files/ilbm_builder.h"
#include "files/save_source.h"
#include "pictures.h"

namespace bench {
namespace {

int EnvNumber(const char *name, int otherwise) {
    const char *text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

int Side() { return EnvNumber("ILBM_BENCH_SIZE", 4096); }

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

void Rates(benchmark::State &state, double bytes, double pixels) {
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(pixels) * int64_t(state.iterations()));
    state.counters["s_per_px"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// fltLoad

// The row callback: reads every delivered byte of the row (a sum of its
// words), and in the checking run compares the row with the expected one.
struct Sink {
    size_t rowBytes = 0;
    uint64_t sum = 0;
    int rows = 0;
    const Picture *check = nullptr;
    bool same = true;
};

int32_t FLTAPI ReadRowOnly(FltHostValue, HostBitmap *, const uint8_t *row, uint32_t, int32_t,
                           int32_t, FltHostValue user) {
    auto *sink = reinterpret_cast<Sink *>(user);
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 8 <= sink->rowBytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        sum += word;
    }
    for (; i < sink->rowBytes; ++i) sum += row[i];
    sink->sum += sum;
    if (sink->check != nullptr) {
        const Bytes expected = sink->check->Expected(sink->rows);
        sink->same = sink->same && std::memcmp(expected.data(), row, expected.size()) == 0;
    }
    ++sink->rows;
    return FLT_SUCCESS;
}

int32_t Load(const std::string &path, int bits, int width, int height, Sink &sink,
             int32_t page = 0) {
    HostBitmap *bitmap = BrontalCreateBitmap(width, height, bits, 0);
    Require(bitmap != nullptr, "no bitmap");
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    request.rowCallback = ReadRowOnly;
    request.userData = reinterpret_cast<FltHostValue>(&sink);
    request.pageNumber = page;
    const int32_t result = fltLoad(&request);
    BrontalDestroyBitmap(bitmap);
    return result;
}

void CheckLoad(const Picture &picture, const std::string &path) {
    Sink sink;
    sink.rowBytes = DeliveredRowBytes(picture.info, picture.width);
    sink.check = &picture;
    Require(Load(path, DeliveredBits(picture.info), picture.width, picture.height, sink) ==
                    FLT_SUCCESS &&
                sink.same && sink.rows == picture.height,
            path + " does not decode to its pixels");
}

void BM_Load(benchmark::State &state, Kind kind) {
    const Picture &picture = PictureOf(kind, Side(), Side());
    CheckLoad(picture, picture.path);
    const int bits = DeliveredBits(picture.info);
    Sink sink;
    sink.rowBytes = DeliveredRowBytes(picture.info, picture.width);
    for (auto _ : state) {
        if (Load(picture.path, bits, picture.width, picture.height, sink) != FLT_SUCCESS)
            state.SkipWithError("fltLoad failed");
    }
    benchmark::DoNotOptimize(sink.sum);
    Rates(state, double(sink.rowBytes) * picture.height, double(picture.width) * picture.height);
}

// The floor of a load: the file read in blocks of 256 KiB, and every byte a
// load delivers written once into memory that was not touched before (a
// new mapping each time, as a host that keeps the picture gets).
void BM_Floor(benchmark::State &state, Kind kind) {
    const Picture &picture = PictureOf(kind, Side(), Side());
    const size_t rowBytes = DeliveredRowBytes(picture.info, picture.width);
    const size_t bytes = rowBytes * size_t(picture.height);
    std::vector<uint8_t> block(size_t(256) << 10);
    uint64_t sum = 0;
    for (auto _ : state) {
        const int in = open(picture.path.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(in, block.data(), block.size())) > 0) sum += block[size_t(n) - 1];
        close(in);
        void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("no memory");
            break;
        }
        auto *out = static_cast<uint8_t *>(mapped);
        for (size_t at = 0; at < bytes; at += rowBytes) std::memcpy(out + at, block.data(), rowBytes);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        sum += out[bytes - 1];
        munmap(mapped, bytes);
    }
    benchmark::DoNotOptimize(sum);
    Rates(state, double(bytes), double(picture.width) * picture.height);
}

// ---------------------------------------------------------------------------
// fltSave

// The picture's rows as a host holds them, padded to 4 bytes, and its
// palette, for fltSave.
ilbmtest::SaveSource SourceOf(const Picture &picture) {
    ilbmtest::SaveSource source;
    const int bits = picture.info.planes;
    source.rowBytes = size_t(FltPackedRowBytes(uint32_t(picture.width), uint32_t(bits)));
    for (int y = 0; y < picture.height; ++y) {
        const Bytes row = PackValues(picture.values.data() + size_t(y) * size_t(picture.width),
                                     picture.width, bits, source.rowBytes);
        source.rows.insert(source.rows.end(), row.begin(), row.end());
    }
    source.palette = picture.palette;
    return source;
}

int32_t Save(const Picture &picture, ilbmtest::SaveSource &source, const std::string &path,
             int32_t formatId, uint32_t placement = 0, int32_t page = 0) {
    HostBitmap *bitmap =
        BrontalCreateBitmap(picture.width, picture.height, picture.info.planes, 0);
    Require(bitmap != nullptr, "no bitmap");
    SaveRequest request = ilbmtest::SaveRequestFrom(&source, path.c_str(), bitmap,
                                                    picture.info.planes, formatId, placement, page);
    const int32_t result = fltSave(&request);
    BrontalDestroyBitmap(bitmap);
    return result;
}

void BM_Save(benchmark::State &state, Kind kind) {
    const Picture &picture = PictureOf(kind, Side(), Side());
    ilbmtest::SaveSource source = SourceOf(picture);
    const int32_t format = picture.info.compressed ? FLT_FORMAT_ILBM : FLT_FORMAT_ILBM_RAW;
    const std::string path = ScratchDir() + "/saved_" + picture.info.name + ".iff";
    Require(Save(picture, source, path, format) == FLT_SUCCESS, "fltSave failed");
    CheckLoad(picture, path);
    for (auto _ : state) {
        // Each save writes a new file: truncating the last one would time
        // the file system's release of its blocks as well.
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (Save(picture, source, path, format) != FLT_SUCCESS)
            state.SkipWithError("fltSave failed");
    }
    Rates(state, double(source.rowBytes) * picture.height,
          double(picture.width) * picture.height);
}

// ---------------------------------------------------------------------------
// Container edits

struct Container {
    std::string path;
    Bytes original;
    const Picture *picture = nullptr;  // the small page put in front
    ilbmtest::SaveSource page;
};

Container &TheContainer() {
    static Container *made = [] {
        auto *c = new Container;
        // Members of 2048 x 2048 raw 8-plane pages, 4 MiB each.
        const ilbmtest::Page member = ilbmtest::PageOf(2048, 2048, 8, 0, [](int x, int y) {
            return uint32_t(x * 3 + y * 5) & 0xFF;
        });
        const Bytes form = ilbmtest::PageForm(member);
        const int megabytes = EnvNumber("ILBM_BENCH_CONTAINER_MB", 100);
        const size_t members = std::max<size_t>(1, size_t(megabytes) * 1000000 / form.size());
        c->original = ilbmtest::Cat(std::vector<Bytes>(members, form));
        c->path = ScratchDir() + "/container.iff";
        WriteWhole(c->path, c->original);
        c->picture = &PictureOf(Kind::Planes8, 64, 64);
        c->page = SourceOf(*c->picture);
        return c;
    }();
    return *made;
}

int32_t InsertFront(Container &c) {
    return Save(*c.picture, c.page, c.path, FLT_FORMAT_ILBM_MULTI, FLT_PLACE_INSERT, 1);
}

int32_t DeleteFront(Container &c) {
    PageRef ref{};
    ref.fileName = c.path.c_str();
    ref.pageNumber = 1;
    return fltDeletePage(&ref);
}

void CheckEdits(Container &c) {
    Require(InsertFront(c) == FLT_SUCCESS, "insert failed");
    Sink sink;
    sink.rowBytes = 64;
    sink.check = c.picture;
    Require(Load(c.path, 8, 64, 64, sink, 1) == FLT_SUCCESS && sink.same && sink.rows == 64,
            "the inserted page differs");
    Require(DeleteFront(c) == FLT_SUCCESS, "delete failed");
    Require(ReadWhole(c.path) == c.original, "insert and delete did not give the file back");
}

void BM_InsertFront(benchmark::State &state) {
    Container &c = TheContainer();
    CheckEdits(c);
    for (auto _ : state) {
        if (InsertFront(c) != FLT_SUCCESS) state.SkipWithError("insert failed");
        state.PauseTiming();
        if (DeleteFront(c) != FLT_SUCCESS) state.SkipWithError("delete failed");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(c.original.size()) * int64_t(state.iterations()));
}

void BM_DeleteFront(benchmark::State &state) {
    Container &c = TheContainer();
    CheckEdits(c);
    for (auto _ : state) {
        state.PauseTiming();
        if (InsertFront(c) != FLT_SUCCESS) state.SkipWithError("insert failed");
        state.ResumeTiming();
        if (DeleteFront(c) != FLT_SUCCESS) state.SkipWithError("delete failed");
    }
    state.SetBytesProcessed(int64_t(c.original.size()) * int64_t(state.iterations()));
}

// The floor of an edit: the container's file copied to another, read and
// written in blocks of 128 KiB.
void BM_CopyFile(benchmark::State &state) {
    Container &c = TheContainer();
    const std::string copy = ScratchDir() + "/copy.iff";
    std::vector<char> block(128 * 1024);
    for (auto _ : state) {
        const int in = open(c.path.c_str(), O_RDONLY);
        const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t n;
        while ((n = read(in, block.data(), block.size())) > 0)
            if (write(out, block.data(), size_t(n)) != n) state.SkipWithError("write failed");
        close(in);
        close(out);
    }
    Require(ReadWhole(copy) == c.original, "the copy differs");
    state.SetBytesProcessed(int64_t(c.original.size()) * int64_t(state.iterations()));
}

// The floor of moving the container's bytes in its own file: each block of
// 128 KiB read and written back where it was (as dd conv=notrunc does).
void BM_RewriteInPlace(benchmark::State &state) {
    Container &c = TheContainer();
    std::vector<char> block(128 * 1024);
    for (auto _ : state) {
        const int file = open(c.path.c_str(), O_RDWR);
        off_t at = 0;
        ssize_t n;
        while ((n = pread(file, block.data(), block.size(), at)) > 0) {
            if (pwrite(file, block.data(), size_t(n), at) != n) state.SkipWithError("write failed");
            at += n;
        }
        close(file);
    }
    Require(ReadWhole(c.path) == c.original, "the rewrite changed the file");
    state.SetBytesProcessed(int64_t(c.original.size()) * int64_t(state.iterations()));
}

// ---------------------------------------------------------------------------

const bool registered = [] {
    for (Kind kind : AllKinds()) {
        const std::string name = InfoOf(kind).name;
        benchmark::RegisterBenchmark(("fltLoad/" + name).c_str(), BM_Load, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("floor/" + name).c_str(), BM_Floor, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (!InfoOf(kind).ham)
            benchmark::RegisterBenchmark(("fltSave/" + name).c_str(), BM_Save, kind)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    using Edit = void (*)(benchmark::State &);
    const std::pair<const char *, Edit> edits[] = {{"container/insert_front", BM_InsertFront},
                                                   {"container/delete_front", BM_DeleteFront},
                                                   {"container/copy_file", BM_CopyFile},
                                                   {"container/rewrite_in_place", BM_RewriteInPlace}};
    for (auto [name, function] : edits)
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(5);
    return true;
}();

}  // namespace
}  // namespace bench
