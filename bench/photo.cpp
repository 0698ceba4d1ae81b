// The photo-like scene and its quantisation.
#include "photo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bench {
namespace {

uint32_t Hash2(int32_t x, int32_t y, uint32_t salt) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Smooth noise in 0 .. 1: random values at the corners of a unit lattice,
// blended with a smooth step.
float ValueNoise(float u, float v, uint32_t salt) {
    const float fu = std::floor(u), fv = std::floor(v);
    const int32_t iu = int32_t(fu), iv = int32_t(fv);
    float a = u - fu, b = v - fv;
    a = a * a * (3 - 2 * a);
    b = b * b * (3 - 2 * b);
    const auto corner = [&](int32_t du, int32_t dv) {
        return float(Hash2(iu + du, iv + dv, salt) & 0xFFFF) / 65535.0f;
    };
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * a;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * a;
    return top + (bottom - top) * b;
}

// Four octaves of it, in 0 .. 1.
float Fractal(float u, float v, uint32_t salt) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += weight * ValueNoise(u, v, salt + uint32_t(octave));
        total += weight;
        u *= 2.03f;
        v *= 2.03f;
        weight *= 0.5f;
    }
    return sum / total;
}

struct Colour {
    float r, g, b;
};

Colour Mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(Colour a, float s) { return {a.r * s, a.g * s, a.b * s}; }

struct Sphere {
    float u, v, radius;
    Colour colour;
};

constexpr Sphere kSpheres[] = {
    {0.26f, 0.66f, 0.13f, {200, 60, 40}},
    {0.56f, 0.74f, 0.08f, {60, 120, 210}},
    {0.84f, 0.69f, 0.11f, {230, 200, 70}},
};

float Horizon(float u) { return 0.57f + 0.025f * std::sin(u * 9.4f) + 0.015f * std::sin(u * 23.0f); }

Colour SceneColour(float u, float v) {
    // Shaded spheres, lit from the upper left.
    for (const Sphere &s : kSpheres) {
        const float dx = (u - s.u) / s.radius, dy = (v - s.v) / s.radius;
        const float d2 = dx * dx + dy * dy;
        if (d2 >= 1) continue;
        const float nz = std::sqrt(1 - d2);
        const float lambert = std::max(0.0f, -0.5f * dx - 0.55f * dy + 0.67f * nz);
        const float highlight = std::pow(std::max(0.0f, -0.3f * dx - 0.35f * dy + 0.89f * nz), 24.0f);
        const Colour lit = Scale(s.colour, 0.18f + 0.82f * lambert);
        return Mix(lit, {255, 255, 255}, highlight * 0.8f);
    }
    const float horizon = Horizon(u);
    // A tower with lit windows.
    if (u > 0.05f && u < 0.14f && v > 0.30f && v < horizon + 0.04f) {
        const float shade = 0.55f + 0.45f * (u - 0.05f) / 0.09f;
        const int column = int((u - 0.05f) * 200), row = int((v - 0.30f) * 120);
        const bool window = column % 3 == 1 && row % 3 == 1 && Hash2(column, row, 7) % 3 != 0;
        return window ? Colour{250, 220, 140} : Scale({150, 140, 130}, shade);
    }
    if (v < horizon) {
        const float t = std::pow(v / horizon, 1.4f);
        Colour sky = Mix({28, 62, 150}, {240, 178, 122}, t);
        const float du = u - 0.70f, dv = (v - 0.20f) * 1.0f;
        const float d = std::sqrt(du * du + dv * dv);
        if (d < 0.045f) return {255, 244, 210};
        sky = Mix(sky, {255, 210, 140}, std::min(1.0f, 0.6f * std::exp(-d * 9.0f)));
        const float cloud = Fractal(u * 7.0f, v * 18.0f, 11);
        if (cloud > 0.55f) sky = Mix(sky, {245, 240, 238}, std::min(1.0f, (cloud - 0.55f) * 4.0f));
        return sky;
    }
    // Ground, its texture finer towards the horizon.
    const float depth = (v - horizon) / (1 - horizon);
    const float scale = 6.0f / (0.12f + depth);
    const float texture = Fractal(u * scale * 4.0f, (v - horizon) * scale * 9.0f, 3);
    const float patch = Fractal(u * 3.0f, v * 5.0f, 5);
    Colour ground = Mix({56, 104, 38}, {128, 96, 54}, std::clamp(patch * 1.6f - 0.4f, 0.0f, 1.0f));
    ground = Scale(ground, (0.55f + 0.45f * depth) * (0.7f + 0.6f * texture));
    return ground;
}

uint8_t ToByte(float value, int noise) {
    return uint8_t(std::clamp(int(std::lround(value)) + noise, 0, 255));
}

// A box of sample colours for median cut.
struct Box {
    size_t begin, end;
};

}  // namespace

Rgb8 SceneAt(int x, int y, int width, int height) {
    const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
    const Colour c = SceneColour(u, v);
    const uint32_t h = Hash2(x, y, 1);
    return {ToByte(c.r, int(h % 5) - 2), ToByte(c.g, int(h / 5 % 5) - 2),
            ToByte(c.b, int(h / 25 % 5) - 2)};
}

ColourMap MapOfScene(int count, bool halfBrite) {
    // The sample: the scene drawn at 256 x 256.
    constexpr int kSide = 256;
    std::vector<Rgb8> sample;
    sample.reserve(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) sample.push_back(SceneAt(x, y, kSide, kSide));

    const int chosen = halfBrite ? 32 : count;
    std::vector<Box> boxes{{0, sample.size()}};
    const auto channel = [](const Rgb8 &c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; };
    const auto range = [&](const Box &box, int *axis) {
        int best = -1;
        for (int a = 0; a < 3; ++a) {
            uint8_t low = 255, high = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                low = std::min(low, channel(sample[i], a));
                high = std::max(high, channel(sample[i], a));
            }
            if (high - low > best) {
                best = high - low;
                *axis = a;
            }
        }
        return best;
    };
    while (int(boxes.size()) < chosen) {
        // The box with the most samples among those that can be cut.
        int pick = -1, axis = 0;
        size_t most = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            int a = 0;
            if (boxes[b].end - boxes[b].begin > most && range(boxes[b], &a) > 0) {
                most = boxes[b].end - boxes[b].begin;
                pick = int(b);
            }
        }
        if (pick < 0) break;
        Box &box = boxes[size_t(pick)];
        range(box, &axis);
        const size_t middle = box.begin + (box.end - box.begin) / 2;
        std::nth_element(sample.begin() + long(box.begin), sample.begin() + long(middle),
                         sample.begin() + long(box.end), [&](const Rgb8 &a, const Rgb8 &b) {
                             return channel(a, axis) < channel(b, axis);
                         });
        const Box upper{middle, box.end};
        box.end = middle;
        boxes.push_back(upper);
    }
    ColourMap map;
    for (const Box &box : boxes) {
        uint64_t sum[3] = {};
        for (size_t i = box.begin; i < box.end; ++i) {
            sum[0] += sample[i].r;
            sum[1] += sample[i].g;
            sum[2] += sample[i].b;
        }
        const uint64_t n = std::max<uint64_t>(1, box.end - box.begin);
        map.colours.push_back({uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)});
    }
    map.colours.resize(size_t(chosen), Rgb8{0, 0, 0});
    if (halfBrite)
        for (int i = 0; i < 32; ++i) {
            const Rgb8 c = map.colours[size_t(i)];
            map.colours.push_back({uint8_t(c.r >> 1), uint8_t(c.g >> 1), uint8_t(c.b >> 1)});
        }
    map.nearest.resize(size_t(1) << 18);
    for (int r = 0; r < 64; ++r)
        for (int g = 0; g < 64; ++g)
            for (int b = 0; b < 64; ++b) {
                const int cr = r * 4 + 2, cg = g * 4 + 2, cb = b * 4 + 2;
                int best = 0, bestDistance = 1 << 30;
                for (size_t i = 0; i < map.colours.size(); ++i) {
                    const Rgb8 &c = map.colours[i];
                    const int d = (c.r - cr) * (c.r - cr) + (c.g - cg) * (c.g - cg) +
                                  (c.b - cb) * (c.b - cb);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = int(i);
                    }
                }
                map.nearest[size_t(r) << 12 | size_t(g) << 6 | size_t(b)] = uint8_t(best);
            }
    return map;
}

PhotoRows::PhotoRows(const PhotoKind &kind, int width, int height)
    : kind_(kind), width_(width), height_(height) {
    if (kind.planes == 24) return;
    const int colours = kind.ham ? 1 << (kind.planes - 2) : 1 << std::min(kind.planes, 8);
    map_ = MapOfScene(kind.halfBrite ? 64 : colours, kind.halfBrite);
}

void PhotoRows::Row(int y, uint32_t *values) const {
    if (kind_.planes == 24) {
        for (int x = 0; x < width_; ++x) {
            const Rgb8 c = SceneAt(x, y, width_, height_);
            values[x] = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
        }
        return;
    }
    if (!kind_.ham) {
        for (int x = 0; x < width_; ++x) values[x] = map_.NearestOf(SceneAt(x, y, width_, height_));
        return;
    }
    // Greedy HAM: the left pixel's colour as the display computes it, and
    // for each pixel the code whose colour comes closest to the scene's.
    const int dataBits = kind_.planes - 2;
    const int low = 1 << (8 - dataBits);
    std::array<int, 3> left = {0, 0, 0};
    for (int x = 0; x < width_; ++x) {
        const Rgb8 want8 = SceneAt(x, y, width_, height_);
        const std::array<int, 3> want = {want8.r, want8.g, want8.b};
        const auto error = [&](const std::array<int, 3> &c) {
            int e = 0;
            for (int i = 0; i < 3; ++i) e += (c[i] - want[i]) * (c[i] - want[i]);
            return e;
        };
        const uint8_t entry = map_.NearestOf(want8);
        const Rgb8 &set = map_.colours[entry];
        std::array<int, 3> best = {set.r, set.g, set.b};
        uint32_t code = entry;
        int bestError = error(best);
        // Control 1 modifies blue, 2 red, 3 green.
        constexpr int kComponent[4] = {0, 2, 0, 1};
        for (uint32_t control = 1; control <= 3; ++control) {
            const int c = kComponent[control];
            const int data = want[size_t(c)] >> (8 - dataBits);
            std::array<int, 3> made = left;
            made[size_t(c)] = data * low + left[size_t(c)] % low;
            const int e = error(made);
            if (e < bestError) {
                bestError = e;
                best = made;
                code = control << dataBits | uint32_t(data);
            }
        }
        values[x] = code;
        left = best;
    }
}

}  // namespace bench
