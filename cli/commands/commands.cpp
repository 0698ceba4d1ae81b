// commands.cpp - the table of commands and the usage built from it.
#include "commands/command.h"

#include <cstdio>

#include "messages.h"

namespace ilbmcli {

const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        {"info", "FILE [--page N] [--json]",
         "describe one page: size, planes, colour map, display mode, pixel aspect, text",
         "  --page N        the page to describe: 1 to the page count, or 'last'\n"
         "  --json          print one JSON object\n",
         RunInfo},
        {"decode",
         "FILE OUT.png|OUT.ppm [--page N | --all] [--format png|ppm] [--raw-palette] [--opaque] "
         "[--png-level N]",
         "decode a page to a PNG or binary PPM picture, chosen by OUT's extension",
         "  --page N        the page to decode: 1 to the page count, or 'last'\n"
         "  --all           decode every page, numbered into OUT's name (album-1.png, ...)\n"
         "  --format F      png or ppm, where OUT's name does not say ('-')\n"
         "  --raw-palette   keep the colour map as stored (no extra-half-brite colours)\n"
         "  --opaque        mark no transparent colour in a PNG\n"
         "  --png-level N   compress a PNG with zlib level N (0 to 9, 9 the smallest\n"
         "                  files) instead of the settings chosen for speed\n",
         RunDecode},
        {"encode",
         "IN OUT [--bits N] [--uncompressed] [--force | --multi [--insert N | --replace N]]",
         "encode a PNG or PPM/PGM picture as a page; --multi adds it to a container",
         "  --bits N        encode with N planes (1 to 8, or 24); a picture with more\n"
         "                  colours than N bits hold is refused, never reduced\n"
         "  --uncompressed  store the rows without ByteRun1 compression\n"
         "  --force         without --multi: replace OUT even when it is a multi-page\n"
         "                  file or not an ILBM picture\n"
         "  --multi         add the page to the multi-page file OUT (created when\n"
         "                  missing), at its end unless --insert or --replace says\n"
         "  --insert N      with --multi: put the page before page N (the page count\n"
         "                  + 1 appends)\n"
         "  --replace N     with --multi: put the page in place of page N\n",
         RunEncode},
        {"pages", "FILE [--json]", "list every page: size, bits per pixel, compression",
         "  --json          print a JSON array of one object per page\n", RunPages},
        {"chunks", "FILE", "list every chunk with its offset, size and identifier", "",
         RunChunks},
        {"delete", "FILE N", "remove page N (1 to the page count, or 'last') of a multi-page file",
         "", RunDelete},
    };
    return commands;
}

const Command *FindCommand(const std::string &name) {
    for (const Command &command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

namespace {

const char *kCommonWords =
    "\n"    "exit status: 0 done, 1 a file was refused or could not be read or written,\n"
    "2 the command line was wrong\n";

}  // namespace

std::string UsageText() {
    std::string text = "usage: ilbm --help | --version | help COMMAND\n";
    for (const Command &command : Commands()) {
        text += "       ilbm ";
        text += command.name;
        text += ' ';
        text += command.synopsis;
        text += '\n';
    }
    text += "\ncommands:\n";
    for (const Command &command : Commands()) {
        std::string name = command.name;
        name.resize(8, ' ');
        text += "  " + name + command.summary + '\n';
    }
    text += "\n'ilbm help COMMAND' or 'ilbm COMMAND --help' shows its options.\n";
    return text + kCommonWords;
}

std::string CommandUsage(const Command &command) {
    std::string text = std::string("usage: ilbm ") + command.name + ' ' + command.synopsis +
                       "\n\n" + command.summary + '\n';
    if (*command.options != '\0') text += std::string("\noptions:\n") + command.options;
    return text + kCommonWords;
}

std::optional<int> StopBeforeWork(const char *name, bool help, size_t given, size_t count,
                                  const char *fewer, const char *more) {
    if (help) return PrintOutput(CommandUsage(*FindCommand(name)));
    if (given != count) return UsageError(given < count ? fewer : more);
    return std::nullopt;
}

int PrintOutput(const std::string &text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::perror("ilbm: standard output");
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace ilbmcli
