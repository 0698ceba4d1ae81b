// options.cpp - reading a command's arguments.
#include "options.h"

#include <charconv>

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

bool ParseArgs(const std::vector<std::string> &args, OptionSet allowed, ParsedArgs *out,
               std::string *error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out->positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            out->help = true;
        } else if (allowed.json && arg == "--json") {
            out->json = true;
        } else if (allowed.page && (arg == "--page" || arg.rfind("--page=", 0) == 0)) {
            std::string value;
            if (arg == "--page") {
                if (i + 1 == args.size()) {
                    *error = "--page needs a page number";
                    return false;
                }
                value = args[++i];
            } else {
                value = arg.substr(7);
            }
            if (out->pageGiven) {
                *error = "--page is given more than once";
                return false;
            }
            const std::optional<int32_t> page = ParseInt32(value);
            if (!page) {
                *error = "--page takes a whole number from -2147483648 to 2147483647, not '" +
                         value + "'";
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
