// pnm.cpp - PPM and PGM files of the tests' pictures.
#include "files/pnm.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>

namespace ilbmtest {

std::optional<Image> ParsePnm(const std::vector<uint8_t> &data, std::string *why) {
    auto fail = [&](const std::string &reason) -> std::optional<Image> {
        if (why) *why = reason;
        return std::nullopt;
    };
    size_t pos = 0;
    auto skipSpaceAndComments = [&] {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(data[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&](long &value) {
        skipSpaceAndComments();
        if (pos >= data.size() || !std::isdigit(data[pos])) return false;
        value = 0;
        while (pos < data.size() && std::isdigit(data[pos])) {
            value = value * 10 + (data[pos++] - '0');
            if (value > 1000000) return false;
        }
        return true;
    };
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '6' && data[1] != '5'))
        return fail("not a binary PPM or PGM");
    const bool grey = data[1] == '5';
    pos = 2;
    long w = 0, h = 0, maxval = 0;
    if (!number(w) || !number(h) || !number(maxval)) return fail("bad PNM header");
    if (maxval < 1 || maxval > 65535) return fail("bad maxval " + std::to_string(maxval));
    if (pos >= data.size() || !std::isspace(data[pos])) return fail("no space after maxval");
    ++pos;
    const size_t channels = grey ? 1 : 3;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    const size_t need = size_t(w) * size_t(h) * channels * sampleBytes;
    if (data.size() - pos < need) return fail("PNM raster cut short");

    Image image;
    image.width = int(w);
    image.height = int(h);
    image.maxval = int(maxval);
    image.grey = grey;
    image.rgb.resize(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h) * channels; ++i) {
        unsigned v = data[pos + i * sampleBytes];
        if (sampleBytes == 2) v = (v << 8) | data[pos + i * sampleBytes + 1];
        const uint8_t s =
            uint8_t(maxval == 255 ? v : (v * 255u + unsigned(maxval) / 2) / unsigned(maxval));
        if (grey) {
            image.rgb[3 * i] = image.rgb[3 * i + 1] = image.rgb[3 * i + 2] = s;
        } else {
            image.rgb[i] = s;
        }
    }
    return image;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::optional<Image> ReadPnm(const std::string &path, std::string *why) {
    std::optional<Image> image = ParsePnm(ReadFileBytes(path), why);
    if (!image && why != nullptr) *why = path + ": " + *why;
    return image;
}

std::optional<Image> ReadStrictPpm(const std::string &path, std::string *why) {
    const auto fail = [&](const std::string &reason) -> std::optional<Image> {
        if (why != nullptr) *why = path + ": " + reason;
        return std::nullopt;
    };
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::string parseWhy;
    std::optional<Image> image = ParsePnm(bytes, &parseWhy);
    if (!image) return fail(parseWhy);
    if (image->grey || image->maxval != 255) {
        return fail(std::string(image->grey ? "a PGM" : "a PPM") + " of maxval " +
                    std::to_string(image->maxval) + ", not a PPM of maxval 255");
    }
    const std::string header = "P6\n" + std::to_string(image->width) + " " +
                               std::to_string(image->height) + "\n255\n";
    if (bytes.size() < header.size() || !std::equal(header.begin(), header.end(), bytes.begin()))
        return fail("does not begin with a P6 header of three lines");
    if (bytes.size() != header.size() + image->rgb.size())
        return fail(std::to_string(bytes.size() - header.size() - image->rgb.size()) +
                    " bytes after the samples");
    return image;
}

std::vector<uint8_t> PnmBytes(const Image &image, bool grey, bool plain, int maxval) {
    const char kind = grey ? (plain ? '2' : '5') : (plain ? '3' : '6');
    std::string header = std::string("P") + kind + "\n# made by a test\n" +
                         std::to_string(image.width) + " " + std::to_string(image.height) +
                         "\n" + std::to_string(maxval) + "\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    const size_t step = grey ? 3 : 1;
    for (size_t i = 0; i < image.rgb.size(); i += step) {
        const unsigned value = image.rgb[i];
        if (plain) {
            const std::string text = std::to_string(value) + ((i / step) % 7 == 6 ? "\n" : " ");
            out.insert(out.end(), text.begin(), text.end());
        } else if (maxval > 255) {
            out.push_back(uint8_t(value >> 8));
            out.push_back(uint8_t(value));
        } else {
            out.push_back(uint8_t(value));
        }
    }
    return out;
}

std::string Difference(const Image &expected, const Image &actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    }
    if (expected.rgb.size() != actual.rgb.size()) return "different number of samples";
    size_t differing = 0, first = 0;
    for (size_t p = 0; 3 * p + 2 < expected.rgb.size(); ++p) {
        const uint8_t *e = &expected.rgb[3 * p], *a = &actual.rgb[3 * p];
        if (e[0] != a[0] || e[1] != a[1] || e[2] != a[2]) {
            if (differing++ == 0) first = p;
        }
    }
    if (differing == 0) return "";
    const auto colour = [](const Image &image, size_t p) {
        std::string text = "(";
        text += std::to_string(image.rgb[3 * p]) + "," + std::to_string(image.rgb[3 * p + 1]) +
                "," + std::to_string(image.rgb[3 * p + 2]) + ")";
        return text;
    };
    const size_t width = expected.width > 0 ? size_t(expected.width) : 1;
    return std::to_string(differing) + " pixels differ; the first at x=" +
           std::to_string(first % width) + " y=" + std::to_string(first / width) + " is " +
           colour(actual, first) + ", expected " + colour(expected, first);
}

}  // namespace ilbmtest
