// The content commands: compiling effect sources and building the default archive.
// "fx compile" and "fx decompile" are listed here with the content group, beside the
// effect commands of FxCommands.cpp; the dispatcher matches two-word names in any group.
#include "Command.h"
#include "ContentBuild.h"
#include "FxCompile.h"

namespace pyrekit {

const std::vector<Command>& ContentCommands() {
    static const std::vector<Command> commands = {
        {"fx compile", "compile an effect source (.fx) into a .pss record", &RunFxCompile},
        {"fx decompile", "write the effect source of a .pss record", &RunFxDecompile},
        {"content build", "build the default archive from content sources", &RunContentBuild},
        {"content preview", "write the generated pictures and sound to look at",
         &RunContentPreview},
        {"content sketch", "paint a still of the show on the CPU, for authors", &RunContentSketch},
    };
    return commands;
}

} // namespace pyrekit
