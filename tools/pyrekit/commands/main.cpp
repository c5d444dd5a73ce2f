// pyrekit: the command-line tool for archives, effects, content, previews, captures
// and long runs. Each command group lives in its own file and lists its commands;
// this file only dispatches on the first one or two words.
#include "Command.h"

#include <cstdio>
#include <cstring>

namespace pyrekit {

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "-h" || a == "--help") return true;
    return false;
}

namespace {

std::vector<Command> AllCommands() {
    std::vector<Command> all;
    using Group = const std::vector<Command>& (*)();
    for (Group group :
         {&ArchiveCommands, &FxCommands, &ContentCommands, &ImageCommands, &ShowCommands})
        for (const Command& c : group())
            all.push_back(c);
    return all;
}

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: pyrekit COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : AllCommands())
        std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
    std::fprintf(out, "\nRun 'pyrekit COMMAND --help' for a command's options.\n");
}

} // namespace
} // namespace pyrekit

int main(int argc, char** argv) {
    using namespace pyrekit;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        PrintOverview(stdout);
        return 0;
    }
    // Two-word commands ("fx simulate") take precedence over one-word ones.
    for (const Command& c : AllCommands()) {
        const std::string name = c.name;
        if (args.size() >= 2 && name == args[0] + " " + args[1])
            return c.run(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    for (const Command& c : AllCommands()) {
        if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    std::fprintf(stderr, "pyrekit: unknown command '%s'\n", args[0].c_str());
    PrintOverview(stderr);
    return 2;
}
