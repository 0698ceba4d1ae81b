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

#include <cstdio>
#include <cstring>

#include "ilbm/format/kernels.h"
#include "photo.h"

namespace bench {
namespace {

const KindInfo kKinds[] = {
    {Kind::Planes1, "1plane", 1, true, false, false},
    {Kind::Planes2, "2planes", 2, true, false, false},
    {Kind::Planes3, "3planes", 3, true, false, false},
    {Kind::Planes4, "4planes", 4, true, false, false},
    {Kind::Planes5, "5planes", 5, true, false, false},
    {Kind::Planes6, "6planes", 6, true, false, false},
    {Kind::Planes7, "7planes", 7, true, false, false},
    {Kind::HalfBrite, "ehb", 6, true, false, true},
    {Kind::Ham6, "ham6", 6, true, true, false},
    {Kind::Ham8, "ham8", 8, true, true, false},
    {Kind::Planes8, "8planes", 8, true, false, false},
    {Kind::Planes8Raw, "8planes_raw", 8, false, false, false},
    {Kind::Planes24, "24planes", 24, true, false, false},
    {Kind::Planes24Raw, "24planes_raw", 24, false, false, false},
};

void PutChunk(Bytes &out, const char *id, const Bytes &data) {
    out.insert(out.end(), id, id + 4);
    PutBe32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
}

std::unique_ptr<Picture> Make(Kind kind, int width, int height) {
    auto picture = std::make_unique<Picture>();
    picture->info = InfoOf(kind);
    picture->width = width;
    picture->height = height;
    picture->path = ScratchDir() + "/" + picture->info.name + "_" + std::to_string(width) + "x" +
                    std::to_string(height) + ".iff";
    WritePhotoPage(picture->info, width, height, picture->path, &picture->values,
                   &picture->palette);
    return picture;
}

}  // namespace

void PutBe16(Bytes &out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutBe32(Bytes &out, uint32_t v) {
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFF);
}

const KindInfo &InfoOf(Kind kind) {
    for (const KindInfo &info : kKinds)
        if (info.kind == kind) return info;
    throw std::logic_error("unknown kind");
}

const KindInfo *KindNamed(const char *name) {
    for (const KindInfo &info : kKinds)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

void WritePhotoPage(const KindInfo &info, int width, int height, const std::string &path,
                    std::vector<uint32_t> *values, std::vector<PaletteEntry> *palette) {
    const PhotoRows photo({info.planes, info.ham, info.halfBrite}, width, height);
    const int planes = info.planes;
    Bytes head;
    Bytes bmhd;
    PutBe16(bmhd, uint32_t(width));
    PutBe16(bmhd, uint32_t(height));
    PutBe32(bmhd, 0);  // x, y
    bmhd.insert(bmhd.end(), {uint8_t(planes), 0, uint8_t(info.compressed ? 1 : 0), 0, 0, 0, 1, 1});
    PutBe16(bmhd, uint32_t(width));
    PutBe16(bmhd, uint32_t(height));
    PutChunk(head, "BMHD", bmhd);
    if (planes <= 8) {
        Bytes cmap;
        for (const Rgb8 &c : photo.Colours()) cmap.insert(cmap.end(), {c.r, c.g, c.b});
        PutChunk(head, "CMAP", cmap);
        if (palette != nullptr)
            for (const Rgb8 &c : photo.Colours()) palette->push_back(PaletteEntry{c.b, c.g, c.r, 0});
    }
    if (info.ham || info.halfBrite) {
        Bytes camg;
        PutBe32(camg, info.ham ? 0x800 : 0x80);
        PutChunk(head, "CAMG", camg);
    }
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    const Bytes form = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
    const Bytes bodyHead = {'B', 'O', 'D', 'Y', 0, 0, 0, 0};
    std::fwrite(form.data(), 1, form.size(), file);
    std::fwrite(head.data(), 1, head.size(), file);
    std::fwrite(bodyHead.data(), 1, bodyHead.size(), file);

    const int32_t planeBytes = ((width + 15) / 16) * 2;
    const size_t packedBytes = (size_t(width) * size_t(planes) + 7) / 8;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    Bytes planeData(size_t(planeBytes) * size_t(planes)), packed, runs(size_t(ByteRun1Bound(planeBytes)));
    std::vector<uint8_t *> planeRows;
    for (int p = 0; p < planes; ++p) planeRows.push_back(planeData.data() + size_t(p) * size_t(planeBytes));
    if (values != nullptr) values->resize(size_t(width) * size_t(height));
    uint64_t body = 0;
    for (int y = 0; y < height; ++y) {
        photo.Row(y, row.data());
        if (values != nullptr) std::copy(row.begin(), row.end(), values->begin() + long(y) * width);
        packed = PackValues(row.data(), width, planes, packedBytes);
        std::fill(planeData.begin(), planeData.end(), 0);
        PackedToPlanes(packed.data(), int32_t(packed.size()), planes, planeBytes, planeRows.data());
        for (int p = 0; p < planes; ++p) {
            const uint8_t *data = planeRows[size_t(p)];
            size_t n = size_t(planeBytes);
            if (info.compressed) {
                n = size_t(PackByteRun1(data, planeBytes, runs.data()));
                data = runs.data();
            }
            std::fwrite(data, 1, n, file);
            body += n;
        }
    }
    if (body % 2 != 0) std::fputc(0, file);
    const uint64_t formSize = 4 + head.size() + 8 + body + body % 2;
    const auto patch = [&](long at, uint64_t size) {
        Bytes be;
        PutBe32(be, uint32_t(size));
        std::fseek(file, at, SEEK_SET);
        std::fwrite(be.data(), 1, 4, file);
    };
    patch(4, formSize);
    patch(long(12 + head.size() + 4), body);
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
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
    if (bits == 8) {
        for (int i = 0; i < count; ++i) row[size_t(i)] = uint8_t(values[i]);
        return row;
    }
    if (bits == 24) {
        for (int i = 0; i < count; ++i)
            for (int b = 0; b < 3; ++b) row[3 * size_t(i) + size_t(b)] = uint8_t(values[i] >> (16 - 8 * b));
        return row;
    }
    uint64_t window = 0;
    int held = 0;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        window = window << bits | (values[i] & ((1u << bits) - 1u));
        held += bits;
        while (held >= 8) row[at++] = uint8_t(window >> (held -= 8));
    }
    if (held > 0) row[at] = uint8_t(window << (8 - held));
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
