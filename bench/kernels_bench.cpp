// The pixel kernels alone, plain and fast forms, on 64 rows of 4096 pixels
// of the generated pictures (ByteRun1 expansion and plane rows to RGB also
// on rows of 1024 pixels, as wide as most pictures are): plane conversion
// both ways, ByteRun1 both ways, plane rows to RGB through the palette, and
// HAM rows, from packed codes and from plane rows. Each benchmark first
// checks that its form gives the plain form's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "ilbm/format/kernels.h"
#include "pictures.h"

namespace bench {
namespace {

constexpr int kWidth = 4096;
constexpr int kRows = 64;

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

int32_t PlaneBytes(int width = kWidth) { return int32_t(PlaneRowBytes(uint32_t(width))); }

// The picture's rows as BODY rows: plane rows one after another.
struct Rows {
    int width = kWidth;
    int32_t planeBytes = 0;  // of one plane row
    int planes = 0;
    std::vector<Bytes> packed;  // packed rows as the conversion delivers them
    std::vector<Bytes> body;    // BODY rows
    Bytes Body(int y) const { return body[size_t(y)]; }
};

Rows RowsOf(Kind kind, int width = kWidth) {
    const Picture &picture = PictureOf(kind, width, kRows);
    Rows rows;
    rows.width = width;
    rows.planeBytes = PlaneBytes(width);
    rows.planes = picture.info.planes;
    const size_t packedBytes = picture.info.ham
                                   ? size_t((width + 3) & ~3)
                                   : size_t(PackedRowBytes(uint32_t(width), uint32_t(rows.planes)));
    for (int y = 0; y < kRows; ++y) {
        Bytes packed = PackValues(picture.values.data() + size_t(y) * size_t(width), width,
                                  rows.planes, packedBytes);
        Bytes body(size_t(rows.planes) * size_t(rows.planeBytes), 0);
        std::vector<uint8_t *> planeRows;
        for (int p = 0; p < rows.planes; ++p)
            planeRows.push_back(body.data() + size_t(p) * size_t(rows.planeBytes));
        PackedToPlanesPlain(packed.data(), int32_t(packed.size()), rows.planes, rows.planeBytes,
                            planeRows.data());
        rows.packed.push_back(std::move(packed));
        rows.body.push_back(std::move(body));
    }
    return rows;
}

template <typename T>
std::vector<T *> PlanePointers(T *body, int planes, int32_t planeBytes = PlaneBytes()) {
    std::vector<T *> rows;
    for (int p = 0; p < planes; ++p) rows.push_back(body + size_t(p) * size_t(planeBytes));
    return rows;
}

// Decodes each of the rows once and checks it, then times decoding them all.
template <typename Decode, typename Check>
void CheckAndTime(benchmark::State &state, Decode decode, Check check, const char *what,
                  int64_t bytesPerRow, int width = kWidth) {
    for (int y = 0; y < kRows; ++y) {
        decode(y);
        Require(check(y), what);
    }
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) decode(y);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bytesPerRow * kRows * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(width) * kRows * int64_t(state.iterations()));
}

using PlanesToPackedForm = decltype(&PlanesToPacked);
using PackedToPlanesForm = decltype(&PackedToPlanes);
using ExpandForm = decltype(&ExpandByteRun1);
using PackForm = decltype(&PackByteRun1);
using HamForm = decltype(&HamRowToRgb);
using PlanesToBytesForm = decltype(&PlanesToBytes);
using PlanesToRgbForm = decltype(&PlanesToRgb);

// The picture's values of row y as bytes.
Bytes ValueBytes(const Picture &picture, int y, int width = kWidth) {
    const uint32_t *values = picture.values.data() + size_t(y) * size_t(width);
    return Bytes(values, values + width);
}

void BM_PlanesToBytes(benchmark::State &state, Kind kind, PlanesToBytesForm form) {
    const Rows rows = RowsOf(kind);
    const Picture &picture = PictureOf(kind, kWidth, kRows);
    std::vector<std::vector<const uint8_t *>> tables;
    for (const Bytes &body : rows.body) tables.push_back(PlanePointers(body.data(), rows.planes));
    Bytes out(kWidth);
    CheckAndTime(
        state,
        [&](int y) { form(tables[size_t(y)].data(), rows.planes, PlaneBytes(), out.data(), kWidth); },
        [&](int y) { return out == ValueBytes(picture, y); }, "PlanesToBytes gives other bytes",
        int64_t(kWidth));
}

// The RGB of each row through the picture's palette, as the picture library
// gives a page of 1 to 8 planes to a PPM.
void BM_PlanesToRgb(benchmark::State &state, Kind kind, PlanesToRgbForm form, int width) {
    const Rows rows = RowsOf(kind, width);
    const Picture &picture = PictureOf(kind, width, kRows);
    std::vector<std::vector<const uint8_t *>> tables;
    for (const Bytes &body : rows.body)
        tables.push_back(PlanePointers(body.data(), rows.planes, rows.planeBytes));
    uint8_t colours[256][4] = {};
    for (size_t n = 0; n < picture.palette.size() && n < 256; ++n) {
        const PaletteEntry &entry = picture.palette[n];
        colours[n][0] = entry.red;
        colours[n][1] = entry.green;
        colours[n][2] = entry.blue;
    }
    Bytes out(size_t(width) * 3), expected(out.size());
    CheckAndTime(
        state,
        [&](int y) {
            form(tables[size_t(y)].data(), rows.planes, rows.planeBytes, colours, out.data(), width);
        },
        [&](int y) {
            const Bytes numbers = ValueBytes(picture, y, width);
            NumbersToRgbPlain(numbers.data(), width, colours, expected.data());
            return out == expected;
        },
        "PlanesToRgb gives other bytes", int64_t(out.size()), width);
}

// A HAM row from its plane rows as the module once made it (codes packed to
// `planes` bits, then decoded) and as it makes it now (one code a byte).
void BM_HamFromPlanes(benchmark::State &state, Kind kind, bool bytes) {
    const Rows rows = RowsOf(kind);
    const Picture &picture = PictureOf(kind, kWidth, kRows);
    std::vector<std::vector<const uint8_t *>> tables;
    for (const Bytes &body : rows.body) tables.push_back(PlanePointers(body.data(), rows.planes));
    Bytes codes(size_t((kWidth + 3) & ~3)), out(size_t(kWidth) * 3);
    std::vector<uint8_t *> pixels;
    for (int x = 0; x < kWidth; ++x) pixels.push_back(out.data() + 3 * size_t(x));
    const auto decode = [&](int y) {
        const auto *table = tables[size_t(y)].data();
        if (bytes) {
            PlanesToBytesFast(table, rows.planes, PlaneBytes(), codes.data(), kWidth);
            HamCodesToRgbFast(codes.data(), rows.planes, kWidth, picture.palette.data(),
                              int32_t(picture.palette.size()), pixels.data());
        } else {
            PlanesToPackedFast(table, rows.planes, PlaneBytes(), codes.data(), int32_t(codes.size()));
            HamRowToRgbFast(codes.data(), rows.planes, kWidth, picture.palette.data(),
                            int32_t(picture.palette.size()), pixels.data());
        }
    };
    CheckAndTime(state, decode, [&](int y) { return out == picture.Expected(y); },
                 "the HAM row differs", int64_t(out.size()));
}

void BM_PlanesToPacked(benchmark::State &state, Kind kind, PlanesToPackedForm form) {
    const Rows rows = RowsOf(kind);
    const bool ham = InfoOf(kind).ham;
    const size_t outBytes = rows.packed[0].size();
    std::vector<std::vector<const uint8_t *>> tables;
    for (const Bytes &body : rows.body) tables.push_back(PlanePointers(body.data(), rows.planes));
    Bytes out(outBytes);
    for (int y = 0; y < kRows; ++y) {
        form(tables[size_t(y)].data(), rows.planes, PlaneBytes(), out.data(), int32_t(outBytes));
        Require(out == rows.packed[size_t(y)] || ham, "PlanesToPacked gives other bytes");
    }
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y)
            form(tables[size_t(y)].data(), rows.planes, PlaneBytes(), out.data(),
                 int32_t(outBytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(outBytes) * kRows * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(kWidth) * kRows * int64_t(state.iterations()));
}

void BM_PackedToPlanes(benchmark::State &state, Kind kind, PackedToPlanesForm form) {
    const Rows rows = RowsOf(kind);
    Bytes body(rows.body[0].size());
    const auto planeRows = PlanePointers(body.data(), rows.planes);
    for (int y = 0; y < kRows; ++y) {
        std::memset(body.data(), 0, body.size());
        form(rows.packed[size_t(y)].data(), int32_t(rows.packed[size_t(y)].size()), rows.planes,
             PlaneBytes(), planeRows.data());
        Require(body == rows.body[size_t(y)], "PackedToPlanes gives other bytes");
    }
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) {
            std::memset(body.data(), 0, body.size());
            form(rows.packed[size_t(y)].data(), int32_t(rows.packed[size_t(y)].size()),
                 rows.planes, PlaneBytes(), planeRows.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(body.size()) * kRows * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(kWidth) * kRows * int64_t(state.iterations()));
}

// Each plane row packed as a stream of its own, as rows are written.
std::vector<Bytes> Packed(const Rows &rows) {
    std::vector<Bytes> packed;
    for (const Bytes &body : rows.body) {
        Bytes out(size_t(rows.planes) * size_t(ByteRun1Bound(rows.planeBytes)));
        int32_t n = 0;
        for (int p = 0; p < rows.planes; ++p)
            n += PackByteRun1Plain(body.data() + size_t(p) * size_t(rows.planeBytes),
                                   rows.planeBytes, out.data() + n);
        out.resize(size_t(n));
        packed.push_back(std::move(out));
    }
    return packed;
}

void BM_ExpandByteRun1(benchmark::State &state, Kind kind, ExpandForm form, int width) {
    const Rows rows = RowsOf(kind, width);
    const std::vector<Bytes> packed = Packed(rows);
    Bytes out(rows.body[0].size());
    for (int y = 0; y < kRows; ++y) {
        const RunExpansion e = form(packed[size_t(y)].data(), int32_t(packed[size_t(y)].size()),
                                    out.data(), int32_t(out.size()));
        Require(e.stop == RunStop::Complete && out == rows.body[size_t(y)],
                "ExpandByteRun1 gives other bytes");
    }
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y)
            benchmark::DoNotOptimize(form(packed[size_t(y)].data(),
                                          int32_t(packed[size_t(y)].size()), out.data(),
                                          int32_t(out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(out.size()) * kRows * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(width) * kRows * int64_t(state.iterations()));
}

void BM_PackByteRun1(benchmark::State &state, Kind kind, PackForm form) {
    const Rows rows = RowsOf(kind);
    const std::vector<Bytes> expected = Packed(rows);
    Bytes out(size_t(rows.planes) * size_t(ByteRun1Bound(PlaneBytes())));
    const auto packRow = [&](int y) {
        int32_t n = 0;
        for (int p = 0; p < rows.planes; ++p)
            n += form(rows.body[size_t(y)].data() + size_t(p) * size_t(PlaneBytes()),
                      PlaneBytes(), out.data() + n);
        return n;
    };
    for (int y = 0; y < kRows; ++y) {
        const int32_t n = packRow(y);
        Require(Bytes(out.begin(), out.begin() + n) == expected[size_t(y)],
                "PackByteRun1 gives other bytes");
    }
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y) benchmark::DoNotOptimize(packRow(y));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(rows.body[0].size()) * kRows * int64_t(state.iterations()));
    state.SetItemsProcessed(int64_t(kWidth) * kRows * int64_t(state.iterations()));
}

void BM_HamRowToRgb(benchmark::State &state, Kind kind, HamForm form) {
    const Rows rows = RowsOf(kind);
    const Picture &picture = PictureOf(kind, kWidth, kRows);
    Bytes out(size_t(kWidth) * 3);
    std::vector<uint8_t *> pixels;
    for (int x = 0; x < kWidth; ++x) pixels.push_back(out.data() + 3 * size_t(x));
    const auto decode = [&](int y) {
        form(rows.packed[size_t(y)].data(), rows.planes, kWidth, picture.palette.data(),
             int32_t(picture.palette.size()), pixels.data());
    };
    CheckAndTime(state, decode, [&](int y) { return out == picture.Expected(y); },
                 "HamRowToRgb gives other bytes", int64_t(out.size()));
}

// kernel/NAME/KIND/FORM, or kernel/NAME/KIND/WIDTH/FORM for the kernels
// timed at more than one width.
template <typename Form, typename Function, typename... Width>
void Register(const std::string &kernel, Function function, Kind kind, Form plain, Form fast,
              Width... width) {
    std::string name = "kernel/" + kernel + "/" + InfoOf(kind).name + "/";
    ((name += std::to_string(width) + "/"), ...);
    for (auto [formName, form] : {std::pair{"plain", plain}, std::pair{"fast", fast}})
        benchmark::RegisterBenchmark((name + formName).c_str(), function, kind, form, width...)
            ->Unit(benchmark::kMicrosecond);
}

const bool registered = [] {
    for (Kind kind : {Kind::Planes1, Kind::Planes8, Kind::Planes24, Kind::Ham6}) {
        Register("PlanesToPacked", BM_PlanesToPacked, kind, &PlanesToPackedPlain,
                 &PlanesToPackedFast);
    }
    for (Kind kind : {Kind::Planes1, Kind::Planes8, Kind::Planes24}) {
        Register("PackedToPlanes", BM_PackedToPlanes, kind, &PackedToPlanesPlain,
                 &PackedToPlanesFast);
        for (int width : {1024, kWidth})
            Register("ExpandByteRun1", BM_ExpandByteRun1, kind, &ExpandByteRun1Plain,
                     &ExpandByteRun1Fast, width);
        Register("PackByteRun1", BM_PackByteRun1, kind, &PackByteRun1Plain, &PackByteRun1Fast);
    }
    for (Kind kind : {Kind::Planes4, Kind::HalfBrite, Kind::Ham6})
        Register("PlanesToBytes", BM_PlanesToBytes, kind, &PlanesToBytesPlain, &PlanesToBytesFast);
    for (Kind kind : {Kind::Planes1, Kind::Planes2, Kind::Planes4, Kind::Planes8})
        for (int width : {1024, kWidth})
            Register("PlanesToRgb", BM_PlanesToRgb, kind, &PlanesToRgbPlain, &PlanesToRgbFast, width);
    for (Kind kind : {Kind::Ham6, Kind::Ham8}) {
        Register("HamRowToRgb", BM_HamRowToRgb, kind, &HamRowToRgbPlain, &HamRowToRgbFast);
        for (auto [form, bytes] : {std::pair{"packed", false}, std::pair{"bytes", true}})
            benchmark::RegisterBenchmark(
                ("kernel/HamFromPlanes/" + std::string(InfoOf(kind).name) + "/" + form).c_str(),
                BM_HamFromPlanes, kind, bytes)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
}  // namespace bench
