// peer_support.cpp - PPM, JSON and decoding for the peer tests.
#include "peer/peer_support.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peer {

bool HaveNetpbm() {
    static const bool have = OnPath("ilbmtoppm") && OnPath("ppmtoilbm");
    return have;
}

// --- PNM ---------------------------------------------------------------------

std::optional<Image> ParsePnm(const Bytes &data, std::string *why) {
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
    image.rgb.resize(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h) * channels; ++i) {
        unsigned v = data[pos + i * sampleBytes];
        if (sampleBytes == 2) v = (v << 8) | data[pos + i * sampleBytes + 1];
        const uint8_t s = uint8_t(maxval == 255 ? v : (v * 255u + unsigned(maxval) / 2) / unsigned(maxval));
        if (grey) {
            image.rgb[3 * i] = image.rgb[3 * i + 1] = image.rgb[3 * i + 2] = s;
        } else {
            image.rgb[i] = s;
        }
    }
    return image;
}

Bytes WritePpm(const Image &image) {
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), image.rgb.begin(), image.rgb.end());
    return out;
}

std::string FirstDifference(const Image &ours, const Image &theirs) {
    if (ours.width != theirs.width || ours.height != theirs.height)
        return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " vs " +
               std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
    size_t differing = 0, first = SIZE_MAX;
    for (size_t i = 0; i + 2 < ours.rgb.size(); i += 3) {
        if (ours.rgb[i] != theirs.rgb[i] || ours.rgb[i + 1] != theirs.rgb[i + 1] ||
            ours.rgb[i + 2] != theirs.rgb[i + 2]) {
            if (first == SIZE_MAX) first = i / 3;
            ++differing;
        }
    }
    if (differing == 0) return "";
    auto rgb = [](const Image &im, size_t p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "(%u,%u,%u)", im.rgb[3 * p], im.rgb[3 * p + 1], im.rgb[3 * p + 2]);
        return std::string(buf);
    };
    const int w = ours.width > 0 ? ours.width : 1;
    return std::to_string(differing) + " pixels differ; first at x=" + std::to_string(int(first) % w) +
           " y=" + std::to_string(int(first) / w) + ": ours " + rgb(ours, first) + ", theirs " +
           rgb(theirs, first);
}

uint64_t PixelChecksum(const Image &image) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : image.rgb) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// --- JSON ----------------------------------------------------------------------

std::optional<std::map<std::string, std::string>> ParseFlatJson(const std::string &text,
                                                               std::string *why) {
    auto fail = [&](const std::string &reason) -> std::optional<std::map<std::string, std::string>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    size_t pos = 0;
    auto space = [&] {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    auto string = [&](std::string &out) {
        if (pos >= text.size() || text[pos] != '"') return false;
        ++pos;
        out.clear();
        while (pos < text.size() && text[pos] != '"') {
            char c = text[pos++];
            if (c == '\\') {
                if (pos >= text.size()) return false;
                const char e = text[pos++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    if (pos + 4 > text.size()) return false;
                    c = char(std::strtol(text.substr(pos, 4).c_str(), nullptr, 16));
                    pos += 4;
                    break;
                }
                default: c = e;
                }
            }
            out.push_back(c);
        }
        if (pos >= text.size()) return false;
        ++pos;
        return true;
    };
    std::map<std::string, std::string> fields;
    space();
    if (pos >= text.size() || text[pos] != '{') return fail("no '{'");
    ++pos;
    space();
    if (pos < text.size() && text[pos] == '}') return fields;
    for (;;) {
        space();
        std::string key, value;
        if (!string(key)) return fail("bad key");
        space();
        if (pos >= text.size() || text[pos] != ':') return fail("no ':' after " + key);
        ++pos;
        space();
        if (pos < text.size() && text[pos] == '"') {
            if (!string(value)) return fail("bad string value of " + key);
        } else {
            const size_t start = pos;
            while (pos < text.size() && text[pos] != ',' && text[pos] != '}' &&
                   !std::isspace(static_cast<unsigned char>(text[pos])))
                ++pos;
            value = text.substr(start, pos - start);
            if (value.empty()) return fail("empty value of " + key);
        }
        fields[key] = value;
        space();
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '}') break;
        return fail("expected ',' or '}' after " + key);
    }
    return fields;
}

long long InfoOutcome::Number(const std::string &key) const {
    auto it = fields.find(key);
    if (it == fields.end()) return LLONG_MIN;
    char *end = nullptr;
    const long long v = std::strtoll(it->second.c_str(), &end, 10);
    return (end && *end == '\0') ? v : LLONG_MIN;
}

std::string InfoOutcome::Text(const std::string &key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string("<absent>") : it->second;
}

InfoOutcome IlbmInfo(const std::string &file, std::optional<long long> page) {
    std::vector<std::string> args{"info", file, "--json"};
    if (page) {
        args.push_back("--page");
        args.push_back(std::to_string(*page));
    }
    InfoOutcome outcome;
    outcome.run = RunIlbm(args);
    if (outcome.run.status == 0) {
        if (auto fields = ParseFlatJson(outcome.run.out)) {
            outcome.fields = *fields;
            outcome.parsed = true;
        }
    }
    return outcome;
}

DecodeOutcome IlbmDecode(const ScratchDir &dir, const std::string &file,
                         std::optional<long long> page) {
    static int serial = 0;
    const std::string out = dir.File("ours-" + std::to_string(++serial) + ".ppm");
    std::vector<std::string> args{"decode", file, out};
    if (page) {
        args.push_back("--page");
        args.push_back(std::to_string(*page));
    }
    DecodeOutcome outcome;
    outcome.run = RunIlbm(args);
    if (outcome.run.status != 0) {
        outcome.why = "ilbm decode exited " + std::to_string(outcome.run.status) + ": " + outcome.run.err;
        return outcome;
    }
    outcome.image = ParsePnm(ReadFile(out), &outcome.why);
    return outcome;
}

DecodeOutcome NetpbmDecode(const ScratchDir &dir, const std::string &file) {
    static int serial = 0;
    const std::string out = dir.File("netpbm-" + std::to_string(++serial) + ".ppm");
    DecodeOutcome outcome;
    outcome.run = RunToFile({"ilbmtoppm", file}, out);
    if (outcome.run.status != 0) {
        outcome.why = "ilbmtoppm exited " + std::to_string(outcome.run.status) + ": " + outcome.run.err;
        return outcome;
    }
    outcome.image = ParsePnm(ReadFile(out), &outcome.why);
    return outcome;
}

std::string CodeTag(int code) {
    const char *name = "?";
    switch (code) {
    case -1: name = "FLT_ERR_NO_MEMORY"; break;
    case -3: name = "FLT_ERR_NO_WORK_BUFFER"; break;
    case -4: name = "FLT_ERR_SEEK"; break;
    case -7: name = "FLT_ERR_READ"; break;
    case -9: name = "FLT_ERR_FORMAT"; break;
    case -11: name = "FLT_ERR_RANGE"; break;
    case -15: name = "FLT_ERR_NO_DATA"; break;
    case -16: name = "FLT_ERR_NOT_SUPPORTED"; break;
    case -37: name = "FLT_ERR_DATA_OVERRUN"; break;
    case -144: name = "FLT_ERR_NO_PAGES"; break;
    }
    return std::string("(") + name + ", " + std::to_string(code) + ")";
}

}  // namespace peer
