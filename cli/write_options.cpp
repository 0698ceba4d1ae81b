// write_options.cpp - reading the arguments of encode and delete.
#include "write_options.h"

#include <optional>

namespace ilbmcli {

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
        if (arg == "--uncompressed" || arg == "--multi" || arg == "--force" ||
            arg == "--flatten") {
            (arg == "--uncompressed" ? out->uncompressed
             : arg == "--multi"      ? out->multi
             : arg == "--flatten"    ? out->flatten
                                     : out->force) = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (!OptionValue(args, &i, "--format", &value, &matched, error)) return false;
        if (matched) {
            if (value != "iff") {
                *error = "encode writes ILBM files only: --format takes iff, not '" + value + "'";
                return false;
            }
            continue;
        }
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
            const std::optional<PageArg> page = ParsePageArg(value);
            if (!page) {
                *error = std::string(name) + " takes a page number (1, 2, ...) or 'last', not '" +
                         value + "'";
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
