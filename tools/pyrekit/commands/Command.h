// pyrekit's command table: each command group registers its entry points here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pyrekit {

// Runs a subcommand with the arguments after its name. Returns the exit status:
// 0 success, 1 failure (one line on stderr naming the file and the problem),
// 2 usage error.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;    // e.g. "list" or "fx simulate"
    const char* summary; // one line for the overview
    CommandFn run;
};

// Defined by each command group (ArchiveCommands.cpp, FxCommands.cpp, ...).
const std::vector<Command>& ArchiveCommands();
const std::vector<Command>& FxCommands();
const std::vector<Command>& ContentCommands();
const std::vector<Command>& ImageCommands();
const std::vector<Command>& ShowCommands();

// True when args holds -h or --help.
bool WantsHelp(const std::vector<std::string>& args);

// Matches "--name VALUE" and "--name=VALUE" at args[i]; advances i past the value.
// Sets missing when the option is there but its value is not.
bool TakeOption(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                std::string& value, bool& missing);

// A whole decimal integer within low..high.
bool ParseInt(const std::string& text, long low, long high, long& value);

} // namespace pyrekit
