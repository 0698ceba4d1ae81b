// picture_pages_bench.cpp - showing every page of a container through the
// picture library: one IlbmPictureOpen walk, each page then described and
// decoded from it (what `ilbm decode --all` does), beside a describe and a
// decode call per page, each of which walks the container again. Their
// ratio grows with the page count; the first stays linear in it.
//
//   pages/picture_open/<n>    IlbmPictureOpen, then every page described and decoded
//   pages/picture_calls/<n>   IlbmPictureDescribe and IlbmPictureDecode per page
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "files/ilbm_builder.h"
#include "ilbm_picture.h"
#include "pictures.h"

namespace bench {
namespace {

using ilbmtest::Bytes;

constexpr int kPages = 1300;

// A container of kPages pages of 4 x 2 pixels, page i being 1 + i % 8 wide.
const std::string &Album() {
    static std::string path;
    if (!path.empty()) return path;
    std::vector<Bytes> members;
    for (int i = 0; i < kPages; ++i) {
        ilbmtest::Page page = ilbmtest::PageOf(1 + i % 8, 2, 1, 1, [](int x, int y) {
            return uint32_t(x + y) & 1u;
        });
        page.cmap = std::vector<ilbmtest::Rgb>{{0, 0, 0}, {255, 255, 255}};
        members.push_back(ilbmtest::PageForm(page));
    }
    path = ScratchDir() + "/picture-pages.iff";
    WriteWhole(path, ilbmtest::Cat(members));
    return path;
}

int32_t SumRow(void *user, int32_t, const void *pixels, int32_t bytes) {
    auto *sum = static_cast<uint64_t *>(user);
    for (int32_t i = 0; i < bytes; ++i) *sum += static_cast<const uint8_t *>(pixels)[i];
    return FLT_SUCCESS;
}

// Every page, through one walk or a walk per call; the sum of their samples.
uint64_t ShowEveryPage(int fd, bool oneWalk) {
    uint64_t sum = 0;
    IlbmPictureFile *file = nullptr;
    if (oneWalk && IlbmPictureOpen(fd, &file) != FLT_SUCCESS) return 0;
    IlbmPictureOptions options = ILBM_PICTURE_DEFAULTS;
    options.layout = ILBM_LAYOUT_RGB;
    for (int32_t page = 1; page <= kPages; ++page) {
        options.page = page;
        IlbmPictureInfo info;
        const int32_t described = oneWalk ? IlbmPictureDescribePage(file, &options, &info)
                                          : IlbmPictureDescribe(fd, &options, &info);
        if (described != FLT_SUCCESS || info.width != 1 + (page - 1) % 8) break;
        const int32_t decoded = oneWalk
                                    ? IlbmPictureDecodePage(file, &options, SumRow, &sum, nullptr)
                                    : IlbmPictureDecode(fd, &options, SumRow, &sum, nullptr);
        if (decoded != FLT_SUCCESS) break;
        sum += 1u << 30;  // a page shown
    }
    IlbmPictureClose(file);
    return sum;
}

void BM_EveryPage(benchmark::State &state, bool oneWalk) {
    const int fd = open(Album().c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("no container");
    const uint64_t sum = ShowEveryPage(fd, oneWalk);
    if (sum >> 30 != uint64_t(kPages) || sum != ShowEveryPage(fd, !oneWalk))
        throw std::runtime_error("not every page is shown, or not alike both ways");
    for (auto _ : state) benchmark::DoNotOptimize(ShowEveryPage(fd, oneWalk));
    close(fd);
    state.SetItemsProcessed(int64_t(kPages) * int64_t(state.iterations()));
}

const bool registered = [] {
    benchmark::RegisterBenchmark(PagesName("picture_open", kPages).c_str(), BM_EveryPage, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(PagesName("picture_calls", kPages).c_str(), BM_EveryPage, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace bench
