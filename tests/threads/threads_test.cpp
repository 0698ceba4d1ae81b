// Many threads describing, loading, saving and deleting pages at once, each
// on files of its own, through the shared module and the host kernel. The
// module keeps no writable data between or across calls, so every thread
// must get exactly what one thread alone gets. Built with ThreadSanitizer
// (-DILBM_SANITIZE=thread) this also shows any data race.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "brontal.h"
#include "files/ilbm_builder.h"
#include "files/save_source.h"
#include "process/process.h"

namespace {

using ilbmtest::Bytes;

void WriteFile(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page whose pixels depend on seed, so that threads cannot be given one
// another's rows without it showing.
Bytes PageFile(int width, int height, int planes, uint32_t seed) {
    ilbmtest::Page page = ilbmtest::PageOf(width, height, planes, 1, [=](int x, int y) {
        return uint32_t((x * 7 + y * 13 + seed * 31) ^ (x * y)) & ((1u << planes) - 1);
    });
    std::vector<ilbmtest::Rgb> colours;
    for (int i = 0; i < (1 << planes); ++i)
        colours.push_back(ilbmtest::Rgb{uint8_t(i * 3), uint8_t(i + seed), uint8_t(255 - i)});
    page.cmap = colours;
    return ilbmtest::PageForm(page);
}

// What one load gives: the rows, one after the other, and the palette.
struct Decoded {
    int32_t result = 0;
    Bytes rows;
    std::vector<PaletteEntry> palette;
};

int32_t FLTAPI CollectRow(FltHostValue, HostBitmap *bitmap, const uint8_t *row, uint32_t,
                          int32_t, int32_t, FltHostValue user) {
    auto *decoded = reinterpret_cast<Decoded *>(user);
    const size_t bytes = (size_t(bitmap->width) * size_t(bitmap->bitsPerPixel) + 7) / 8;
    decoded->rows.insert(decoded->rows.end(), row, row + bytes);
    return FLT_SUCCESS;
}

Decoded Load(const std::string &path, int32_t page) {
    Decoded decoded;
    HostFile file = HostOpen(path.c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    if (file < 0) return decoded;
    FileInfo info{};
    InfoRequest ask{};
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = uint32_t(page);
    decoded.result = fltInfo(&ask);
    HostClose(file);
    if (decoded.result != FLT_SUCCESS) return decoded;
    HostBitmap *bitmap = BrontalCreateBitmap(info.width, info.height, info.bitsPerPixel, 0);
    if (bitmap == nullptr) return Decoded{FLT_ERR_NO_MEMORY, {}, {}};
    LoadRequest load{};
    load.fileName = path.c_str();
    load.bitmap = bitmap;
    load.rowCallback = CollectRow;
    load.userData = reinterpret_cast<FltHostValue>(&decoded);
    load.pageNumber = page;
    decoded.result = fltLoad(&load);
    decoded.palette.assign(bitmap->palette, bitmap->palette + bitmap->paletteCount);
    BrontalDestroyBitmap(bitmap);
    return decoded;
}

// Saves a loaded page again: its rows (packed, (width x bits + 7) / 8
// bytes each) and palette as a page of width x height at bits per pixel.
int32_t Save(const std::string &path, const Decoded &from, int32_t width, int32_t height,
             int32_t bits, int32_t formatId, uint32_t placement, int32_t page) {
    HostBitmap *bitmap = BrontalCreateBitmap(width, height, bits, 0);
    if (bitmap == nullptr) return FLT_ERR_NO_MEMORY;
    ilbmtest::SaveSource source;
    source.rows = from.rows;
    source.rowBytes = (size_t(width) * size_t(bits) + 7) / 8;
    source.palette = from.palette;
    SaveRequest request =
        ilbmtest::SaveRequestFrom(&source, path.c_str(), bitmap, bits, formatId, placement, page);
    const int32_t result = fltSave(&request);
    BrontalDestroyBitmap(bitmap);
    return result;
}

// One thread's work: load its page, save it as a single page, build a
// container of three pages by append, insert and replace, delete one, and
// read every page back. Returns what it saw, in order.
std::vector<Bytes> Work(const std::string &dir, int seed) {
    const std::string source = dir + "/source.iff";
    const std::string single = dir + "/single.iff";
    const std::string album = dir + "/album.iff";
    const int32_t width = 37 + seed % 5, height = 9 + seed % 3, bits = 4 + seed % 4;
    WriteFile(source, PageFile(width, height, bits, uint32_t(seed)));

    std::vector<Bytes> seen;
    const auto record = [&](const Decoded &d) {
        seen.push_back(Bytes{uint8_t(d.result & 0xFF)});
        seen.push_back(d.rows);
    };
    const Decoded page = Load(source, 1);
    record(page);
    record(Decoded{Save(single, page, width, height, bits, FLT_FORMAT_ILBM, 0, 1), {}, {}});
    seen.push_back(ReadFile(single));
    for (const auto &[placement, number] :
         {std::pair{0u, 1}, std::pair{0u, 1}, std::pair{uint32_t(FLT_PLACE_INSERT), 1},
          std::pair{uint32_t(FLT_PLACE_REPLACE), 2}}) {
        record(Decoded{Save(album, page, width, height, bits, FLT_FORMAT_ILBM_MULTI, placement,
                            number),
                       {}, {}});
    }
    PageRef ref{};
    ref.fileName = album.c_str();
    ref.pageNumber = 2;
    record(Decoded{fltDeletePage(&ref), {}, {}});
    for (int32_t n = 1; n <= 2; ++n) record(Load(album, n));
    seen.push_back(ReadFile(album));
    return seen;
}

// Where two runs first differ, in words, or "" when they are the same.
std::string FirstDifference(const std::vector<Bytes> &a, const std::vector<Bytes> &b) {
    if (a.size() != b.size()) return "steps " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return "step " + std::to_string(i) + ": " + std::to_string(a[i].size()) + " and " +
                   std::to_string(b[i].size()) + " bytes";
        for (size_t k = 0; k < a[i].size(); ++k)
            if (a[i][k] != b[i][k])
                return "step " + std::to_string(i) + ", byte " + std::to_string(k) + ": " +
                       std::to_string(a[i][k]) + " and " + std::to_string(b[i][k]);
    }
    return "";
}

class Threads : public testing::Test {
protected:
    std::string Folder(const std::string &name) const {
        const std::filesystem::path dir = root_.path() / name;
        std::filesystem::create_directories(dir);
        return dir.string();
    }
    testproc::ScratchDir root_{"ilbm-threads"};
};

TEST_F(Threads, EachThreadGetsWhatOneThreadAloneGets) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    std::vector<std::vector<Bytes>> alone(kThreads);
    for (int t = 0; t < kThreads; ++t) alone[size_t(t)] = Work(Folder("alone-" + std::to_string(t)), t);
    ASSERT_EQ(alone[0][0], Bytes{FLT_SUCCESS});

    std::vector<std::vector<std::vector<Bytes>>> together(
        kThreads, std::vector<std::vector<Bytes>>(kRounds));
    std::vector<std::string> folders;
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            folders.push_back(Folder("t" + std::to_string(t) + "-" + std::to_string(r)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                together[size_t(t)][size_t(r)] = Work(folders[size_t(t * kRounds + r)], t);
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            EXPECT_EQ(FirstDifference(together[size_t(t)][size_t(r)], alone[size_t(t)]), "")
                << "thread " << t << ", round " << r;
}

}  // namespace
