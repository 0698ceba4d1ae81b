// commands.cpp - the table of commands and the usage built from it.
#include "command.h"

namespace ilbmcli {

const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        {"info", "FILE [--page N] [--json]",
         "describe one page: size, bits per pixel, compression, page count", RunInfo},
        {"decode", "FILE OUT.png|OUT.ppm [--page N]",
         "decode one page to a PNG or binary PPM picture, chosen by OUT's extension", RunDecode},
        {"encode", "IN OUT [--bits N] [--uncompressed] [--multi] [--insert N | --replace N]",
         "encode a PNG or PPM/PGM picture as a page; --multi adds it to a container",
         RunEncode},
        {"pages", "FILE [--json]", "list every page: size, bits per pixel, compression",
         RunPages},
        {"delete", "FILE N", "remove page N from a multi-page file", RunDelete},
    };
    return commands;
}

const Command *FindCommand(const std::string &name) {
    for (const Command &command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

std::string UsageText() {
    std::string text = "usage: ilbm --help\n";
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
    text +=
        "\noptions:\n"
        "  --page N  the page to use, counted from 1; 0 is the first page, and a\n"
        "            negative number or one beyond the last page is the last page\n"
        "  --json    print the description as one JSON object\n"
        "\nexit status: 0 done, 1 a file was refused or could not be written,\n"
        "2 the command line was wrong\n";
    return text;
}

}  // namespace ilbmcli
