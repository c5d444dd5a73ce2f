// pyrekit: the command-line tool for archives, effects, content, previews, captures
// and long runs. Each command group lives in its own file and lists its commands;
// this file only dispatches on the first one or two words and answers --help,
// --version and a group's name given alone ("pyrekit fx").
#include "Command.h"

#include <cstdio>
#include <cstring>

#ifndef PYRELUME_VERSION
#define PYRELUME_VERSION "unknown"
#endif

namespace pyrekit {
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

// Every command, or those whose name starts with "prefix ".
void PrintCommands(std::FILE* out, const std::string& prefix) {
    for (const Command& c : AllCommands())
        if (prefix.empty() || std::string(c.name).rfind(prefix + " ", 0) == 0)
            std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
}

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: pyrekit COMMAND [ARGS...]\n\ncommands:\n");
    PrintCommands(out, "");
    std::fprintf(out, "\nRun 'pyrekit COMMAND --help' for a command's options.\n"
                      "\nexample:\n  pyrekit list Brightmoor.bas\n");
}

int Run(const Command& c, const std::vector<std::string>& args) {
    if (c.help != nullptr && WantsHelp(args)) {
        std::fputs(c.help().c_str(), stdout);
        if (c.example != nullptr) std::printf("\nexample:\n  %s\n", c.example);
        return 0;
    }
    return c.run(args);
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
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("pyrekit %s\n", PYRELUME_VERSION);
        return 0;
    }
    // Two-word commands ("fx simulate") take precedence over one-word ones.
    const std::vector<Command> all = AllCommands();
    for (const Command& c : all) {
        if (args.size() >= 2 && c.name == args[0] + " " + args[1])
            return Run(c, std::vector<std::string>(args.begin() + 2, args.end()));
    }
    for (const Command& c : all) {
        if (args[0] == c.name)
            return Run(c, std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // A group's name alone, or with a word it does not know: list the group.
    bool group = false;
    for (const Command& c : all)
        group = group || std::string(c.name).rfind(args[0] + " ", 0) == 0;
    if (group) {
        const bool asked = args.size() == 1 || args[1] == "-h" || args[1] == "--help";
        std::FILE* out = asked ? stdout : stderr;
        if (!asked)
            std::fprintf(stderr, "pyrekit %s: unknown subcommand '%s'\n", args[0].c_str(),
                         args[1].c_str());
        std::fprintf(out, "usage: pyrekit %s SUBCOMMAND [ARGS...]\n\nsubcommands:\n",
                     args[0].c_str());
        PrintCommands(out, args[0]);
        std::fprintf(out, "\nRun 'pyrekit %s SUBCOMMAND --help' for its options.\n",
                     args[0].c_str());
        return asked ? 0 : 2;
    }
    std::fprintf(stderr, "pyrekit: unknown command '%s'\n", args[0].c_str());
    PrintOverview(stderr);
    return 2;
}
