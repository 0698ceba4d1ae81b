// options.cpp - reading a command's arguments.
#include "options.h"

#include <charconv>

#include "messages.h"

namespace ilbmcli {

std::optional<int32_t> ParseInt32(const std::string &text) {
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // from_chars takes a '-' but no '+': allow one sign of either kind.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    if (first == last) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc{} || end != last) return std::nullopt;
    return value;
}

std::optional<PageArg> ParsePageArg(const std::string &text) {
    if (text == "last") return PageArg{0, true};
    const std::optional<int32_t> number = ParseInt32(text);
    if (!number) return std::nullopt;
    return PageArg{*number, false};
}

std::string PageArgText(const PageArg &page) {
    return page.last ? std::string("last") : std::to_string(page.number);
}

std::string PageCountWords(uint32_t count) {
    return "the file has " + CountOf(count, "page", "pages");
}

std::optional<int32_t> PickPage(const PageArg &arg, uint32_t count, bool orNext,
                                std::string *sentence) {
    const int64_t highest = int64_t(count) + (orNext ? 1 : 0);
    if (arg.last && count > 0) return int32_t(count);
    if (!arg.last && arg.number >= 1 && arg.number <= highest) return arg.number;
    *sentence = "there is no page " + PageArgText(arg) + " (" + PageCountWords(count) + ")";
    return std::nullopt;
}

bool OptionValue(const std::vector<std::string> &args, size_t *i, const std::string &name,
                 std::string *value, bool *matched, std::string *error) {
    const std::string &arg = args[*i];
    *matched = false;
    if (arg == name) {
        *matched = true;
        if (*i + 1 == args.size()) {
            *error = name + " needs a value";
            return false;
        }
        *value = args[++*i];
        return true;
    }
    if (arg.rfind(name + "=", 0) == 0) {
        *matched = true;
        *value = arg.substr(name.size() + 1);
    }
    return true;
}

bool ParseArgs(const std::vector<std::string> &args, OptionSet allowed, ParsedArgs *out,
               std::string *error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out->positional.push_back(arg);
            continue;
        }
        std::string value;
        bool matched = false;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            out->help = true;
        } else if (allowed.json && arg == "--json") {
            out->json = true;
        } else if (allowed.decode && arg == "--all") {
            out->all = true;
        } else if (allowed.decode && arg == "--raw-palette") {
            out->rawPalette = true;
        } else if (allowed.decode && arg == "--opaque") {
            out->opaque = true;
        } else if (allowed.decode && (arg == "--format" || arg.rfind("--format=", 0) == 0)) {
            if (!OptionValue(args, &i, "--format", &value, &matched, error)) return false;
            if (value != "png" && value != "ppm") {
                *error = "--format takes png or ppm, not '" + value + "'";
                return false;
            }
            out->format = value;
        } else if (allowed.decode && (arg == "--png-level" || arg.rfind("--png-level=", 0) == 0)) {
            if (!OptionValue(args, &i, "--png-level", &value, &matched, error)) return false;
            const std::optional<int32_t> level = ParseInt32(value);
            if (!level || *level < 0 || *level > 9) {
                *error = "--png-level takes a zlib level from 0 to 9, not '" + value + "'";
                return false;
            }
            out->pngLevel = *level;
        } else if (allowed.decode && (arg == "--out-dir" || arg.rfind("--out-dir=", 0) == 0)) {
            if (!OptionValue(args, &i, "--out-dir", &value, &matched, error)) return false;
            if (value.empty()) {
                *error = "--out-dir needs a folder";
                return false;
            }
            out->outDir = value;
            out->outDirGiven = true;
        } else if (allowed.decode && (arg.rfind("-j", 0) == 0 || arg == "--jobs" ||
                                      arg.rfind("--jobs=", 0) == 0)) {
            if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
                value = arg.substr(2);
            } else if (!OptionValue(args, &i, arg == "-j" ? "-j" : "--jobs", &value, &matched,
                                    error)) {
                return false;
            }
            const std::optional<int32_t> jobs = ParseInt32(value);
            if (!jobs || *jobs < 1 || *jobs > 1024) {
                *error = "-j takes a number of files to decode at a time, 1 to 1024, not '" +
                         value + "'";
                return false;
            }
            out->jobs = *jobs;
        } else if (allowed.page && (arg == "--page" || arg.rfind("--page=", 0) == 0)) {
            if (!OptionValue(args, &i, "--page", &value, &matched, error)) return false;
            if (out->pageGiven) {
                *error = "--page is given more than once";
                return false;
            }
            const std::optional<PageArg> page = ParsePageArg(value);
            if (!page) {
                *error = "--page takes a page number (1, 2, ...) or 'last', not '" + value + "'";
                return false;
            }
            out->page = *page;
            out->pageGiven = true;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    return true;
}

}  // namespace ilbmcli
