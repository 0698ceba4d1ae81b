// Fuzz target: the pixel kernels on arbitrary bytes, each fast form against
// its plain form, which defines the result. The first bytes choose the kernel
// and its counts, the rest is its input. Output buffers are poisoned with a
// guard pattern and compared whole, so a byte written too many or too few
// shows as well as a wrong one.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "ilbm/format/kernels.h"

using namespace fuzzsupport;

namespace {

constexpr uint8_t kGuard = 0xA5;

void PlaneConversion(Input &in) {
    const int32_t planes = 1 + in.Byte() % 32;
    const int32_t planeBytes = 2 * (in.Byte() % 40);
    const int32_t count = int32_t(in.Byte()) * 4 - 8;  // negative and cut-off counts too
    Bytes planeData(size_t(planes) * size_t(planeBytes));
    for (uint8_t &b : planeData) b = in.Byte();
    std::vector<const uint8_t *> rows(static_cast<size_t>(planes));
    for (int32_t p = 0; p < planes; ++p) rows[size_t(p)] = planeData.data() + size_t(p * planeBytes);
    Bytes plain(1100, kGuard), fast(1100, kGuard);
    PlanesToPackedPlain(rows.data(), planes, planeBytes, plain.data(), count);
    PlanesToPackedFast(rows.data(), planes, planeBytes, fast.data(), count);
    Check(plain == fast, "PlanesToPacked: fast and plain differ");
    // One byte a column, from the same planes.
    std::fill(plain.begin(), plain.end(), kGuard);
    std::fill(fast.begin(), fast.end(), kGuard);
    PlanesToBytesPlain(rows.data(), planes, planeBytes, plain.data(), count);
    PlanesToBytesFast(rows.data(), planes, planeBytes, fast.data(), count);
    Check(plain == fast, "PlanesToBytes: fast and plain differ");
    // Their colours, through a table of the plane bytes.
    if (planes <= 8) {
        uint8_t colours[256][4];
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 4; ++c) colours[i][c] = uint8_t(i * 7 + c * 85);
        Bytes plainRgb(3300, kGuard), fastRgb(3300, kGuard);
        PlanesToRgbPlain(rows.data(), planes, planeBytes, colours, plainRgb.data(), count);
        PlanesToRgbFast(rows.data(), planes, planeBytes, colours, fastRgb.data(), count);
        Check(plainRgb == fastRgb, "PlanesToRgb: fast and plain differ");
    }
    // Samples of 8 planes a channel, for the whole groups of eight planes.
    if (const int32_t channels = planes / 8; channels > 0) {
        Bytes plainSamples(4200, kGuard), fastSamples(4200, kGuard);
        PlanesToChannelsPlain(rows.data(), channels, planeBytes, plainSamples.data(), count);
        PlanesToChannelsFast(rows.data(), channels, planeBytes, fastSamples.data(), count);
        Check(plainSamples == fastSamples, "PlanesToChannels: fast and plain differ");
    }
    // The numbers packed again, at a bit count of the input's.
    {
        const int32_t bits = 1 + int32_t(planeData.empty() ? 0 : planeData[0] % 8);
        Bytes plainPacked(1100, kGuard), fastPacked(1100, kGuard);
        const int32_t numbers = std::min<int32_t>(count, 1000);
        PackNumbersPlain(plain.data(), numbers, bits, plainPacked.data());
        PackNumbersFast(plain.data(), numbers, bits, fastPacked.data());
        Check(plainPacked == fastPacked, "PackNumbers: fast and plain differ");
    }
    // And back: the packed bytes dealt out to planes.
    Bytes packed(size_t(count > 0 ? count : 0));
    for (uint8_t &b : packed) b = in.Byte();
    Bytes plainPlanes(size_t(planes * planeBytes) + 8, 0), fastPlanes = plainPlanes;
    std::vector<uint8_t *> plainRows(static_cast<size_t>(planes)), fastRows(static_cast<size_t>(planes));
    for (int32_t p = 0; p < planes; ++p) {
        plainRows[size_t(p)] = plainPlanes.data() + size_t(p * planeBytes);
        fastRows[size_t(p)] = fastPlanes.data() + size_t(p * planeBytes);
    }
    PackedToPlanesPlain(packed.data(), count, planes, planeBytes, plainRows.data());
    PackedToPlanesFast(packed.data(), count, planes, planeBytes, fastRows.data());
    Check(plainPlanes == fastPlanes, "PackedToPlanes: fast and plain differ");
}

void Runs(Input &in) {
    const int32_t count = int32_t(in.Byte()) * 8 - 16;
    const Bytes stream = in.Rest();
    Bytes plain(2100, kGuard), fast(2100, kGuard);
    const RunExpansion a =
        ExpandByteRun1Plain(stream.data(), int32_t(stream.size()), plain.data(), count);
    const RunExpansion b =
        ExpandByteRun1Fast(stream.data(), int32_t(stream.size()), fast.data(), count);
    Check(a.stop == b.stop && a.consumed == b.consumed && a.produced == b.produced,
          "ExpandByteRun1: fast and plain stop differently");
    // Bytes of a row that could not be finished may differ; the produced
    // ones and those beyond the count may not.
    const size_t produced = size_t(a.produced), end = size_t(count > 0 ? count : 0);
    Check(std::equal(plain.begin(), plain.begin() + long(produced), fast.begin()) &&
              std::equal(plain.begin() + long(end), plain.end(), fast.begin() + long(end)) &&
              (a.stop != RunStop::Complete || plain == fast),
          "ExpandByteRun1: fast and plain differ");
    Check(a.consumed >= 0 && size_t(a.consumed) <= stream.size(), "consumed within the input");

    // Packing: the same stream from both forms, and it expands back.
    const int32_t n = int32_t(stream.size());
    Bytes packedPlain(size_t(ByteRun1Bound(n)) + 4, kGuard), packedFast = packedPlain;
    const int32_t m = PackByteRun1Plain(stream.data(), n, packedPlain.data());
    const int32_t k = PackByteRun1Fast(stream.data(), n, packedFast.data());
    Check(m == k && packedPlain == packedFast, "PackByteRun1: fast and plain differ");
    Check(m <= ByteRun1Bound(n), "PackByteRun1 within its bound");
    Bytes back(size_t(n) + 1, kGuard);
    const RunExpansion r = ExpandByteRun1Plain(packedPlain.data(), m, back.data(), n);
    Check(n == 0 || (r.stop == RunStop::Complete && r.consumed == m), "the packed runs expand");
    Check(n == 0 || std::memcmp(back.data(), stream.data(), size_t(n)) == 0,
          "and give the bytes back");
}

void Ham(Input &in) {
    const int32_t planes = 1 + in.Byte() % 8;
    const int32_t width = in.Byte() + (in.Byte() % 4) * 256;
    const int32_t paletteCount = in.Byte();
    std::vector<PaletteEntry> palette(static_cast<size_t>(paletteCount));
    for (PaletteEntry &e : palette) e = PaletteEntry{in.Byte(), in.Byte(), in.Byte(), 0};
    Bytes codes((size_t(width) * size_t(planes) + 7) / 8 + 1);
    for (uint8_t &b : codes) b = in.Byte();
    Bytes plain(size_t(width) * 3 + 4, kGuard), fast = plain;
    std::vector<uint8_t *> plainPixels(static_cast<size_t>(width)), fastPixels(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        plainPixels[size_t(x)] = plain.data() + 3 * size_t(x);
        fastPixels[size_t(x)] = fast.data() + 3 * size_t(x);
    }
    const PaletteEntry *entries = palette.empty() ? nullptr : palette.data();
    HamRowToRgbPlain(codes.data(), planes, width, entries, paletteCount, plainPixels.data());
    HamRowToRgbFast(codes.data(), planes, width, entries, paletteCount, fastPixels.data());
    Check(plain == fast, "HamRowToRgb: fast and plain differ");
    // The same codes one a byte give the same colours.
    Bytes bytes(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) bytes[size_t(x)] = FetchPixelCode(codes.data(), x, planes);
    std::fill(fast.begin(), fast.end(), kGuard);
    HamCodesToRgbFast(bytes.data(), planes, width, entries, paletteCount, fastPixels.data());
    Check(plain == fast, "HamCodesToRgb: codes one a byte differ");
    // And into one row, under either modify rule.
    std::fill(fast.begin(), fast.end(), kGuard);
    HamCodesToRgbRowFast(HamModify::KeepLow, bytes.data(), planes, width, entries, paletteCount,
                         fast.data());
    Check(plain == fast, "HamCodesToRgbRow: codes one a byte into a row differ");
    std::fill(plain.begin(), plain.end(), kGuard);
    std::fill(fast.begin(), fast.end(), kGuard);
    HamCodesToRgbRowPlain(HamModify::RepeatData, bytes.data(), planes, width, entries,
                          paletteCount, plain.data());
    HamCodesToRgbRowFast(HamModify::RepeatData, bytes.data(), planes, width, entries,
                         paletteCount, fast.data());
    Check(plain == fast, "HamCodesToRgbRow: fast and plain differ on the repeating rule");
    // The same bytes as colour numbers, through a table of the palette's
    // bytes.
    uint8_t colours[256][4] = {};
    for (int32_t i = 0; i < paletteCount; ++i) {
        const PaletteEntry &e = palette[size_t(i)];
        colours[i][0] = e.red;
        colours[i][1] = e.green;
        colours[i][2] = e.blue;
        colours[i][3] = e.blue;  // not looked at
    }
    std::fill(plain.begin(), plain.end(), kGuard);
    std::fill(fast.begin(), fast.end(), kGuard);
    NumbersToRgbPlain(bytes.data(), width, colours, plain.data());
    NumbersToRgbFast(bytes.data(), width, colours, fast.data());
    Check(plain == fast, "NumbersToRgb: fast and plain differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    switch (in.Byte() % 3) {
        case 0: PlaneConversion(in); break;
        case 1: Runs(in); break;
        default: Ham(in); break;
    }
    return 0;
}
