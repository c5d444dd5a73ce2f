/*
 * Supplies an empty command table, built once and returned by reference.
 */
#include "Command.h"

namespace pyrekit {

const std::vector<Command>& ArchiveCommands() {
    static const std::vector<Command> commands = {};
    return commands;
}

} // namespace pyrekit
