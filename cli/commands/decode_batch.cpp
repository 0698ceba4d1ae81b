// decode_batch.cpp - `ilbm decode FILE... --out-dir DIR [--format png|ppm]
// [-j N]`: many files at once, each into DIR under its own name with the
// extension of the format (x.iff -> DIR/x.png).
//
// Every name is settled before the first file is read: two FILEs that would
// give the same output name are refused, so that no output overwrites
// another. Then N threads (the cores, at most one per file) take the files
// one after another, each decoding one file at a time as `ilbm decode FILE
// OUT` does, rows straight to the output: memory grows with the threads,
// not with the pictures. A file that fails is reported with its name, as a
// single decode reports it, and the others are done; a summary ends the
// run on standard error.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "commands/decode.h"
#include "messages.h"

namespace ilbmcli {
namespace {

namespace fs = std::filesystem;

struct Batch {
    std::vector<std::string> files;
    std::vector<std::string> outputs;  // one per file
    DecodeOptions options;
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
};

// Takes files one at a time until none is left.
void DecodeSome(Batch *batch) {
    for (;;) {
        const size_t i = batch->next.fetch_add(1);
        if (i >= batch->files.size()) return;
        int status = kExitFailure;
        try {
            status = DecodeFile(batch->files[i], batch->outputs[i], batch->options);
        } catch (const std::bad_alloc &) {
            Refuse(batch->files[i], "there is not enough memory to decode it", FLT_ERR_NO_MEMORY);
        }
        if (status != kExitOk) batch->failed.fetch_add(1);
    }
}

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
        return UsageError("--png-level is for PNG output, and --format asks for PPM");
    batch.options.rawPalette = parsed.rawPalette;
    batch.options.opaque = parsed.opaque;
    batch.options.pngLevel = parsed.pngLevel;
    batch.options.page = parsed.page;

    const std::string extension = batch.options.format == ImageFormat::kPng ? ".png" : ".ppm";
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

    size_t threads = parsed.jobs > 0 ? size_t(parsed.jobs) : std::thread::hardware_concurrency();
    threads = std::max<size_t>(1, std::min(threads, batch.files.size()));
    std::vector<std::thread> workers;
    for (size_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(DecodeSome, &batch);
        } catch (const std::system_error &) {
            break;  // fewer threads do the same work
        }
    }
    DecodeSome(&batch);
    for (std::thread &worker : workers) worker.join();

    const size_t count = batch.files.size();
    const size_t failed = batch.failed.load();
    std::string summary = "ilbm: decoded " + std::to_string(count - failed) + " of " +
                          CountOf(int64_t(count), "file", "files");
    if (failed > 0) summary += "; " + std::to_string(failed) + " failed";
    std::fprintf(stderr, "%s\n", summary.c_str());
    return failed > 0 ? kExitFailure : kExitOk;
}

}  // namespace ilbmcli
