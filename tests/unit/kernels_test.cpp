// The pixel kernels' fast forms, and the forms the module calls, against
// their plain forms, on plain buffers: random rows of every plane count and
// of widths 1 to 65 and beyond, filler columns, counts that cut a row short
// or outlast it, mask plane rows, HAM6, HAM8 and 7 planes. Output buffers
// start out filled and reach beyond what the kernel may write, so that a
// byte written too many, or one left out, shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "ilbm/format/kernels.h"
#include "reference/write_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xCD;
constexpr size_t kGuard = 16;

// A form of a kernel under test, named for the messages.
template <typename Kernel>
struct Form {
    const char *name;
    Kernel *kernel;
};

using PlanesToPackedKernel = decltype(PlanesToPacked);
using PackedToPlanesKernel = decltype(PackedToPlanes);
using ExpandKernel = decltype(ExpandByteRun1);
using PackKernel = decltype(PackByteRun1);
using HamKernel = decltype(HamRowToRgb);
using PlanesToBytesKernel = decltype(PlanesToBytes);
using HamCodesKernel = decltype(HamCodesToRgb);
using PlanesToChannelsKernel = decltype(PlanesToChannels);
using NumbersToRgbKernel = decltype(NumbersToRgb);
using HamCodesRowKernel = decltype(HamCodesToRgbRow);
using PlanesToRgbKernel = decltype(PlanesToRgb);
using PackNumbersKernel = decltype(PackNumbers);

const Form<PlanesToPackedKernel> kPlanesToPacked[] = {{"fast", PlanesToPackedFast},
                                                      {"module", PlanesToPacked}};
const Form<PackedToPlanesKernel> kPackedToPlanes[] = {{"fast", PackedToPlanesFast},
                                                      {"module", PackedToPlanes}};
const Form<ExpandKernel> kExpand[] = {{"plain", ExpandByteRun1Plain},
                                      {"fast", ExpandByteRun1Fast},
                                      {"module", ExpandByteRun1}};
const Form<PackKernel> kPack[] = {{"fast", PackByteRun1Fast}, {"module", PackByteRun1}};
const Form<HamKernel> kHam[] = {{"fast", HamRowToRgbFast}, {"module", HamRowToRgb}};
const Form<PlanesToBytesKernel> kPlanesToBytes[] = {{"plain", PlanesToBytesPlain},
                                                    {"fast", PlanesToBytesFast},
                                                    {"module", PlanesToBytes}};
const Form<HamCodesKernel> kHamCodes[] = {{"plain", HamCodesToRgbPlain},
                                          {"fast", HamCodesToRgbFast},
                                          {"module", HamCodesToRgb}};
const Form<PlanesToChannelsKernel> kPlanesToChannels[] = {{"plain", PlanesToChannelsPlain},
                                                          {"fast", PlanesToChannelsFast},
                                                          {"module", PlanesToChannels}};
const Form<NumbersToRgbKernel> kNumbersToRgb[] = {{"fast", NumbersToRgbFast},
                                                  {"module", NumbersToRgb}};
const Form<PlanesToRgbKernel> kPlanesToRgb[] = {{"plain", PlanesToRgbPlain},
                                                {"fast", PlanesToRgbFast},
                                                {"module", PlanesToRgb}};
const Form<PackNumbersKernel> kPackNumbers[] = {{"fast", PackNumbersFast},
                                                {"module", PackNumbers}};
const Form<HamCodesRowKernel> kHamCodesRow[] = {{"plain", HamCodesToRgbRowPlain},
                                                {"fast", HamCodesToRgbRowFast},
                                                {"module", HamCodesToRgbRow}};

Bytes RandomBytes(std::mt19937 &random, size_t n) {
    Bytes bytes(n);
    for (uint8_t &b : bytes) b = uint8_t(random());
    return bytes;
}

// Streams that put the ends of runs and of literal stretches at every
// place relative to a block of 16 bytes: one pair of equal neighbours at
// each offset of a stretch with none, and runs of 2 to 140 bytes behind
// literals of 0 to 17 bytes, with 0 to 17 other bytes after them, or 40 or
// 200 (a run more than 128 bytes long then lies well in front of the end).
std::vector<writeref::RunStream> BlockEdgeStreams() {
    std::vector<writeref::RunStream> streams;
    for (int n : {2, 3, 15, 16, 17, 18, 19, 31, 32, 33, 34, 127, 128, 129, 130, 143, 144, 145,
                  146, 160, 255, 256}) {
        for (int pair = -1; pair <= n - 2; ++pair) {
            Bytes data(size_t(n), 0);
            for (int i = 0; i < n; ++i) data[size_t(i)] = uint8_t(i);
            if (pair >= 0) data[size_t(pair) + 1] = data[size_t(pair)];
            streams.push_back({"n " + std::to_string(n) + ", pair at " + std::to_string(pair),
                               data});
        }
    }
    for (int before : {0, 1, 2, 15, 16, 17}) {
        for (int run = 2; run <= 140; ++run) {
            for (int after : {0, 1, 2, 3, 16, 17, 40, 200}) {
                Bytes data;
                for (int i = 0; i < before; ++i) data.push_back(uint8_t(100 + i));
                data.insert(data.end(), size_t(run), uint8_t(7));
                for (int i = 0; i < after; ++i) data.push_back(uint8_t(200 + i));
                streams.push_back({std::to_string(before) + " literals, run of " +
                                       std::to_string(run) + ", " + std::to_string(after) +
                                       " after",
                                   data});
            }
        }
    }
    return streams;
}

// Pointers to the rows of `rows` rows of rowBytes bytes each in block.
template <typename Byte>
std::vector<Byte *> RowsOf(Byte *block, int rows, int rowBytes) {
    std::vector<Byte *> out;
    for (int p = 0; p < rows; ++p) out.push_back(block + size_t(p) * size_t(rowBytes));
    return out;
}

std::vector<int> Widths() {
    std::vector<int> widths;
    for (int w = 1; w <= 65; ++w) widths.push_back(w);
    for (int w : {100, 127, 128, 129, 257, 321, 1000}) widths.push_back(w);
    return widths;
}

// Random plane rows, their filler columns included, with a mask plane row
// behind them that the conversion must not look at; output counts of the
// host row, of the pixels alone, cut inside the last pixel, of one byte, and
// beyond what the columns fill. The fast form works on groups of eight
// columns and of eight planes: plane counts around 8, 16, 24 and 32 (and
// one beyond, which it leaves to the plain form) cut those groups.
TEST(KernelsTest, PlanesToPacked) {
    std::mt19937 random(20241222);
    for (int planes : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 23, 24, 31, 32, 33}) {
        for (int width : Widths()) {
            const int planeBytes = PlaneRowBytes(width);
            const int rowBytes = int(PackedRowBytes(uint32_t(width), uint32_t(planes)));
            const int pixelBytes = (width * planes + 7) / 8;
            const Bytes body = RandomBytes(random, size_t(planes + 1) * size_t(planeBytes));
            const std::vector<const uint8_t *> rows = RowsOf(body.data(), planes, planeBytes);
            for (int count : {rowBytes, pixelBytes, pixelBytes - 1, 1, rowBytes + 9,
                              planes * planeBytes + 3}) {
                if (count < 1) continue;
                SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width) +
                             ", count " + std::to_string(count));
                Bytes expected(size_t(count) + kGuard, kUntouched);
                PlanesToPackedPlain(rows.data(), planes, planeBytes, expected.data(), count);
                for (const auto &form : kPlanesToPacked) {
                    Bytes got(size_t(count) + kGuard, kUntouched);
                    form.kernel(rows.data(), planes, planeBytes, got.data(), count);
                    ASSERT_EQ(got, expected) << form.name;
                }
            }
        }
    }
}

// One byte a column is what the packing of 8 planes gives, the planes from
// `planes` up counting as zero rows. Counts: the width, the filler columns
// too, cut one short, one byte, and beyond the columns (zeros); plane
// counts outside 1 to 8 give zeros. The fast form works on 16 and on 8
// columns at a time, which the widths of 1 to 65 and beyond cut everywhere.
TEST(KernelsTest, PlanesToBytes) {
    std::mt19937 random(20261225);
    for (int planes = 0; planes <= 9; ++planes) {
        for (int width : Widths()) {
            const int planeBytes = PlaneRowBytes(width);
            const Bytes body = RandomBytes(random, size_t(planes + 1) * size_t(planeBytes));
            const std::vector<const uint8_t *> rows = RowsOf(body.data(), planes, planeBytes);
            const Bytes zeros(size_t(planeBytes), 0);
            std::vector<const uint8_t *> eight(8, zeros.data());
            for (int p = 0; p < planes && p < 8; ++p) eight[size_t(p)] = rows[size_t(p)];
            for (int count : {width, 8 * planeBytes, width - 1, 1, 8 * planeBytes + 9}) {
                if (count < 1) continue;
                SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width) +
                             ", count " + std::to_string(count));
                Bytes expected(size_t(count) + kGuard, kUntouched);
                if (planes >= 1 && planes <= 8) {
                    PlanesToPackedPlain(eight.data(), 8, planeBytes, expected.data(), count);
                } else {
                    std::fill(expected.begin(), expected.begin() + count, 0);
                }
                for (const auto &form : kPlanesToBytes) {
                    Bytes got(size_t(count) + kGuard, kUntouched);
                    form.kernel(rows.data(), planes, planeBytes, got.data(), count);
                    ASSERT_EQ(got, expected) << form.name;
                }
            }
        }
    }
}

// Each channel is PlanesToBytes of its eight planes, the channels pixel by
// pixel: 1 to 4 channels (a grey, RGB and RGBA page), the fast form's 128
// columns a round and 16 a step cut by the widths, counts as above; 5
// channels give zeros and 0 nothing.
TEST(KernelsTest, PlanesToChannels) {
    std::mt19937 random(20270104);
    for (int channels = 0; channels <= 5; ++channels) {
        for (int width : Widths()) {
            const int planeBytes = PlaneRowBytes(width);
            const int planes = 8 * channels;
            const Bytes body = RandomBytes(random, size_t(planes + 1) * size_t(planeBytes));
            const std::vector<const uint8_t *> rows = RowsOf(body.data(), planes, planeBytes);
            for (int count : {width, 8 * planeBytes, width - 1, 1, 8 * planeBytes + 9}) {
                if (count < 1) continue;
                SCOPED_TRACE(std::to_string(channels) + " channels, width " +
                             std::to_string(width) + ", count " + std::to_string(count));
                const size_t bytes = size_t(count) * size_t(channels);
                Bytes expected(bytes + kGuard, kUntouched);
                std::fill(expected.begin(), expected.begin() + long(bytes), 0);
                for (int c = 0; c < channels && channels <= 4; ++c) {
                    Bytes lane(static_cast<size_t>(count));
                    PlanesToBytesPlain(rows.data() + 8 * c, 8, planeBytes, lane.data(), count);
                    for (int x = 0; x < count; ++x)
                        expected[size_t(x) * size_t(channels) + size_t(c)] = lane[size_t(x)];
                }
                for (const auto &form : kPlanesToChannels) {
                    Bytes got(bytes + kGuard, kUntouched);
                    form.kernel(rows.data(), channels, planeBytes, got.data(), count);
                    ASSERT_EQ(got, expected) << form.name;
                }
            }
        }
    }
}

// Colour numbers of every value through a table whose fourth bytes must not
// show, at every width around the fast form's eight pixels a round.
TEST(KernelsTest, NumbersToRgb) {
    std::mt19937 random(11);
    uint8_t colours[256][4];
    for (auto &entry : colours)
        for (uint8_t &b : entry) b = uint8_t(random());
    for (int width : Widths()) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Bytes numbers = RandomBytes(random, size_t(width));
        Bytes expected(size_t(3 * width) + kGuard, kUntouched);
        NumbersToRgbPlain(numbers.data(), width, colours, expected.data());
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(0, std::memcmp(expected.data() + 3 * x, colours[numbers[size_t(x)]], 3));
        for (const auto &form : kNumbersToRgb) {
            Bytes got(size_t(3 * width) + kGuard, kUntouched);
            form.kernel(numbers.data(), width, colours, got.data());
            ASSERT_EQ(got, expected) << form.name;
        }
    }
    Bytes untouched(kGuard, kUntouched);
    for (const auto &form : kNumbersToRgb) {
        form.kernel(nullptr, 0, colours, untouched.data());
        EXPECT_EQ(untouched, Bytes(kGuard, kUntouched)) << form.name;
    }
}

// Colour numbers packed at every bit count, their high bits ignored, at
// every width around the fast form's eight pixels a round; bit counts
// outside 1 to 8 and empty rows write nothing.
TEST(KernelsTest, PackNumbers) {
    const Bytes numbers{1, 0, 0xFF, 3, 2, 1, 0, 7, 9};
    const struct {
        int32_t bits;
        Bytes packed;
    } known[] = {{1, {0xB5, 0x80}}, {2, {0x4F, 0x93, 0x40}}, {8, numbers}};
    for (const auto &k : known) {
        Bytes got(k.packed.size() + kGuard, kUntouched);
        PackNumbersPlain(numbers.data(), int32_t(numbers.size()), k.bits, got.data());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + long(k.packed.size())), k.packed) << k.bits;
        EXPECT_EQ(got.back(), kUntouched) << k.bits;
    }
    std::mt19937 random(8);
    for (int32_t bits = 1; bits <= 8; ++bits) {
        for (int width : Widths()) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            const Bytes in = RandomBytes(random, size_t(width));
            const size_t bytes = (size_t(width) * size_t(bits) + 7) / 8;
            Bytes expected(bytes + kGuard, kUntouched);
            PackNumbersPlain(in.data(), width, bits, expected.data());
            ASSERT_EQ(Bytes(expected.begin() + long(bytes), expected.end()), Bytes(kGuard, kUntouched));
            for (const auto &form : kPackNumbers) {
                Bytes got(bytes + kGuard, kUntouched);
                form.kernel(in.data(), width, bits, got.data());
                ASSERT_EQ(got, expected) << form.name;
            }
        }
    }
    for (const int32_t bits : {0, 9}) {
        for (const auto &form : kPackNumbers) {
            Bytes untouched(kGuard, kUntouched);
            form.kernel(numbers.data(), int32_t(numbers.size()), bits, untouched.data());
            EXPECT_EQ(untouched, Bytes(kGuard, kUntouched)) << form.name << ", " << bits << " bits";
        }
    }
}

// The colours of PlanesToBytes's numbers: 1 and 2 planes through the fast
// form's tables of pixel groups (whose last bytes it must not write beyond
// the row), 1 to 4 through its rounds of 32 columns where there is AVX2,
// more through its rounds of 256 columns; counts as above, plane counts
// outside 1 to 8 colour 0 throughout. The palette has only the colours the
// planes can name, so that a form reading more shows under the sanitizers.
TEST(KernelsTest, PlanesToRgb) {
    std::mt19937 random(20270105);
    for (int planes = 0; planes <= 9; ++planes) {
        const size_t entries = planes >= 1 && planes <= 8 ? size_t(1) << planes : 1;
        std::vector<std::array<uint8_t, 4>> palette(entries);
        for (auto &entry : palette)
            for (uint8_t &b : entry) b = uint8_t(random());
        const auto *colours = reinterpret_cast<const uint8_t(*)[4]>(palette.data());
        for (int width : Widths()) {
            const int planeBytes = PlaneRowBytes(width);
            const Bytes body = RandomBytes(random, size_t(planes + 1) * size_t(planeBytes));
            const std::vector<const uint8_t *> rows = RowsOf(body.data(), planes, planeBytes);
            for (int count : {width, 8 * planeBytes, width - 1, 1, 8 * planeBytes + 9}) {
                if (count < 1) continue;
                SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width) +
                             ", count " + std::to_string(count));
                Bytes numbers(static_cast<size_t>(count), 0);
                if (planes >= 1 && planes <= 8)
                    PlanesToBytesPlain(rows.data(), planes, planeBytes, numbers.data(), count);
                Bytes expected(size_t(3 * count) + kGuard, kUntouched);
                NumbersToRgbPlain(numbers.data(), count, colours, expected.data());
                for (const auto &form : kPlanesToRgb) {
                    Bytes got(size_t(3 * count) + kGuard, kUntouched);
                    form.kernel(rows.data(), planes, planeBytes, colours, got.data(), count);
                    ASSERT_EQ(got, expected) << form.name;
                }
            }
        }
    }
}

// The whole row, and rows cut off anywhere, into plane rows that already
// hold bits: the forms or in exactly the same bits, fill columns included,
// and write nothing behind the plane rows.
TEST(KernelsTest, PackedToPlanes) {
    std::mt19937 random(7);
    for (int bits : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 23, 24, 31, 32, 33}) {
        for (int width : Widths()) {
            const int planeBytes = PlaneRowBytes(width);
            const int rowBytes = int(PackedRowBytes(uint32_t(width), uint32_t(bits)));
            const Bytes source = RandomBytes(random, size_t(rowBytes));
            const int cuts[] = {rowBytes, 1 + int(random() % uint32_t(rowBytes)), 1};
            for (int count : cuts) {
                SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width) +
                             ", " + std::to_string(count) + " bytes");
                Bytes start(size_t(bits) * size_t(planeBytes) + kGuard, kUntouched);
                for (size_t i = 0; i + kGuard < start.size(); ++i)
                    start[i] = random() % 4 == 0 ? uint8_t(random()) : 0;
                Bytes expected = start;
                PackedToPlanesPlain(source.data(), count, bits, planeBytes,
                                    RowsOf(expected.data(), bits, planeBytes).data());
                for (const auto &form : kPackedToPlanes) {
                    Bytes got = start;
                    form.kernel(source.data(), count, bits, planeBytes,
                                RowsOf(got.data(), bits, planeBytes).data());
                    ASSERT_EQ(got, expected) << form.name;
                }
            }
        }
    }
}

struct Expanded {
    RunExpansion runs;
    Bytes out;
};

Expanded Expand(ExpandKernel *kernel, const Bytes &in, int32_t count) {
    Expanded e{{}, Bytes(size_t(count > 0 ? count : 0) + kGuard, kUntouched)};
    e.runs = kernel(in.data(), int32_t(in.size()), e.out.data(), count);
    return e;
}

// The same stop and counts, the same produced bytes, and nothing written
// beyond the count; bytes of a row that could not be finished may differ.
void ExpectSame(const Expanded &got, const Expanded &expected, int32_t count, const char *form) {
    EXPECT_EQ(got.runs.stop, expected.runs.stop) << form;
    EXPECT_EQ(got.runs.consumed, expected.runs.consumed) << form;
    EXPECT_EQ(got.runs.produced, expected.runs.produced) << form;
    const auto part = [](const Bytes &b, size_t from, size_t to) {
        return Bytes(b.begin() + long(from), b.begin() + long(to));
    };
    const size_t produced = size_t(std::max(0, expected.runs.produced));
    const size_t end = size_t(std::max(0, count));
    EXPECT_EQ(part(got.out, 0, produced), part(expected.out, 0, produced)) << form;
    EXPECT_EQ(part(got.out, end, got.out.size()), part(expected.out, end, expected.out.size()))
        << form;
    if (expected.runs.stop == RunStop::Complete) {
        EXPECT_EQ(got.out, expected.out) << form;
    }
}

// A stream to expand into a row of count bytes, named for the messages.
struct ExpandStream {
    const char *name;
    Bytes in;
    int32_t count;
};

// Every form expands the stream as the plain form does.
void ExpectFormsAgree(const ExpandStream &s) {
    const Expanded expected = Expand(ExpandByteRun1Plain, s.in, s.count);
    for (const auto &form : kExpand)
        ExpectSame(Expand(form.kernel, s.in, s.count), expected, s.count, form.name);
}

// Where an expansion stops and what it counts, in every form.
TEST(KernelsTest, ExpandByteRun1Stops) {
    struct Case {
        const char *name;
        Bytes in;
        int32_t count;
        RunStop stop;
        int32_t consumed, produced;
    } cases[] = {
        {"literal", {0x03, 1, 2, 3, 4, 0xEE}, 4, RunStop::Complete, 5, 4},
        {"a no-op behind the row is not consumed", {0x80, 0xFE, 7, 0x80}, 3, RunStop::Complete,
         3, 3},
        {"count 0 reads nothing", {0x03, 1, 2, 3, 4}, 0, RunStop::Complete, 0, 0},
        {"no input", {}, 4, RunStop::InputEnded, 0, 0},
        {"literal cut short", {0x00, 9, 0x02, 1, 2}, 4, RunStop::InputEnded, 2, 1},
        {"replicate without its data byte", {0x01, 9, 8, 0xFF}, 4, RunStop::InputEnded, 3, 2},
        {"literal one byte too long", {0x00, 9, 0x03, 1, 2, 3, 4}, 4, RunStop::Overshoot, 2, 1},
        {"replicate one byte too long", {0xFE, 1, 0xFE, 2}, 4, RunStop::Overshoot, 2, 3},
        {"overshoot tested before the input", {0x04, 1, 2}, 4, RunStop::Overshoot, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &form : kExpand) {
            const Expanded e = Expand(form.kernel, c.in, c.count);
            EXPECT_EQ(e.runs.stop, c.stop) << form.name;
            EXPECT_EQ(e.runs.consumed, c.consumed) << form.name;
            EXPECT_EQ(e.runs.produced, c.produced) << form.name;
        }
    }
}

// BODY rows of every plane count, with and without a mask plane row, packed
// as one stream; then the same streams with no-ops mixed in, cut short,
// expanded into a row too short for them, and bytes of pure noise.
TEST(KernelsTest, ExpandByteRun1) {
    std::mt19937 random(3);
    for (int planes : {1, 2, 3, 4, 5, 6, 7, 8, 24}) {
        for (bool masked : {false, true}) {
            for (int width : {1, 15, 16, 17, 33, 65, 200, 1000}) {
                const int count = (planes + (masked ? 1 : 0)) * PlaneRowBytes(width);
                Bytes row(static_cast<size_t>(count));
                for (size_t i = 0; i < row.size(); ++i)
                    row[i] = i > 0 && random() % 3 != 0 ? row[i - 1] : uint8_t(random());
                Bytes packed(size_t(ByteRun1Bound(count)));
                packed.resize(size_t(PackByteRun1Plain(row.data(), count, packed.data())));
                Bytes withNoOps;
                for (uint8_t b : packed) {
                    if (random() % 8 == 0) withNoOps.push_back(0x80);
                    withNoOps.push_back(b);
                }
                const Bytes cut(packed.begin(), packed.begin() + long(random() % packed.size()));
                const ExpandStream streams[] = {
                    {"whole", packed, count},
                    {"no-ops", withNoOps, count},
                    {"cut short", cut, count},
                    {"row too short", packed, int32_t(random() % uint32_t(count))},
                    {"noise", RandomBytes(random, 2 * size_t(count) + 5), count},
                };
                for (const auto &s : streams) {
                    SCOPED_TRACE(std::to_string(planes) + " planes" + (masked ? " and mask" : "") +
                                 ", width " + std::to_string(width) + ", " + s.name);
                    ExpectFormsAgree(s);
                }
            }
        }
    }
}

// Streams with runs of every length up to 128, packed, expanded whole, cut
// short anywhere, into a row too short, and with noise behind them.
TEST(KernelsTest, ExpandByteRun1OfRunsOfEveryLength) {
    std::mt19937 random(11);
    for (const writeref::RunStream &stream : writeref::RunStreams(20240612)) {
        const int32_t count = int32_t(stream.data.size());
        Bytes packed(size_t(ByteRun1Bound(count)));
        packed.resize(size_t(PackByteRun1Plain(stream.data.data(), count, packed.data())));
        Bytes trailed = packed;
        for (int i = 0; i < 200; ++i) trailed.push_back(uint8_t(random()));
        const int32_t cut = packed.empty() ? 0 : int32_t(random() % packed.size());
        const ExpandStream cases[] = {
            {"whole", packed, count},
            {"noise behind", trailed, count},
            {"cut short", Bytes(packed.begin(), packed.begin() + cut), count},
            {"row too short", packed, count > 0 ? int32_t(random() % uint32_t(count)) : 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(stream.name + ", " + c.name);
            if (c.in == packed && c.count == count) {
                ASSERT_EQ(Expand(ExpandByteRun1Plain, c.in, c.count).runs.stop, RunStop::Complete);
            }
            ExpectFormsAgree(c);
        }
    }
}

// Runs of every length mixed into noise: the same packed bytes, and none
// behind them.
TEST(KernelsTest, PackByteRun1) {
    // And the edges of the blocks that the fast form scans by.
    std::vector<writeref::RunStream> streams = writeref::RunStreams(20240611);
    for (writeref::RunStream &edge : BlockEdgeStreams()) streams.push_back(std::move(edge));
    for (const writeref::RunStream &stream : streams) {
        const Bytes &data = stream.data;
        const size_t n = data.size();
        SCOPED_TRACE(stream.name);
        const size_t bound = size_t(ByteRun1Bound(int32_t(n)));
        Bytes expected(bound + kGuard, kUntouched);
        const int32_t length = PackByteRun1Plain(data.data(), int32_t(n), expected.data());
        for (const auto &form : kPack) {
            Bytes got(bound + kGuard, kUntouched);
            ASSERT_EQ(form.kernel(data.data(), int32_t(n), got.data()), length) << form.name;
            ASSERT_EQ(got, expected) << form.name;
        }
    }
}

// Rows of random codes, the bits behind the last pixel included, with
// palettes from none to more entries than the codes reach. Widths that are
// not a multiple of 4 leave HAM6 codes behind its groups of four; 1 and 5
// planes take the fast form's general way. The same codes one a byte, with
// random bits above each code that must not count, give HamCodesToRgb the
// same colours.
TEST(KernelsTest, HamRowToRgb) {
    std::mt19937 random(6);
    for (int planes : {1, 4, 5, 6, 7, 8}) {
        for (int colours : {0, 3, 16, 40, 64, 256}) {
            std::vector<PaletteEntry> palette;
            for (int i = 0; i < colours; ++i)
                palette.push_back(PaletteEntry{uint8_t(random()), uint8_t(random()),
                                               uint8_t(random()), 0});
            const PaletteEntry *entries = colours > 0 ? palette.data() : nullptr;
            for (int width : Widths()) {
                SCOPED_TRACE(std::to_string(planes) + " planes, " + std::to_string(colours) +
                             " colours, width " + std::to_string(width));
                const Bytes codes = RandomBytes(random, size_t((width + 3) & ~3));
                Bytes expected(size_t(3 * width) + kGuard, kUntouched);
                HamRowToRgbPlain(codes.data(), planes, width, entries, colours,
                                 RowsOf(expected.data(), width, 3).data());
                for (const auto &form : kHam) {
                    Bytes got(size_t(3 * width) + kGuard, kUntouched);
                    form.kernel(codes.data(), planes, width, entries, colours,
                                RowsOf(got.data(), width, 3).data());
                    ASSERT_EQ(got, expected) << form.name;
                }
                Bytes bytes(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x)
                    bytes[size_t(x)] = uint8_t(FetchPixelCode(codes.data(), x, planes) |
                                               (random() << planes & 0xFF));
                for (const auto &form : kHamCodes) {
                    Bytes got(size_t(3 * width) + kGuard, kUntouched);
                    form.kernel(bytes.data(), planes, width, entries, colours,
                                RowsOf(got.data(), width, 3).data());
                    ASSERT_EQ(got, expected) << "codes one a byte, " << form.name;
                }
                for (const auto &form : kHamCodesRow) {
                    Bytes got(size_t(3 * width) + kGuard, kUntouched);
                    form.kernel(HamModify::KeepLow, bytes.data(), planes, width, entries, colours,
                                got.data());
                    ASSERT_EQ(got, expected) << "codes one a byte into a row, " << form.name;
                }
            }
        }
    }
}

// The repeating modify rule, in the same rows: the fast form against the
// plain one, and the plain one against the component worked out by hand
// (HAM6 data d gives d x 17, HAM8 data d gives d << 2 | d >> 4).
TEST(KernelsTest, HamRowToRgbRepeatingData) {
    std::mt19937 random(7);
    const PaletteEntry palette[2] = {{0x12, 0x34, 0x56, 0}, {0xF1, 0xE2, 0xD3, 0}};
    for (int planes : {1, 5, 6, 7, 8}) {
        for (int width : Widths()) {
            SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width));
            const Bytes codes = RandomBytes(random, size_t((width + 3) & ~3));
            Bytes expected(size_t(3 * width) + kGuard, kUntouched);
            HamRowToRgbAsPlain(HamModify::RepeatData, codes.data(), planes, width, palette, 2,
                               RowsOf(expected.data(), width, 3).data());
            for (const auto form : {HamRowToRgbAsFast, HamRowToRgbAs}) {
                Bytes got(size_t(3 * width) + kGuard, kUntouched);
                form(HamModify::RepeatData, codes.data(), planes, width, palette, 2,
                     RowsOf(got.data(), width, 3).data());
                ASSERT_EQ(got, expected);
            }
            Bytes bytes(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x)
                bytes[size_t(x)] = uint8_t(FetchPixelCode(codes.data(), x, planes) |
                                           (random() << planes & 0xFF));
            for (const auto &form : kHamCodesRow) {
                Bytes got(size_t(3 * width) + kGuard, kUntouched);
                form.kernel(HamModify::RepeatData, bytes.data(), planes, width, palette, 2,
                            got.data());
                ASSERT_EQ(got, expected) << "codes one a byte into a row, " << form.name;
            }
        }
    }
    // One code of each kind after a set code, by hand.
    struct Case {
        int planes;
        uint8_t code;  // a modify code after colour 1
        uint8_t red, green, blue;
    };
    const Case cases[] = {
        {6, 0x1E, 0xD3, 0xE2, 0xEE},  // modify blue, d = 0xE
        {6, 0x25, 0x55, 0xE2, 0xF1},  // modify red, d = 0x5
        {6, 0x31, 0xD3, 0x11, 0xF1},  // modify green, d = 0x1
        {8, 0x7F, 0xD3, 0xE2, 0xFF},  // modify blue, d = 0x3F
        {8, 0x81, 0x04, 0xE2, 0xF1},  // modify red, d = 0x01
    };
    for (const Case &c : cases) {
        const int32_t bits = c.planes;
        const uint32_t pair = (1u << bits) | c.code;  // colour 1, then the code
        Bytes codes(4, 0);
        for (int32_t b = 0; b < 2 * bits; ++b)
            if (pair >> (2 * bits - 1 - b) & 1u) codes[size_t(b >> 3)] |= uint8_t(0x80 >> (b & 7));
        Bytes got(6, 0);
        HamRowToRgbAsPlain(HamModify::RepeatData, codes.data(), c.planes, 2, palette, 2,
                           RowsOf(got.data(), 2, 3).data());
        EXPECT_EQ(got, (Bytes{0xD3, 0xE2, 0xF1, c.red, c.green, c.blue}))
            << c.planes << " planes, code " << int(c.code);
    }
}

}  // namespace
