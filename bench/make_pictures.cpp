// bench_pictures SIZE DIR [KIND...]: writes the photo-like pictures of the
// benchmarks, SIZE x SIZE pixels, into DIR for bench/compare: KIND.iff for
// each kind named (every kind when none is), and the pictures the encoder
// is timed on, photo.ppm (the scene in 24-bit colour) and photo256.ppm (the
// scene quantised to 256 colours). The kinds beyond the module's pages
// (kinds.h: pbm, acbm, rgb8, deep_rle, pchg, sham ...) are made only when
// named. Up to four are made at once.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "kinds.h"
#include "photo.h"
#include "pictures.h"

namespace {

void WritePpm(const std::string &path, int side, bool quantised) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(file, "P6\n%d %d\n255\n", side, side);
    const bench::ColourMap map = quantised ? bench::MapOfScene(256) : bench::ColourMap{};
    std::vector<uint8_t> row(3 * size_t(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bench::Rgb8 c = bench::SceneAt(x, y, side, side);
            if (quantised) c = map.colours[map.NearestOf(c)];
            row[3 * size_t(x)] = c.r;
            row[3 * size_t(x) + 1] = c.g;
            row[3 * size_t(x) + 2] = c.b;
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench_pictures SIZE DIR [KIND...]\n");
        return 2;
    }
    const int side = std::atoi(argv[1]);
    const std::string dir = argv[2];
    std::vector<std::string> jobs;
    for (int i = 3; i < argc; ++i) {
        if (bench::KindNamed(argv[i]) == nullptr && !bench::IsPictureKind(argv[i]) &&
            std::strcmp(argv[i], "photo.ppm") != 0 &&
            std::strcmp(argv[i], "photo256.ppm") != 0) {
            std::fprintf(stderr, "bench_pictures: no kind '%s'\n", argv[i]);
            return 2;
        }
        jobs.push_back(argv[i]);
    }
    if (jobs.empty()) {
        jobs = {"photo.ppm", "photo256.ppm"};
        for (bench::Kind kind : bench::AllKinds()) jobs.push_back(bench::InfoOf(kind).name);
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            try {
                const std::string &job = jobs[i];
                if (job == "photo.ppm" || job == "photo256.ppm")
                    WritePpm(dir + "/" + job, side, job == "photo256.ppm");
                else if (bench::IsPictureKind(job))
                    bench::WritePictureKind(job, side, dir + "/" + job + ".iff");
                else
                    bench::WritePhotoPage(*bench::KindNamed(job.c_str()), side, side,
                                          dir + "/" + job + ".iff");
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench_pictures: %s\n", e.what());
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<unsigned>(4, std::max(1u, std::thread::hardware_concurrency())); ++t)
        threads.emplace_back(work);
    for (std::thread &t : threads) t.join();
    return failed ? 1 : 0;
}
