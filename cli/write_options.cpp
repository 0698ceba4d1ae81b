// write_options.cpp - reading the arguments of encode and delete.
#include "write_options.h"

#include <optional>

#include "options.h"

namespace ilbmcli {
namespace {

// "--name N" or "--name=N": *matched tells whether args[*i] is the option,
// *value holds its value; *i moves past a value given as its own argument.
bool OptionValue(const std::vector<std::string> &args, size_t *i, const std::string &name,
                 std::string *value, bool *matched, std::string *error) {
    const std::string &arg = args[*i];
    *matched = false;
    if (arg == name) {
        *matched = true;
        if (*i + 1 == args.size()) {
            *error = name + " needs a number";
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

}  // namespace

bool ParseWriteArgs(const std::vector<std::string> &args, WriteOptionSet allowed,
                    WriteArgs *out, std::string *error) {
    bool optionsEnded = false;
    bool bitsGiven = false;
    bool placementGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool looksLikeOption = arg.size() >= 2 && arg[0] == '-';
        if (optionsEnded || !looksLikeOption ||
            (!allowed.encode && arg != "--" && arg != "--help" && arg != "-h" &&
             ParseInt32(arg))) {
            out->positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out->help = true;
            continue;
        }
        if (!allowed.encode) {
            *error = "unknown option '" + arg + "'";
            return false;
        }
        if (arg == "--uncompressed") {
            out->uncompressed = true;
            continue;
        }
        if (arg == "--multi") {
            out->multi = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (!OptionValue(args, &i, "--bits", &value, &matched, error)) return false;
        if (matched) {
            const std::optional<int32_t> bits = ParseInt32(value);
            if (!bits || !((*bits >= 1 && *bits <= 8) || *bits == 24)) {
                *error = "--bits takes 1 to 8 or 24, not '" + value + "'";
                return false;
            }
            if (bitsGiven) {
                *error = "--bits is given more than once";
                return false;
            }
            bitsGiven = true;
            out->bits = *bits;
            continue;
        }
        for (const auto &[name, kind] : {std::pair{"--insert", Placement::kInsert},
                                         std::pair{"--replace", Placement::kReplace}}) {
            if (!OptionValue(args, &i, name, &value, &matched, error)) return false;
            if (!matched) continue;
            const std::optional<int32_t> page = ParseInt32(value);
            if (!page) {
                *error = std::string(name) +
                         " takes a page number from -2147483648 to 2147483647, not '" + value +
                         "'";
                return false;
            }
            if (placementGiven) {
                *error = "only one --insert or --replace may be given";
                return false;
            }
            placementGiven = true;
            out->placement = kind;
            out->page = *page;
            break;
        }
        if (matched) continue;
        *error = "unknown option '" + arg + "'";
        return false;
    }
    if (placementGiven && !out->multi) {
        *error = std::string(out->placement == Placement::kInsert ? "--insert" : "--replace") +
                 " places a page in a multi-page file and needs --multi";
        return false;
    }
    return true;
}

}  // namespace ilbmcli
