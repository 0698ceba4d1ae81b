// `ilbm decode --cycle`: an animated PNG of a page's colour cycling, read
// back frame by frame by ffmpeg and compared with the page's colours turned
// as the ranges say, worked out here.
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "cli_test.h"
#include "files/pnm.h"
#include "process/peers.h"

namespace clitest {
namespace {

using ilbmtest::Bytes;
using ilbmtest::Rgb;

struct Range {
    int16_t rate;     // 16384: 60 steps a second
    uint16_t flags;   // 1 active, 2 reverse
    uint8_t low, high;
};

Bytes Crng(const Range &r) {
    return {0, 0, uint8_t(uint16_t(r.rate) >> 8), uint8_t(r.rate), uint8_t(r.flags >> 8),
            uint8_t(r.flags), r.low, r.high};
}

std::vector<Rgb> Colours(int count) {
    std::vector<Rgb> c;
    for (int i = 0; i < count; ++i) c.push_back({uint8_t(i * 29), uint8_t(255 - i * 13), uint8_t(i * 7)});
    return c;
}

// A page of colour numbers (x + y) % colours with the given ranges (ham:
// those numbers are HAM codes of 6 planes, over 16 colours).
Bytes CyclingPage(int width, int height, int planes, const std::vector<Range> &ranges,
                  bool ham = false) {
    const int colours = 1 << planes;
    ilbmtest::Page page = ilbmtest::PageOf(width, height, planes, 1,
                                            [&](int x, int y) { return uint32_t((x + y) % colours); });
    page.cmap = Colours(ham ? 16 : colours);
    if (ham) page.camg = 0x800;
    for (const Range &r : ranges) page.chunksAfterBmhd.push_back(ilbmtest::Chunk("CRNG", Crng(r)));
    return ilbmtest::PageForm(page);
}

bool Turns(const Range &r) { return (r.flags & 1) && r.rate > 0 && r.high > r.low; }

// The picture with each range i turned turns[i] steps: forward, register r
// of low .. high shows what register r - 1 showed (high's colour goes to
// low); reverse the other way.
ilbmtest::Image Turned(int width, int height, int planes, const std::vector<Range> &ranges,
                       const std::vector<int64_t> &turns) {
    const int colours = 1 << planes;
    std::vector<Rgb> palette = Colours(colours);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const Range &r = ranges[i];
        if (!Turns(r)) continue;
        const int n = r.high - r.low + 1;
        const int k = int(turns[i] % n);
        const std::vector<Rgb> before = palette;
        for (int reg = r.low; reg <= r.high; ++reg) {
            const int from = (r.flags & 2) ? (reg - r.low + k) % n : ((reg - r.low - k) % n + n) % n;
            palette[size_t(reg)] = before[size_t(r.low + from)];
        }
    }
    ilbmtest::Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = palette[size_t((x + y) % colours)];
            image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
        }
    return image;
}

// One frame of a period: the steps each range has turned, and how long it
// shows (num / den seconds, reduced).
struct Frame {
    std::vector<int64_t> turns;
    std::pair<int, int> delay;
};

// One whole period of the ranges, each stepping at its own rate (a step
// lasts 16384 / (60 x rate) s), cut into frames at every moment some range
// steps. Reckoned in units of 4096 / (15 x R) s, R the product of the
// rates, in which range i steps every R / rate_i units.
std::vector<Frame> Period(const std::vector<Range> &ranges) {
    int64_t product = 1, period = 1;
    for (const Range &r : ranges)
        if (Turns(r)) product *= r.rate;
    std::set<int64_t> moments;
    for (const Range &r : ranges)
        if (Turns(r)) period = std::lcm(period, (r.high - r.low + 1) * (product / r.rate));
    for (const Range &r : ranges)
        if (Turns(r))
            for (int64_t t = 0; t < period; t += product / r.rate) moments.insert(t);
    moments.insert(period);
    std::vector<Frame> frames;
    for (auto at = moments.begin(); std::next(at) != moments.end(); ++at) {
        Frame f;
        for (const Range &r : ranges) f.turns.push_back(Turns(r) ? *at / (product / r.rate) : 0);
        const int64_t num = (*std::next(at) - *at) * 4096, den = 15 * product;
        const int64_t g = std::gcd(num, den);
        f.delay = {int(num / g), int(den / g)};
        frames.push_back(f);
    }
    return frames;
}

uint32_t Big32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// What the animation's chunks say: frames and plays (acTL), each frame's
// delay (fcTL), and whether the sequence numbers run 0, 1, 2 ...
struct Animation {
    uint32_t frames = 0, plays = 0;
    std::vector<std::pair<int, int>> delays;
    bool sequenceInOrder = true;
};

Animation ReadAnimation(const Bytes &png) {
    Animation a;
    uint32_t next = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Big32(png, at);
        const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
        const size_t data = at + 8;
        if (type == "acTL") {
            a.frames = Big32(png, data);
            a.plays = Big32(png, data + 4);
        } else if (type == "fcTL" || type == "fdAT") {
            a.sequenceInOrder = a.sequenceInOrder && Big32(png, data) == next++;
            if (type == "fcTL")
                a.delays.push_back({png[data + 20] << 8 | png[data + 21], png[data + 22] << 8 | png[data + 23]});
        }
        at = data + length + 4;
    }
    return a;
}

class CycleTest : public CliTest {};

TEST_F(CycleTest, FramesShowEachRangeTurnedAtItsOwnRate) {
    struct Case {
        const char *name;
        std::vector<Range> ranges;
        size_t frames;
    };
    const std::vector<Case> cases = {
        // 4 registers forward and 3 in reverse: back together after 12
        // steps, a step every 1/60 s.
        {"one rate", {{16384, 1, 1, 4}, {16384, 3, 5, 7}, {16384, 0, 0, 7}}, 12},
        // 60 and 45 steps a second: steps at 0, 3, 4, 6, 8 and 9 of 12
        // ticks of 1/180 s.
        {"two rates", {{16384, 1, 1, 4}, {12288, 3, 5, 7}}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Frame> period = Period(c.ranges);
        ASSERT_EQ(period.size(), c.frames);
        const std::string in = dir_.Put("cycle.iff", CyclingPage(13, 5, 3, c.ranges));
        const std::string out = dir_.File("cycle.png");
        const RunResult run = RunIlbm({"decode", "--cycle", in, out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const Animation animation = ReadAnimation(testproc::ReadFile(out));
        EXPECT_EQ(animation.frames, period.size());
        EXPECT_EQ(animation.plays, 0u);
        EXPECT_TRUE(animation.sequenceInOrder);
        ASSERT_EQ(animation.delays.size(), period.size());
        for (size_t k = 0; k < period.size(); ++k)
            EXPECT_EQ(animation.delays[k], period[k].delay) << "frame " << k;

        if (!testproc::HaveFfmpeg()) return testproc::ReportMissing("ffmpeg");
        const std::string prefix = std::string(c.name == cases[0].name ? "one" : "two") + "-frame";
        const RunResult split = testproc::Run({"ffmpeg", "-v", "error", "-i", out, "-vsync", "0",
                                               "-f", "image2", dir_.File(prefix + "%d.ppm")});
        ASSERT_EQ(split.status, 0) << split.err;
        for (size_t k = 0; k < period.size(); ++k) {
            const std::string name = prefix + std::to_string(k + 1) + ".ppm";
            std::string why;
            const auto frame = ilbmtest::ParsePnm(testproc::ReadFile(dir_.File(name)), &why);
            ASSERT_TRUE(frame) << name << ": " << why;
            EXPECT_EQ(ilbmtest::Difference(Turned(13, 5, 3, c.ranges, period[k].turns), *frame), "")
                << "frame " << k;
        }
        EXPECT_FALSE(testproc::Exists(dir_.File(prefix + std::to_string(period.size() + 1) + ".ppm")));
    }
}

TEST_F(CycleTest, PagesInDirectColourKeepEachFramesDelay) {
    const std::vector<Range> ranges = {{16384, 1, 1, 4}, {12288, 3, 5, 7}};
    const std::vector<Frame> period = Period(ranges);
    const std::string in = dir_.Put("ham.iff", CyclingPage(13, 5, 6, ranges, true));
    const std::string out = dir_.File("ham.png");
    const RunResult run = RunIlbm({"decode", "--cycle", in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes png = testproc::ReadFile(out);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 2) << "an RGB picture";  // IHDR colour type
    const Animation animation = ReadAnimation(png);
    EXPECT_EQ(animation.frames, period.size());
    ASSERT_EQ(animation.delays.size(), period.size());
    for (size_t k = 0; k < period.size(); ++k)
        EXPECT_EQ(animation.delays[k], period[k].delay) << "frame " << k;
}

TEST_F(CycleTest, LongPeriodsAreCutWithAWarning) {
    struct Case {
        const char *name;
        int planes;
        std::vector<Range> ranges;
        uint32_t frames;
        std::pair<int, int> delay;
    };
    const std::vector<Case> cases = {
        // 251 and 241 registers: 60491 steps, cut at 3600 frames.
        {"too many steps", 8, {{16384, 1, 0, 250}, {16384, 1, 5, 245}}, 3600, {1, 60}},
        // A step of 273 s: one frame within five minutes.
        {"too long", 1, {{1, 1, 0, 1}}, 1, {4096, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir_.Put("long.iff", CyclingPage(4, 2, c.planes, c.ranges));
        const std::string out = dir_.File("long.png");
        const RunResult run = RunIlbm({"decode", "--cycle", in, out});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        const Animation animation = ReadAnimation(testproc::ReadFile(out));
        EXPECT_EQ(animation.frames, c.frames);
        ASSERT_EQ(animation.delays.size(), c.frames);
        EXPECT_EQ(animation.delays[0], c.delay);
    }
}

TEST_F(CycleTest, PagesWithoutCyclingAndOtherOutputsAreRefused) {
    const std::string still = dir_.Put("still.iff", CyclingPage(4, 2, 2, {{16384, 0, 0, 3}}));
    const std::string turning = dir_.Put("turning.iff", CyclingPage(4, 2, 2, {{16384, 1, 0, 3}}));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    const std::vector<Case> cases = {
        {{"decode", "--cycle", still, dir_.File("a.png")}, 1, "no colour cycling range that turns"},
        {{"decode", "--cycle", turning, dir_.File("a.ppm")}, 2, "animated PNG"},
        {{"decode", "--cycle", "--all", turning, dir_.File("a.png")}, 2, "--all"},
        {{"decode", "--cycle", "--page", "2", turning, dir_.File("a.png")}, 1, "page"},
    };
    for (const Case &c : cases) {
        const RunResult run = RunIlbm(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(testproc::Exists(dir_.File("a.png")));
    }
}

TEST_F(CycleTest, AFullDiskLeavesNoAnimation) {
    const std::string in = dir_.Put("cycle.iff", CyclingPage(64, 64, 4, {{16384, 1, 0, 15}}));
    const std::string out = dir_.File("cycle.png");
    testproc::RunOptions limited;
    limited.fileSizeLimit = 2000;
    const RunResult run = RunIlbm({"decode", "--cycle", in, out}, limited);
    if (run.limitFailed) GTEST_SKIP() << "the file-size limit could not be set";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("FLT_ERR_WRITE"), std::string::npos) << run.err;
    EXPECT_FALSE(testproc::Exists(out));
}

}  // namespace
}  // namespace clitest
