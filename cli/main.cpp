// main.cpp - `ilbm`, the command-line host of the ILBM filter: looks up the
// command in the table of commands and runs it.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands/command.h"
#include "messages.h"

int main(int argc, char **argv) {
    using namespace ilbmcli;
    try {
        if (argc < 2) return UsageError("no command given");
        const std::string name = argv[1];
        if (name == "--version") return PrintOutput("ilbm " ILBM_VERSION "\n");
        if (name == "--help" || name == "-h" || (name == "help" && argc == 2))
            return PrintOutput(UsageText());
        if (name == "help") {
            const Command *command = argc == 3 ? FindCommand(argv[2]) : nullptr;
            if (argc > 3) return UsageError("help takes one COMMAND");
            if (command == nullptr)
                return UsageError(std::string("there is no command '") + argv[2] + "'");
            return PrintOutput(CommandUsage(*command));
        }
        const Command *command = FindCommand(name);
        if (command == nullptr) return UsageError("unknown command '" + name + "'");
        return command->run(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::bad_alloc &) {
        std::fputs("ilbm: there is not enough memory\n", stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ilbm: %s\n", e.what());
    }
    return kExitFailure;
}
