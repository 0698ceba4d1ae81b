// decode_batch.cpp - `ilbm decode FILE... --out-dir DIR [--format png|ppm]
// [-j N]`: many files at once, each into DIR under its own name with the
// extension of the format (x.iff -> DIR/x.png).
//
// Every name is settled before the first file is read: two FILEs that would
// give the same output name are refused, so that no output overwrites
// another. Then N threads (the cores the process may run on, at most one
// per file) take the files one after another, each decoding one file at a
// time as `ilbm decode FILE OUT` does, rows straight to the output: memory
// grows with the threads, not with the pictures. With several threads the
// largest files are taken first, so that no large file is left for the end
// while the other threads wait. A file that fails is reported with its
// name, as a single decode reports it, and the others are done; a summary
// ends the run on standard error.
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "commands/decode.h"
#include "cpus.h"
#include "messages.h"

namespace ilbmcli {
namespace {

namespace fs = std::filesystem;

struct Batch {
    std::vector<std::string> files;
    std::vector<std::string> outputs;  // one per file
    std::vector<size_t> order;         // the files in the order they are taken
    DecodeOptions options;
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
};

// Takes files one at a time until none is left.
void DecodeSome(Batch *batch) {
    for (;;) {
        const size_t taken = batch->next.fetch_add(1);
        if (taken >= batch->order.size()) return;
        const size_t i = batch->order[taken];
        int status = kExitFailure;
        try {
            status = DecodeFile(batch->files[i], batch->outputs[i], batch->options);
        } catch (const std::bad_alloc &) {
            Refuse(batch->files[i], "there is not enough memory to decode it", FLT_ERR_NO_MEMORY);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "ilbm: %s: %s\n", batch->files[i].c_str(), e.what());
        }
        if (status != kExitOk) batch->failed.fetch_add(1);
    }
}

// The files largest first (in the order given among equals, and for files
// that cannot be looked at, which are reported when their turn comes).
std::vector<size_t> LargestFirst(const std::vector<std::string> &files) {
    std::vector<std::pair<off_t, size_t>> sized;
    sized.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        sized.emplace_back(stat(files[i].c_str(), &st) == 0 ? st.st_size : 0, i);
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<size_t> order;
    order.reserve(files.size());
    for (const auto &entry : sized) order.push_back(entry.second);
    return order;
}

// Starts the workers each on a CPU of its own. A new thread is otherwise
// queued where its creator runs, and may wait there for milliseconds, a
// good part of a batch of small files, before the scheduler moves it. Once
// it runs it may go anywhere the process may.
class Spread {
public:
    explicit Spread(Batch *batch) : batch_(batch) {
        CPU_ZERO(&all_);
        if (sched_getaffinity(0, sizeof all_, &all_) != 0) return;
        const int here = sched_getcpu();
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all_) && cpu != here) cpus_.push_back(cpu);
    }

    // False when no thread could be started.
    bool Start(pthread_t *thread) {
        pthread_attr_t attr;
        if (next_ < cpus_.size() && pthread_attr_init(&attr) == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpus_[next_++], &one);
            const bool started = pthread_attr_setaffinity_np(&attr, sizeof one, &one) == 0 &&
                                 pthread_create(thread, &attr, &Spread::Run, this) == 0;
            pthread_attr_destroy(&attr);
            if (started) return true;
        }
        return pthread_create(thread, nullptr, &Spread::Run, this) == 0;
    }

private:
    static void *Run(void *self) {
        auto *spread = static_cast<Spread *>(self);
        if (CPU_COUNT(&spread->all_) > 0) sched_setaffinity(0, sizeof spread->all_, &spread->all_);
        DecodeSome(spread->batch_);
        return nullptr;
    }

    Batch *batch_;
    cpu_set_t all_;
    std::vector<int> cpus_;
    size_t next_ = 0;
};

}  // namespace

int RunDecodeBatch(const ParsedArgs &parsed) {
    if (parsed.positional.empty()) return UsageError("decode --out-dir needs one FILE or more");
    if (parsed.all)
        return UsageError("--all writes several files per FILE, and --out-dir names one per FILE: "
                          "decode such a file on its own");
    Batch batch;
    batch.options.format = ImageFormat::kPng;
    if (!parsed.format.empty()) FormatOf(parsed.format, &batch.options.format);
    if (parsed.pngLevel >= 0 && batch.options.format != ImageFormat::kPng)
        return UsageError(std::string("--png-level is for PNG output, and --format asks for ") +
                          (batch.options.format == ImageFormat::kPam ? "PAM" : "PPM"));
    if (parsed.transparent && parsed.opaque)
        return UsageError("--transparent and --opaque exclude each other");
    if (parsed.transparent && batch.options.format == ImageFormat::kPpm)
        return UsageError("--transparent needs alpha, which a PPM picture cannot hold (PNG and PAM can)");
    if (parsed.cycle) return UsageError("--cycle animates one page of one file and excludes --out-dir");
    batch.options.rawPalette = parsed.rawPalette;
    batch.options.opaque = parsed.opaque;
    batch.options.transparent = parsed.transparent;
    batch.options.partial = parsed.partial;
    batch.options.depth = parsed.depth;
    batch.options.pngLevel = parsed.pngLevel;
    batch.options.page = parsed.page;

    const std::string extension = batch.options.format == ImageFormat::kPng   ? ".png"
                                  : batch.options.format == ImageFormat::kPam ? ".pam"
                                                                              : ".ppm";
    std::map<std::string, std::string> taken;  // output name -> the FILE it is for
    for (const std::string &file : parsed.positional) {
        if (file == "-")
            return UsageError("--out-dir names each output after its FILE, and standard input "
                              "('-') has no name");
        const std::string name = fs::path(file).stem().string();
        if (name.empty() || name == "." || name == "..")
            return UsageError("'" + file + "' names no file to name an output after");
        const std::string out = (fs::path(parsed.outDir) / (name + extension)).string();
        const auto [at, added] = taken.emplace(out, file);
        if (!added)
            return UsageError("'" + at->second + "' and '" + file + "' would both be written to '" +
                              out + "': decode them into different folders");
        batch.files.push_back(file);
        batch.outputs.push_back(out);
    }
    std::error_code error;
    if (!fs::is_directory(parsed.outDir, error))
        return Refuse(parsed.outDir, "there is no folder of that name to write into",
                      FLT_ERR_OPEN);

    size_t threads = parsed.jobs > 0 ? size_t(parsed.jobs) : UsableCpus();
    threads = std::max<size_t>(1, std::min(threads, batch.files.size()));
    if (threads > 1) {
        batch.order = LargestFirst(batch.files);
    } else {
        batch.order.resize(batch.files.size());
        for (size_t i = 0; i < batch.order.size(); ++i) batch.order[i] = i;
    }
    std::vector<pthread_t> workers;
    workers.reserve(threads);
    Spread spread(&batch);
    for (size_t i = 1; i < threads; ++i) {
        pthread_t worker;
        if (!spread.Start(&worker)) break;  // fewer threads do the same work
        workers.push_back(worker);
    }
    DecodeSome(&batch);
    for (pthread_t worker : workers) pthread_join(worker, nullptr);

    const size_t count = batch.files.size();
    const size_t failed = batch.failed.load();
    std::string summary = "ilbm: decoded " + std::to_string(count - failed) + " of " +
                          CountOf(int64_t(count), "file", "files");
    if (failed > 0) summary += "; " + std::to_string(failed) + " failed";
    std::fprintf(stderr, "%s\n", summary.c_str());
    return failed > 0 ? kExitFailure : kExitOk;
}

}  // namespace ilbmcli
