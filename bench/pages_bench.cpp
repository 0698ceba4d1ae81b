// pages_bench.cpp - describing every page of a large container: the inspect
// library's one walk over the pages (what `ilbm pages` and `decode --all`
// use) beside one fltInfo call, which walks the whole container once to
// count its pages and so is the floor of any description of every page.
//
//   pages/walk/<n>          IlbmWalkPages over n small pages
//   pages/walk_shared/<n>   the same, each page's BMHD size field 18 (the
//                           module reads 20 bytes whatever it says)
//   pages/fltInfo_one/<n>   one fltInfo of page 1 of the same container
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "brontal.h"
#include "files/ilbm_builder.h"
#include "ilbm_inspect.h"
#include "pictures.h"

namespace bench {
namespace {

using ilbmtest::Bytes;

constexpr int kPages = 5000;

void Check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

// A container of kPages pages of 1 row, page i being 1 + i % 300 wide.
const std::string &Container(bool shortBmhdSize) {
    static std::string paths[2];
    std::string &path = paths[shortBmhdSize ? 1 : 0];
    if (!path.empty()) return path;
    std::vector<Bytes> members;
    for (int i = 0; i < kPages; ++i) {
        const int width = 1 + i % 300;
        ilbmtest::Page page = ilbmtest::PageOf(width, 1, 1, 0);
        page.cmap = std::vector<ilbmtest::Rgb>{{0, 0, 0}, {255, 255, 255}};
        Bytes form = ilbmtest::PageForm(page);
        if (shortBmhdSize) form[12 + 7] = 18;  // the BMHD's size field, after FORM, size, ILBM
        members.push_back(form);
    }
    path = ScratchDir() + (shortBmhdSize ? "/pages-short-bmhd.iff" : "/pages.iff");
    WriteWhole(path, ilbmtest::Cat(members));
    return path;
}

int32_t CountPage(const IlbmPageChunks *page, void *user) {
    auto *widths = static_cast<std::vector<int> *>(user);
    if (page->result == FLT_SUCCESS)
        widths->push_back(page->bitmapHeader[0] << 8 | page->bitmapHeader[1]);
    return FLT_SUCCESS;
}

void BM_Walk(benchmark::State &state, bool shortBmhdSize) {
    const int fd = open(Container(shortBmhdSize).c_str(), O_RDONLY);
    Check(fd >= 0, "no container");
    std::vector<int> widths;
    Check(IlbmWalkPages(fd, CountPage, &widths) == FLT_SUCCESS && widths.size() == kPages,
          "the walk does not find every page");
    for (int i = 0; i < kPages; ++i) Check(widths[size_t(i)] == 1 + i % 300, "a page's width");
    for (auto _ : state) {
        widths.clear();
        IlbmWalkPages(fd, CountPage, &widths);
        benchmark::DoNotOptimize(widths.data());
    }
    close(fd);
    state.SetItemsProcessed(int64_t(kPages) * int64_t(state.iterations()));
}

void BM_InfoOne(benchmark::State &state) {
    const HostFile file = HostOpen(Container(false).c_str(), HOST_OPEN_BINARY, HOST_PERMIT_READ);
    Check(file >= 0, "no container");
    FileInfo info{};
    InfoRequest ask{};
    ask.fileHandle = file;
    ask.fileInfo = &info;
    ask.pageNumber = 1;
    Check(fltInfo(&ask) == FLT_SUCCESS && info.pageCount == kPages, "fltInfo of page 1");
    for (auto _ : state) benchmark::DoNotOptimize(fltInfo(&ask));
    HostClose(file);
}

const bool registered = [] {
    benchmark::RegisterBenchmark(PagesName("walk", kPages).c_str(), BM_Walk, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(PagesName("walk_shared", kPages).c_str(), BM_Walk, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(PagesName("fltInfo_one", kPages).c_str(), BM_InfoOne)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace bench
