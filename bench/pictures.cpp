// The generated pictures of the benchmarks.
#include "pictures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "files/ilbm_builder.h"
#include "ilbm/format/kernels.h"

namespace bench {
namespace {

const KindInfo kKinds[] = {
    {Kind::Planes1, "1plane", 1, true, false},
    {Kind::Planes8, "8planes", 8, true, false},
    {Kind::Planes8Raw, "8planes_raw", 8, false, false},
    {Kind::Planes24, "24planes", 24, true, false},
    {Kind::Planes24Raw, "24planes_raw", 24, false, false},
    {Kind::Ham6, "ham6", 6, true, true},
    {Kind::Ham8, "ham8", 8, true, true},
};

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// Something like a picture to ByteRun1: flat bands with edges on the left,
// gradients in the middle, noise on the right.
uint32_t Channel(int x, int y, int width, int height, uint32_t salt) {
    if (x < width / 3) return uint32_t((x / 24 + y / 32) * 37 + salt) & 0xFF;
    if (x < 2 * width / 3) return uint32_t((x * 255) / width + (y * 255) / height / 2) & 0xFF;
    return Hash(uint32_t(x), uint32_t(y) ^ salt) & 0xFF;
}

uint32_t ValueOf(const KindInfo &info, int x, int y, int width, int height) {
    if (info.ham) {
        // Mostly modify codes, a set code now and then, as pictures have.
        const uint32_t h = Hash(uint32_t(x), uint32_t(y));
        const int dataBits = info.planes - 2;
        const uint32_t data = Channel(x, y, width, height, h % 3) >> (8 - dataBits);
        const uint32_t control = h % 16 == 0 ? 0 : 1 + h % 3;
        return control << dataBits | data;
    }
    if (info.planes == 24)
        return Channel(x, y, width, height, 0) | Channel(x, y, width, height, 85) << 8 |
               Channel(x, y, width, height, 170) << 16;
    return Channel(x, y, width, height, 0) & ((1u << info.planes) - 1u);
}

std::unique_ptr<Picture> Make(Kind kind, int width, int height) {
    auto picture = std::make_unique<Picture>();
    picture->info = InfoOf(kind);
    const KindInfo &info = picture->info;
    picture->width = width;
    picture->height = height;
    picture->values.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->values[size_t(y) * size_t(width) + size_t(x)] =
                ValueOf(info, x, y, width, height);

    ilbmtest::Page page = ilbmtest::PageOf(width, height, info.planes, info.compressed ? 1 : 0);
    page.pixels = picture->values;
    if (info.planes <= 8) {
        const int colours = info.ham ? 1 << (info.planes - 2) : 1 << info.planes;
        std::vector<ilbmtest::Rgb> cmap;
        for (int i = 0; i < colours; ++i) {
            const ilbmtest::Rgb c{uint8_t(Hash(uint32_t(i), 1)), uint8_t(Hash(uint32_t(i), 2)),
                                  uint8_t(Hash(uint32_t(i), 3))};
            cmap.push_back(c);
            picture->palette.push_back(PaletteEntry{c.b, c.g, c.r, 0});
        }
        page.cmap = cmap;
    }
    if (info.ham) page.camg = 0x800;
    picture->path = ScratchDir() + "/" + info.name + "_" + std::to_string(width) + "x" +
                    std::to_string(height) + ".iff";
    WriteWhole(picture->path, ilbmtest::PageForm(page));
    return picture;
}

}  // namespace

const KindInfo &InfoOf(Kind kind) {
    for (const KindInfo &info : kKinds)
        if (info.kind == kind) return info;
    throw std::logic_error("unknown kind");
}

const std::vector<Kind> &AllKinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> all;
        for (const KindInfo &info : kKinds) all.push_back(info.kind);
        return all;
    }();
    return kinds;
}

int DeliveredBits(const KindInfo &info) { return info.ham ? 24 : info.planes; }

size_t DeliveredRowBytes(const KindInfo &info, int width) {
    return (size_t(width) * size_t(DeliveredBits(info)) + 7) / 8;
}

Bytes PackValues(const uint32_t *values, int count, int bits, size_t rowBytes) {
    Bytes row(rowBytes, 0);
    size_t bit = 0;
    for (int i = 0; i < count; ++i)
        for (int b = bits - 1; b >= 0; --b, ++bit)
            if ((values[i] >> b) & 1u) row[bit / 8] = uint8_t(row[bit / 8] | (0x80 >> (bit % 8)));
    return row;
}

Bytes Picture::Expected(int y) const {
    const uint32_t *row = values.data() + size_t(y) * size_t(width);
    if (!info.ham) return PackValues(row, width, info.planes, DeliveredRowBytes(info, width));
    const Bytes codes = PackValues(row, width, info.planes, size_t((width + 3) & ~3));
    Bytes rgb(size_t(width) * 3);
    std::vector<uint8_t *> pixels;
    for (int x = 0; x < width; ++x) pixels.push_back(rgb.data() + 3 * size_t(x));
    HamRowToRgbPlain(codes.data(), info.planes, width, palette.data(), int32_t(palette.size()),
                     pixels.data());
    return rgb;
}

const Picture &PictureOf(Kind kind, int width, int height) {
    static std::mutex lock;
    static std::map<std::tuple<Kind, int, int>, std::unique_ptr<Picture>> made;
    std::lock_guard guard(lock);
    auto &slot = made[{kind, width, height}];
    if (!slot) slot = Make(kind, width, height);
    return *slot;
}

const std::string &ScratchDir() {
    static const std::string dir = [] {
        const char *given = std::getenv("ILBM_BENCH_DIR");
        std::string pattern =
            (given != nullptr ? std::filesystem::path(given)
                              : std::filesystem::temp_directory_path()) /
            "ilbm-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
        static std::string removed;
        removed = pattern;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return pattern;
    }();
    return dir;
}

Bytes ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Built by appending: GCC 12's -Wrestrict misreads the concatenation.
std::string PagesName(const char *what, int pages) {
    std::string name = "pages/";
    name += what;
    name += '/';
    name += std::to_string(pages);
    return name;
}

}  // namespace bench
