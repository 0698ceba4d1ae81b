// peer_support.cpp - checksums, JSON and code names for the peer tests.
#include "peer/peer_support.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peer {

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
    case -310: name = "FLT_ERR_PAGE_NOT_FOUND"; break;
    }
    return std::string("(") + name + ", " + std::to_string(code) + ")";
}

}  // namespace peer
